#include "models/json_forms.hpp"

#include <string>

#include "models/json_read.hpp"

using nlohmann::json;

ojson to_json(const CertFieldDef& r) {
  ojson j = ojson::object();
  j["id"] = r.id;
  j["fieldName"] = r.field_name;
  j["fieldType"] = r.field_type;
  j["optionsJson"] = r.options_json ? ojson(*r.options_json) : ojson(nullptr);
  j["sortOrder"] = r.sort_order;
  j["isEncrypted"] = r.is_encrypted;
  j["aliases"] = r.aliases;
  return j;
}

ojson to_json(const CertType& r) {
  ojson j = ojson::object();
  j["id"] = r.id;
  j["name"] = r.name;
  j["icon"] = r.icon;
  j["isPreset"] = r.is_preset;
  j["fields"] = to_json(r.fields);
  j["createdAt"] = r.created_at;
  j["updatedAt"] = r.updated_at;
  return j;
}

ojson to_json(const CertFieldValue& r) {
  ojson j = ojson::object();
  j["id"] = r.id;
  j["fieldId"] = r.field_id;
  j["valueText"] = r.value_text;
  j["isEncrypted"] = r.is_encrypted;
  return j;
}

ojson to_json(const CertImage& r) {
  ojson j = ojson::object();
  j["id"] = r.id;
  j["instanceId"] = r.instance_id;
  j["filePath"] = r.file_path;
  j["thumbnailPath"] = r.thumbnail_path;
  j["ocrText"] = r.ocr_text ? ojson(*r.ocr_text) : ojson(nullptr);
  j["sortOrder"] = r.sort_order;
  return j;
}

ojson to_json(const CertInstance& r) {
  ojson j = ojson::object();
  j["id"] = r.id;
  j["typeId"] = r.type_id;
  j["typeName"] = r.type_name;
  j["name"] = r.name;
  j["notes"] = r.notes;
  j["fieldValues"] = to_json(r.field_values);
  j["images"] = to_json(r.images);
  j["isDeleted"] = r.is_deleted;
  j["createdAt"] = r.created_at;
  j["updatedAt"] = r.updated_at;
  return j;
}

ojson to_json(const ResumeBlock& r) {
  ojson j = ojson::object();
  j["id"] = r.id;
  j["resumeId"] = r.resume_id;
  j["blockType"] = r.block_type;
  j["title"] = r.title;
  j["contentJson"] = r.content_json;
  j["sortOrder"] = r.sort_order;
  j["isVisible"] = r.is_visible;
  return j;
}

ojson to_json(const Resume& r) {
  ojson j = ojson::object();
  j["id"] = r.id;
  j["title"] = r.title;
  j["templateId"] = r.template_id;
  j["status"] = r.status;
  j["blocks"] = to_json(r.blocks);
  j["linkedCerts"] = r.linked_certs;
  j["createdAt"] = r.created_at;
  j["updatedAt"] = r.updated_at;
  return j;
}

ojson to_json(const UserInfo& r) {
  ojson j = ojson::object();
  j["id"] = r.id;
  j["phone"] = r.phone;
  j["nickname"] = r.nickname;
  return j;
}

ojson to_json(const AppSettings& r) {
  ojson j = ojson::object();
  j["theme"] = r.theme;
  j["language"] = r.language;
  j["masterPasswordSet"] = r.master_password_set;
  return j;
}

ojson to_json(const OcrBlock& r) {
  ojson j = ojson::object();
  j["text"] = r.text;
  j["confidence"] = r.confidence;
  j["x"] = r.x;
  j["y"] = r.y;
  j["width"] = r.width;
  j["height"] = r.height;
  if (r.box) {
    ojson box = ojson::object();
    box["left"] = r.box->left;
    box["top"] = r.box->top;
    box["width"] = r.box->width;
    box["height"] = r.box->height;
    j["box"] = std::move(box);
  } else {
    j["box"] = nullptr;
  }
  return j;
}

ojson to_json(const OcrResult& r) {
  ojson j = ojson::object();
  j["text"] = r.text;
  j["confidence"] = r.confidence;
  j["blocks"] = to_json(r.blocks);
  j["imageWidth"] = r.image_width;
  j["imageHeight"] = r.image_height;
  if (r.quality) j["quality"] = ojson{{"ok", r.quality->ok}, {"reason", r.quality->reason}};
  return j;
}

ojson to_json(const FieldMatch& r) {
  ojson j = ojson::object();
  j["fieldId"] = r.field_id;
  j["fieldName"] = r.field_name;
  j["matchedText"] = r.matched_text;
  j["confidence"] = r.confidence;
  j["line"] = r.line;
  return j;
}

ojson to_json(const FieldMatchResult& r) {
  ojson j = ojson::object();
  j["matches"] = to_json(r.matches);
  j["unmatchedText"] = r.unmatched_text;
  return j;
}

using json_read::boolean;
using json_read::i32;
using json_read::optional_text;
using json_read::optional_texts;
using json_read::text;

Result<CertFieldDef> cert_field_def_from_json(const json& j) {
  json_read::ObjectReader r(j);
  CertFieldDef d{r.get(text("id")),
                 r.get(text("fieldName")),
                 r.get(text("fieldType")),
                 r.get(optional_text("optionsJson")),
                 r.get(i32("sortOrder")),
                 r.get(boolean("isEncrypted")),
                 {}};
  // Absent in what callers sent before fields had aliases: none.
  d.aliases = r.get(optional_texts("aliases")).value_or(std::vector<std::string>{});
  return r.finish(std::move(d));
}

Result<CertFieldValue> cert_field_value_from_json(const json& j) {
  json_read::ObjectReader r(j);
  CertFieldValue v{r.get(text("id")), r.get(text("fieldId")), r.get(text("valueText")),
                   r.get(boolean("isEncrypted"))};
  return r.finish(std::move(v));
}

Result<AppSettings> app_settings_from_json(const json& j) {
  json_read::ObjectReader r(j);
  AppSettings s{r.get(text("theme")), r.get(text("language")), r.get(boolean("masterPasswordSet"))};
  return r.finish(std::move(s));
}
