#include "models/json_forms.hpp"

#include <cmath>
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
  j["hasScan"] = !r.scan_path.empty();
  if (r.corners) {
    ojson corners = ojson::array();
    for (const ImagePoint& p : *r.corners) {
      ojson point = ojson::object();
      point["x"] = p.x;
      point["y"] = p.y;
      corners.push_back(std::move(point));
    }
    j["corners"] = std::move(corners);
  } else {
    j["corners"] = nullptr;
  }
  j["rotation"] = r.rotation;
  j["side"] = r.side;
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

namespace {

// A finite number within [0, 1].
Result<double> fraction(const json& j, const char* key) {
  if (!j.is_object() || !j.contains(key)) return Error{std::string("missing field `") + key + "`"};
  const json& v = j.at(key);
  if (!v.is_number()) return Error{std::string("invalid type for `") + key + "`: expected a number"};
  const double d = v.get<double>();
  if (!std::isfinite(d) || d < 0 || d > 1) {
    return Error{std::string("invalid value for `") + key + "`: expected 0 to 1"};
  }
  return d;
}

}  // namespace

Result<ImageCorners> image_corners_from_json(const json& j) {
  if (!j.is_array() || j.size() != 4) return Error{"expected an array of 4 points"};
  ImageCorners c;
  for (size_t i = 0; i < 4; ++i) {
    auto x = fraction(j[i], "x");
    if (!x) return Error{"point " + std::to_string(i) + ": " + x.error().text};
    auto y = fraction(j[i], "y");
    if (!y) return Error{"point " + std::to_string(i) + ": " + y.error().text};
    c[i] = {x.value(), y.value()};
  }
  return c;
}

Result<CopyRedaction> copy_redaction_from_json(const json& j) {
  json_read::ObjectReader r(j);
  CopyRedaction box;
  box.image_id = r.get(text("imageId"));
  auto checked = r.finish(Unit{});
  if (!checked) return checked.error();
  for (auto [key, out] : {std::pair{"x", &box.x}, {"y", &box.y}, {"width", &box.width},
                          {"height", &box.height}}) {
    auto v = fraction(j, key);
    if (!v) return v.error();
    *out = v.value();
  }
  if (box.x + box.width > 1.000001 || box.y + box.height > 1.000001) {
    return Error{"invalid value: the box reaches outside the picture"};
  }
  return box;
}

Result<AppSettings> app_settings_from_json(const json& j) {
  json_read::ObjectReader r(j);
  AppSettings s{r.get(text("theme")), r.get(text("language")), r.get(boolean("masterPasswordSet"))};
  return r.finish(std::move(s));
}
