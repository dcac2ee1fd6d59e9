/*
 * Checks JSON values by kind and words the error when one is refused. ObjectReader::get calls find
 * for the member, runs the kind's reader on it and passes a Refusal to refuse, which builds the
 * text and stores it through fail. The shared state is error_: once it is set, find returns
 * nullptr and later reads yield empty values, so callers must check failed() or finish() before
 * using what they read. Whether command_ is set decides the wording and how a null is treated.
 */
#include "models/json_read.hpp"

#include <limits>

#include "util/base64.hpp"

namespace json_read {

Read<std::string> read_text(const json& v, const char* expected, std::size_t max_bytes) {
  if (!v.is_string()) return Refusal{"invalid type", std::string("expected ") + expected};
  // Borrowing the string lets the limit be checked before anything is copied. The limit counts
  // bytes, so "é" in UTF-8 uses two.
  const auto& s = v.get_ref<const std::string&>();
  if (s.size() > max_bytes) return Refusal{"too large", too_large(max_bytes, "bytes")};
  return s;
}

// Unsigned values are compared as uint64_t first: 18446744073709551615 read as int64_t would
// become -1 and pass. A float such as 1.0 is refused, even though it is whole.
Read<int32_t> read_i32(const json& v) {
  bool in_range =
      v.is_number_integer() &&
      (v.is_number_unsigned() ? v.get<uint64_t>() <= uint64_t(std::numeric_limits<int32_t>::max())
                              : (v.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                 v.get<int64_t>() <= std::numeric_limits<int32_t>::max()));
  if (!in_range) return Refusal{"invalid type", "expected a 32-bit integer"};
  return static_cast<int32_t>(v.get<int64_t>());
}

Read<bool> read_boolean(const json& v) {
  if (!v.is_boolean()) return Refusal{"invalid type", "expected a boolean"};
  return v.get<bool>();
}

Read<std::vector<uint8_t>> read_bytes(const json& v, std::size_t max_bytes) {
  if (!v.is_string()) return Refusal{"invalid type", "expected bytes as base64 text"};
  const std::string& text = v.get_ref<const std::string&>();
  // Measured on the text, before anything is decoded: 4 characters for every 3 bytes.
  if (text.size() / 4 * 3 > max_bytes + 2)
    return Refusal{"too large", too_large(max_bytes, "bytes")};
  auto decoded = util::base64::decode(text);
  if (!decoded) return Refusal{"invalid value", "not base64: " + decoded.error().text};
  // The estimate above allows two extra bytes for padding, so the exact size is checked here. With
  // a limit of 10, 16 characters pass the estimate (16 / 4 * 3 = 12) but may decode to 12 bytes.
  if (decoded.value().size() > max_bytes) {
    return Refusal{"too large", too_large(max_bytes, "bytes")};
  }
  return std::move(decoded).value();
}

Read<std::vector<std::string>> read_texts(const json& v, std::size_t max_items,
                                          std::size_t max_bytes) {
  if (!v.is_array()) return Refusal{"invalid type", "expected an array of strings"};
  // Checked before reserve, so an oversized array causes no allocation.
  if (v.size() > max_items) return Refusal{"too large", too_large(max_items, "items")};
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const json& item : v) {
    auto t = read_text(item, "an array of strings", max_bytes);
    if (!t) return std::move(t).error();
    out.push_back(std::move(t).value());
  }
  return out;
}

std::string too_large(std::size_t limit, const char* unit) {
  return "at most " + std::to_string(limit) + " " + unit;
}

ObjectReader::ObjectReader(const json& obj, std::string_view command)
    : obj_(obj), command_(std::string(command)) {
  // obj_ is a reference, so the JSON must outlive the reader; the command name is copied.
  if (!obj_.is_null() && !obj_.is_object()) {
    error_ = "invalid args for command `" + *command_ + "`: arguments must be a JSON object";
  }
}

ObjectReader::ObjectReader(const json& obj) : obj_(obj) {
  if (!obj_.is_object()) error_ = "invalid type: expected an object";
}

const json* ObjectReader::find(const char* key, bool optional) {
  if (failed()) return nullptr;
  // Only a command's null arguments get here without being an object, and then every key counts as
  // absent.
  auto it = obj_.is_object() ? obj_.find(key) : obj_.end();
  bool absent = !obj_.is_object() || it == obj_.end();
  if (optional) return absent || it->is_null() ? nullptr : &*it;
  if (absent) {
    fail(key, command_ ? "missing required key" : "missing field `" + std::string(key) + "`");
    return nullptr;
  }
  // A command's arguments name a null given for a required key; a record reads it as a
  // value of the wrong type.
  if (command_ && it->is_null()) {
    fail(key, "invalid type: null");
    return nullptr;
  }
  return &*it;
}

void ObjectReader::refuse(const char* key, const Refusal& why) {
  if (command_) {
    fail(key, why.what.empty() ? why.detail : why.what + ": " + why.detail);
  } else {
    // A record gives "invalid type for `isEncrypted`: expected a boolean". A nested record's
    // refusal has an empty class, so it is introduced as "invalid value".
    const std::string what = why.what.empty() ? "invalid value" : why.what;
    fail(key, what + " for `" + key + "`: " + why.detail);
  }
}

// `why` follows the key in a command's text and is the whole text for a record.
void ObjectReader::fail(const char* key, const std::string& why) {
  if (failed()) return;
  if (command_) {
    error_ = "invalid args `" + std::string(key) + "` for command `" + *command_ + "`: " + why;
  } else {
    error_ = why;
  }
}

}  // namespace json_read
