#pragma once
// JSON forms of the shared records: keys in their fixed order on output, strict reading of
// the records that also arrive as command arguments.
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "models/records.hpp"
#include "util/result.hpp"

using ojson = nlohmann::ordered_json;

ojson to_json(const CertFieldDef& r);
ojson to_json(const CertType& r);
ojson to_json(const CertFieldValue& r);
ojson to_json(const CertImage& r);
ojson to_json(const CertInstance& r);
ojson to_json(const ResumeBlock& r);
ojson to_json(const Resume& r);
ojson to_json(const UserInfo& r);
ojson to_json(const AppSettings& r);
ojson to_json(const OcrBlock& r);
ojson to_json(const OcrResult& r);
ojson to_json(const FieldMatch& r);
ojson to_json(const FieldMatchResult& r);
inline ojson to_json(const std::string& s) { return ojson(s); }
inline ojson to_json(int32_t n) { return ojson(n); }
inline ojson to_json(const Unit&) { return ojson(nullptr); }

template <class T>
ojson to_json(const std::vector<T>& items) {
  ojson out = ojson::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}
template <class T>
ojson to_json(const std::optional<T>& item) {
  return item ? to_json(*item) : ojson(nullptr);
}

// Strict readers. The error text names the failing key, e.g. "missing field `sortOrder`" or
// "invalid type for `isEncrypted`: expected a boolean".
Result<CertFieldDef> cert_field_def_from_json(const nlohmann::json& j);
Result<CertFieldValue> cert_field_value_from_json(const nlohmann::json& j);
Result<AppSettings> app_settings_from_json(const nlohmann::json& j);
// [{"x": …, "y": …} × 4], each a fraction of the picture (0..1).
Result<ImageCorners> image_corners_from_json(const nlohmann::json& j);
// {"imageId", "x", "y", "width", "height"}, fractions of the scan, the box inside it.
Result<CopyRedaction> copy_redaction_from_json(const nlohmann::json& j);
