#include "app/args.hpp"

#include "models/json_forms.hpp"

namespace app {

using nlohmann::json;

ArgReader::ArgReader(std::string_view command, const json& args)
    : command_(command), args_(args) {
  if (!args_.is_null() && !args_.is_object()) {
    error_ = "invalid args for command `" + command_ + "`: arguments must be a JSON object";
  }
}

void ArgReader::fail(const char* key, const std::string& why) {
  if (error_.empty()) {
    error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + why;
  }
}

const json* ArgReader::optional(const char* key) {
  if (failed() || !args_.is_object()) return nullptr;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return nullptr;
  return &*it;
}

const json* ArgReader::required(const char* key) {
  if (failed()) return nullptr;
  if (!args_.is_object() || !args_.contains(key)) {
    fail(key, "missing required key");
    return nullptr;
  }
  const json& v = args_.at(key);
  if (v.is_null()) {
    fail(key, "invalid type: null");
    return nullptr;
  }
  return &v;
}

std::string ArgReader::text(const char* key) {
  const json* v = required(key);
  if (!v) return {};
  if (!v->is_string()) {
    fail(key, "invalid type: expected a string");
    return {};
  }
  return v->get<std::string>();
}

std::optional<std::string> ArgReader::optional_text(const char* key) {
  const json* v = optional(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    fail(key, "invalid type: expected a string or null");
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<std::vector<uint8_t>> ArgReader::optional_bytes(const char* key) {
  const json* v = optional(key);
  if (!v) return std::nullopt;
  if (!v->is_array()) {
    fail(key, "invalid type: expected an array of bytes");
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(v->size());
  for (const json& b : *v) {
    if (!b.is_number_integer() || (!b.is_number_unsigned() && b.get<int64_t>() < 0) ||
        b.get<uint64_t>() > 255) {
      fail(key, "invalid value: expected integers from 0 to 255");
      return std::nullopt;
    }
    bytes.push_back(static_cast<uint8_t>(b.get<uint64_t>()));
  }
  return bytes;
}

template <class T, class Reader>
std::vector<T> ArgReader::records(const char* key, Reader read) {
  const json* v = required(key);
  if (!v) return {};
  if (!v->is_array()) {
    fail(key, "invalid type: expected an array");
    return {};
  }
  std::vector<T> out;
  out.reserve(v->size());
  for (size_t i = 0; i < v->size(); ++i) {
    auto r = read((*v)[i]);
    if (!r) {
      fail(key, "item " + std::to_string(i) + ": " + r.error().text);
      return {};
    }
    out.push_back(std::move(r).value());
  }
  return out;
}

std::vector<CertFieldDef> ArgReader::field_defs(const char* key) {
  return records<CertFieldDef>(key, cert_field_def_from_json);
}

std::vector<CertFieldValue> ArgReader::field_values(const char* key) {
  return records<CertFieldValue>(key, cert_field_value_from_json);
}

AppSettings ArgReader::settings(const char* key) {
  const json* v = required(key);
  if (!v) return {};
  auto r = app_settings_from_json(*v);
  if (!r) {
    fail(key, r.error().text);
    return {};
  }
  return std::move(r).value();
}

}  // namespace app
