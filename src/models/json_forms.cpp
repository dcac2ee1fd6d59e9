#include "models/json_forms.hpp"

#include <limits>
#include <string>

using nlohmann::json;

ojson to_json(const CertFieldDef& r) {
  ojson j = ojson::object();
  j["id"] = r.id;
  j["fieldName"] = r.field_name;
  j["fieldType"] = r.field_type;
  j["optionsJson"] = r.options_json ? ojson(*r.options_json) : ojson(nullptr);
  j["sortOrder"] = r.sort_order;
  j["isEncrypted"] = r.is_encrypted;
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
  return j;
}

ojson to_json(const OcrResult& r) {
  ojson j = ojson::object();
  j["text"] = r.text;
  j["confidence"] = r.confidence;
  j["blocks"] = to_json(r.blocks);
  return j;
}

ojson to_json(const FieldMatch& r) {
  ojson j = ojson::object();
  j["fieldId"] = r.field_id;
  j["fieldName"] = r.field_name;
  j["matchedText"] = r.matched_text;
  j["confidence"] = r.confidence;
  return j;
}

ojson to_json(const FieldMatchResult& r) {
  ojson j = ojson::object();
  j["matches"] = to_json(r.matches);
  j["unmatchedText"] = r.unmatched_text;
  return j;
}

namespace {

// Reads members of one JSON object; the first failure is kept and later reads do nothing.
class MemberReader {
 public:
  explicit MemberReader(const json& obj) : obj_(obj) {
    if (!obj_.is_object()) error_ = "invalid type: expected an object";
  }

  void text(const char* key, std::string& out) {
    const json* v = required(key);
    if (!v) return;
    if (!v->is_string()) return fail_type(key, "a string");
    out = v->get<std::string>();
  }
  void optional_text(const char* key, std::optional<std::string>& out) {
    if (!error_.empty()) return;
    auto it = obj_.find(key);
    if (it == obj_.end() || it->is_null()) {
      out.reset();
      return;
    }
    if (!it->is_string()) return fail_type(key, "a string or null");
    out = it->get<std::string>();
  }
  void i32(const char* key, int32_t& out) {
    const json* v = required(key);
    if (!v) return;
    if (!v->is_number_integer()) return fail_type(key, "a 32-bit integer");
    bool in_range = v->is_number_unsigned()
                        ? v->get<uint64_t>() <= uint64_t(std::numeric_limits<int32_t>::max())
                        : (v->get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                           v->get<int64_t>() <= std::numeric_limits<int32_t>::max());
    if (!in_range) return fail_type(key, "a 32-bit integer");
    out = static_cast<int32_t>(v->get<int64_t>());
  }
  void boolean(const char* key, bool& out) {
    const json* v = required(key);
    if (!v) return;
    if (!v->is_boolean()) return fail_type(key, "a boolean");
    out = v->get<bool>();
  }

  template <class T>
  Result<T> finish(T value) {
    if (!error_.empty()) return Error{error_};
    return value;
  }

 private:
  const json* required(const char* key) {
    if (!error_.empty()) return nullptr;
    auto it = obj_.find(key);
    if (it == obj_.end()) {
      error_ = std::string("missing field `") + key + "`";
      return nullptr;
    }
    return &*it;
  }
  void fail_type(const char* key, const char* expected) {
    error_ = std::string("invalid type for `") + key + "`: expected " + expected;
  }

  const json& obj_;
  std::string error_;
};

}  // namespace

Result<CertFieldDef> cert_field_def_from_json(const json& j) {
  MemberReader r(j);
  CertFieldDef d;
  r.text("id", d.id);
  r.text("fieldName", d.field_name);
  r.text("fieldType", d.field_type);
  r.optional_text("optionsJson", d.options_json);
  r.i32("sortOrder", d.sort_order);
  r.boolean("isEncrypted", d.is_encrypted);
  return r.finish(std::move(d));
}

Result<CertFieldValue> cert_field_value_from_json(const json& j) {
  MemberReader r(j);
  CertFieldValue v;
  r.text("id", v.id);
  r.text("fieldId", v.field_id);
  r.text("valueText", v.value_text);
  r.boolean("isEncrypted", v.is_encrypted);
  return r.finish(std::move(v));
}

Result<AppSettings> app_settings_from_json(const json& j) {
  MemberReader r(j);
  AppSettings s;
  r.text("theme", s.theme);
  r.text("language", s.language);
  r.boolean("masterPasswordSet", s.master_password_set);
  return r.finish(std::move(s));
}
