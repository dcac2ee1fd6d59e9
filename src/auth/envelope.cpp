/*
 * Parses a response body and checks its shape before anything reads from it. parse_envelope takes
 * ok and message from the top level, then passes data to the checks for the record the caller
 * expects. Those go through check_member, and the first violation ends the parse with the member's
 * dotted path. When data is present, a caller can therefore read the required members of a
 * VerifyCode record without testing them again.
 */
#include "auth/envelope.hpp"

#include <initializer_list>

#include "util/strict_json.hpp"

namespace auth::vostrel {
namespace {

using nlohmann::json;

enum class Kind { String, Boolean, Object };

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::String: return "a string";
    case Kind::Boolean: return "a boolean";
    case Kind::Object: return "an object";
  }
  return "";
}

bool has_kind(const json& v, Kind k) {
  switch (k) {
    case Kind::String: return v.is_string();
    case Kind::Boolean: return v.is_boolean();
    case Kind::Object: return v.is_object();
  }
  return false;
}

std::string path_of(std::string_view parent, std::string_view name) {
  // Top-level members have an empty parent and stay bare, as "ok"; with parent "data.user", "id"
  // becomes "data.user.id".
  return parent.empty() ? std::string(name) : std::string(parent) + "." + std::string(name);
}

// Checks member `name` of `obj`: present unless optional, null only when nullable, else of kind
// `k`.
Status<> check_member(const json& obj, std::string_view parent, const char* name, Kind k,
                      bool required, bool nullable) {
  auto it = obj.find(name);
  if (it == obj.end()) {
    if (required) return Error{"missing member \"" + path_of(parent, name) + "\""};
    return Unit{};
  }
  // Null in a member that is not nullable falls through to the kind test, which fails, so it is
  // reported as a wrong type.
  if (it->is_null() && nullable) return Unit{};
  if (!has_kind(*it, k)) {
    return Error{"member \"" + path_of(parent, name) + "\" must be " + kind_name(k) +
                 (nullable ? " or null" : "")};
  }
  return Unit{};
}

Status<> required_strings(const json& obj, std::string_view parent,
                          std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto s = check_member(obj, parent, name, Kind::String, true, false); !s) return s;
  }
  return Unit{};
}

Status<> check_request_code_data(const json& data) {
  for (const char* name : {"delivery", "code"}) {
    if (auto s = check_member(data, "data", name, Kind::String, false, true); !s) return s;
  }
  return Unit{};
}

Status<> check_verify_code_data(const json& data) {
  if (auto s = check_member(data, "data", "token", Kind::String, true, false); !s) return s;
  if (auto s = check_member(data, "data", "user", Kind::Object, true, false); !s) return s;
  if (auto s = check_member(data, "data", "software", Kind::Object, true, false); !s) return s;
  // Indexing a const json by a key it lacks is undefined, so these lines must follow the checks
  // above, which prove that user and software are present and are objects.
  if (auto s = required_strings(data["user"], "data.user", {"id", "phone", "status"}); !s) {
    return s;
  }
  return required_strings(data["software"], "data.software", {"id", "slug", "name"});
}

}  // namespace

Result<Envelope> parse_envelope(std::string_view body, DataRecord record) {
  auto parsed = util::parse_json_strict(body);
  if (!parsed) return parsed.error();
  const json& root = parsed.value();
  if (!root.is_object()) return Error{"the response body is not a JSON object"};

  if (auto s = check_member(root, "", "ok", Kind::Boolean, true, false); !s) return s.error();
  if (auto s = check_member(root, "", "message", Kind::String, false, true); !s) {
    return s.error();
  }

  Envelope env;
  env.ok = root["ok"].get<bool>();
  if (auto m = root.find("message"); m != root.end() && m->is_string()) {
    env.message = m->get<std::string>();
  }
  auto d = root.find("data");
  // A body without data passes for every record, so a caller that needs it must test env.data
  // itself.
  if (d == root.end() || d->is_null()) return env;

  switch (record) {
    // Reached only with non-null data, so even an empty object is refused here.
    case DataRecord::None: return Error{"member \"data\" must be null"};
    case DataRecord::RequestCode:
    case DataRecord::VerifyCode: {
      if (!d->is_object()) return Error{"member \"data\" must be an object or null"};
      auto s = record == DataRecord::RequestCode ? check_request_code_data(*d)
                                                 : check_verify_code_data(*d);
      if (!s) return s.error();
      break;
    }
  }
  // The whole object is copied, including members that no check looked at.
  env.data = *d;
  return env;
}

}  // namespace auth::vostrel
