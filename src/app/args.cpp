/*
 * Builds the argument kinds for record-shaped command arguments and for secrets. Each function
 * only pairs a key with the reader for its JSON value; nothing is read until the kind reaches an
 * ArgReader, which the command table does in parameter order. Required records go through
 * json_read's record and records helpers, while kinds a caller may leave out are written as a key
 * and a lambda.
 */
#include "app/args.hpp"

#include "models/input_limits.hpp"
#include "models/json_forms.hpp"

namespace app {

json_read::Kind<std::vector<CertFieldDef>> field_defs(const char* key) {
  return json_read::records<CertFieldDef>(key, cert_field_def_from_json);
}

json_read::Kind<std::vector<CertFieldValue>> values(const char* key) {
  return json_read::records<CertFieldValue>(key, cert_field_value_from_json);
}

json_read::Kind<AppSettings> settings(const char* key) {
  return json_read::record<AppSettings>(key, app_settings_from_json);
}

// Uses record, not records, although the result is a list: image_corners_from_json receives the
// whole JSON value, so the rules for the set of points belong there.
json_read::Kind<std::vector<ImagePoint>> corners(const char* key) {
  return json_read::record<std::vector<ImagePoint>>(key, image_corners_from_json);
}

// Passes its own number, 256, where line_spans passes kRecordItems, so changing one leaves the
// other as it is.
json_read::OptionalKind<std::vector<CopyRedaction>> redactions(const char* key) {
  return {key, [](const nlohmann::json& v) {
            return json_read::read_records<CopyRedaction>(v, copy_redaction_from_json, 256);
          }};
}

json_read::OptionalKind<CopySize> copy_size(const char* key) {
  return {key, [](const nlohmann::json& v) {
            return json_read::read_record<CopySize>(v, copy_size_from_json);
          }};
}

json_read::OptionalKind<std::vector<LineSpan>> line_spans(const char* key) {
  return {key, [](const nlohmann::json& v) {
            return json_read::read_records<LineSpan>(v, line_span_from_json,
                                                     input_limits::kRecordItems);
          }};
}

json_read::Kind<ResumeHeader> resume_header(const char* key) {
  return json_read::record<ResumeHeader>(key, resume_header_from_json);
}

json_read::Kind<ResumeStyle> resume_style(const char* key) {
  return json_read::record<ResumeStyle>(key, resume_style_from_json);
}

json_read::Kind<ResumeEntry> resume_entry(const char* key) {
  return json_read::record<ResumeEntry>(key, resume_entry_from_json);
}

json_read::Kind<ImageCrop> image_crop(const char* key) {
  return json_read::record<ImageCrop>(key, image_crop_from_json);
}

json_read::Kind<util::SecretText> secret(const char* key) {
  return {key, [](const nlohmann::json& v) -> json_read::Read<util::SecretText> {
            // A value read_text refuses is returned as its error, and no SecretText is made.
            auto t = json_read::read_text(v, "a string", input_limits::kTextBytes);
            if (!t) return std::move(t).error();
            return util::SecretText(std::move(t).value());
          }};
}

}  // namespace app
