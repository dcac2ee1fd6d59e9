#pragma once
// JSON forms of the shared records: each record described once (models/record_form.hpp), its
// keys in their fixed order on output; strict reading of the records that also arrive as command
// arguments.
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "models/record_form.hpp"
#include "models/records.hpp"
#include "util/result.hpp"

// The descriptions of the records, in JSON key order.
namespace record_form {

template <>
struct Describe<CertFieldDef> {
  using R = CertFieldDef;
  static constexpr auto form =
      record<R>("CertFieldDef", member("id", &R::id), member("fieldName", &R::field_name),
                member("fieldType", &R::field_type), member("optionsJson", &R::options_json),
                member("sortOrder", &R::sort_order), member("isEncrypted", &R::is_encrypted),
                member("aliases", &R::aliases));
};

template <>
struct Describe<CertType> {
  using R = CertType;
  static constexpr auto form = record<R>(
      "CertType", member("id", &R::id), member("name", &R::name), member("icon", &R::icon),
      member("isPreset", &R::is_preset), member("fields", &R::fields),
      member("createdAt", &R::created_at), member("updatedAt", &R::updated_at));
};

template <>
struct Describe<CertFieldValue> {
  using R = CertFieldValue;
  static constexpr auto form =
      record<R>("CertFieldValue", member("id", &R::id), member("fieldId", &R::field_id),
                member("valueText", &R::value_text), member("isEncrypted", &R::is_encrypted));
};

template <>
struct Describe<ImagePoint> {
  using R = ImagePoint;
  static constexpr auto form = record<R>("ImagePoint", member("x", &R::x), member("y", &R::y));
};

template <>
struct Describe<CopyRedaction> {
  using R = CopyRedaction;
  static constexpr auto form =
      record<R>("CopyRedaction", member("imageId", &R::image_id), member("x", &R::x),
                member("y", &R::y), member("width", &R::width), member("height", &R::height));
};

template <>
struct Describe<CertImage> {
  using R = CertImage;
  static constexpr auto form =
      record<R>("CertImage", member("id", &R::id), member("instanceId", &R::instance_id),
                member("filePath", &R::file_path), member("thumbnailPath", &R::thumbnail_path),
                member("ocrText", &R::ocr_text), member("sortOrder", &R::sort_order),
                member("hasScan", &R::has_scan), member("corners", &R::corners),
                member("rotation", &R::rotation), member("side", &R::side));
};

template <>
struct Describe<CertInstance> {
  using R = CertInstance;
  static constexpr auto form =
      record<R>("CertInstance", member("id", &R::id), member("typeId", &R::type_id),
                member("typeName", &R::type_name), member("name", &R::name),
                member("notes", &R::notes), member("fieldValues", &R::field_values),
                member("images", &R::images), member("isDeleted", &R::is_deleted),
                member("createdAt", &R::created_at), member("updatedAt", &R::updated_at));
};

template <>
struct Describe<ResumeBlock> {
  using R = ResumeBlock;
  static constexpr auto form =
      record<R>("ResumeBlock", member("id", &R::id), member("resumeId", &R::resume_id),
                member("blockType", &R::block_type), member("title", &R::title),
                member("contentJson", &R::content_json), member("sortOrder", &R::sort_order),
                member("isVisible", &R::is_visible));
};

template <>
struct Describe<Resume> {
  using R = Resume;
  static constexpr auto form =
      record<R>("Resume", member("id", &R::id), member("title", &R::title),
                member("templateId", &R::template_id), member("status", &R::status),
                member("blocks", &R::blocks), member("linkedCerts", &R::linked_certs),
                member("createdAt", &R::created_at), member("updatedAt", &R::updated_at));
};

template <>
struct Describe<UserInfo> {
  using R = UserInfo;
  static constexpr auto form =
      record<R>("UserInfo", member("id", &R::id), member("phone", &R::phone),
                member("nickname", &R::nickname));
};

template <>
struct Describe<AppSettings> {
  using R = AppSettings;
  static constexpr auto form =
      record<R>("AppSettings", member("theme", &R::theme), member("language", &R::language),
                member("masterPasswordSet", &R::master_password_set));
};

template <>
struct Describe<PixelBox> {
  using R = PixelBox;
  static constexpr auto form =
      record<R>("PixelBox", member("left", &R::left), member("top", &R::top),
                member("width", &R::width), member("height", &R::height));
};

template <>
struct Describe<OcrBlock> {
  using R = OcrBlock;
  static constexpr auto form =
      record<R>("OcrBlock", member("text", &R::text), member("confidence", &R::confidence),
                member("x", &R::x), member("y", &R::y), member("width", &R::width),
                member("height", &R::height), member("box", &R::box));
};

template <>
struct Describe<OcrQuality> {
  using R = OcrQuality;
  static constexpr auto form =
      record<R>("OcrQuality", member("ok", &R::ok), member("reason", &R::reason));
};

template <>
struct Describe<OcrResult> {
  using R = OcrResult;
  static constexpr auto form =
      record<R>("OcrResult", member("text", &R::text), member("confidence", &R::confidence),
                member("blocks", &R::blocks), member("imageWidth", &R::image_width),
                member("imageHeight", &R::image_height), member("quality", &R::quality),
                member("rotation", &R::rotation));
};

template <>
struct Describe<FieldMatch> {
  using R = FieldMatch;
  static constexpr auto form =
      record<R>("FieldMatch", member("fieldId", &R::field_id), member("fieldName", &R::field_name),
                member("matchedText", &R::matched_text), member("confidence", &R::confidence),
                member("line", &R::line));
};

template <>
struct Describe<FieldMatchResult> {
  using R = FieldMatchResult;
  static constexpr auto form = record<R>("FieldMatchResult", member("matches", &R::matches),
                                         member("unmatchedText", &R::unmatched_text));
};

}  // namespace record_form

// The JSON form of a described record, a list or an optional of one, or a plain value.
template <class T>
requires record_form::Described<T> ojson to_json(const T& r) {
  return record_form::write(r);
}
inline ojson to_json(const std::string& s) {
  return ojson(s);
}
inline ojson to_json(int32_t n) {
  return ojson(n);
}
inline ojson to_json(const Unit&) {
  return ojson(nullptr);
}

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
Result<std::vector<ImagePoint>> image_corners_from_json(const nlohmann::json& j);
// {"imageId", "x", "y", "width", "height"}, fractions of the scan, the box inside it.
Result<CopyRedaction> copy_redaction_from_json(const nlohmann::json& j);
