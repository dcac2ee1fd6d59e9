#pragma once
// The one set of rules for reading values out of a JSON object by kind: used for a command's
// arguments (app::ArgReader) and for the members of the records that arrive inside them.
//
// A kind names a key and how its value is read: text, optional_text, i32, optional_i32,
// boolean, optional_boolean, bytes, optional_bytes (base64 text), optional_texts, record, records.
// Optional kinds read an absent or null member as std::nullopt. ObjectReader::get reads one kind;
// the first failure is kept and later reads yield empty values, so reading in declaration order
// reports the first bad key.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/input_limits.hpp"
#include "util/result.hpp"

namespace json_read {

using nlohmann::json;

// Why a present value was refused: a class ("invalid type", "invalid value", "too large") and
// what was expected; an empty class means `detail` is already a whole text (a record's own).
struct Refusal {
  std::string what;
  std::string detail;
};

template <class T>
using Read = Result<T, Refusal>;

template <class T>
struct Kind {
  using value_type = T;
  static constexpr bool optional = false;
  const char* key;
  std::function<Read<T>(const json&)> read;
};

template <class T>
struct OptionalKind {
  using value_type = std::optional<T>;
  static constexpr bool optional = true;
  const char* key;
  std::function<Read<T>(const json&)> read;
};

// The rules for single values.
Read<std::string> read_text(const json& v, const char* expected, std::size_t max_bytes);
Read<int32_t> read_i32(const json& v);
Read<bool> read_boolean(const json& v);
Read<std::vector<uint8_t>> read_bytes(const json& v, std::size_t max_bytes);
// An array of at most `max_items` strings, each at most `max_bytes` long.
Read<std::vector<std::string>> read_texts(const json& v, std::size_t max_items,
                                          std::size_t max_bytes);
std::string too_large(std::size_t limit, const char* unit);

template <class T>
using RecordReader = Result<T> (*)(const json&);

template <class T>
Read<T> read_record(const json& v, RecordReader<T> item) {
  auto r = item(v);
  if (!r) return Refusal{"", std::move(r).error().text};
  return std::move(r).value();
}

template <class T>
Read<std::vector<T>> read_records(const json& v, RecordReader<T> item, std::size_t max_items) {
  if (!v.is_array()) return Refusal{"invalid type", "expected an array"};
  if (v.size() > max_items) return Refusal{"too large", too_large(max_items, "items")};
  std::vector<T> out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    auto r = item(v[i]);
    if (!r) return Refusal{"", "item " + std::to_string(i) + ": " + r.error().text};
    out.push_back(std::move(r).value());
  }
  return out;
}

// The kinds.
inline Kind<std::string> text(const char* key, std::size_t max_bytes = input_limits::kTextBytes) {
  return {key, [=](const json& v) { return read_text(v, "a string", max_bytes); }};
}
inline OptionalKind<std::string> optional_text(const char* key,
                                               std::size_t max_bytes = input_limits::kTextBytes) {
  return {key, [=](const json& v) { return read_text(v, "a string or null", max_bytes); }};
}
inline Kind<int32_t> i32(const char* key) {
  return {key, read_i32};
}
inline OptionalKind<int32_t> optional_i32(const char* key) {
  return {key, read_i32};
}
inline Kind<bool> boolean(const char* key) {
  return {key, read_boolean};
}
inline OptionalKind<bool> optional_boolean(const char* key) {
  return {key, read_boolean};
}
inline Kind<std::vector<uint8_t>> bytes(const char* key,
                                        std::size_t max = input_limits::kByteArrayBytes) {
  return {key, [=](const json& v) { return read_bytes(v, max); }};
}
inline OptionalKind<std::vector<uint8_t>> optional_bytes(
    const char* key, std::size_t max = input_limits::kByteArrayBytes) {
  return {key, [=](const json& v) { return read_bytes(v, max); }};
}
inline OptionalKind<std::vector<std::string>> optional_texts(
    const char* key, std::size_t max_items = input_limits::kRecordItems,
    std::size_t max_bytes = input_limits::kTextBytes) {
  return {key, [=](const json& v) { return read_texts(v, max_items, max_bytes); }};
}
template <class T>
Kind<T> record(const char* key, RecordReader<T> item) {
  return {key, [=](const json& v) { return read_record(v, item); }};
}
template <class T>
Kind<std::vector<T>> records(const char* key, RecordReader<T> item,
                             std::size_t max_items = input_limits::kRecordItems) {
  return {key, [=](const json& v) { return read_records(v, item, max_items); }};
}

// Reads kinds out of one JSON object, keeping the first failure.
class ObjectReader {
 public:
  // The arguments of `command`: null counts as an empty object; texts read
  // "invalid args `KEY` for command `COMMAND`: WHY".
  ObjectReader(const json& obj, std::string_view command);
  // The members of a record: texts read "missing field `KEY`" or "invalid type for `KEY`: …".
  explicit ObjectReader(const json& obj);

  template <class K>
  typename K::value_type get(const K& kind) {
    const json* v = find(kind.key, K::optional);
    if (!v) return {};
    auto r = kind.read(*v);
    if (!r) {
      refuse(kind.key, r.error());
      return {};
    }
    return std::move(r).value();
  }

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // A record reader's result: `value` unless a member failed.
  template <class T>
  Result<T> finish(T value) {
    if (failed()) return Error{error_};
    return value;
  }

 private:
  // The member to read, or nullptr when there is none to read (failure, or absent optional).
  const json* find(const char* key, bool optional);
  void refuse(const char* key, const Refusal& why);
  void fail(const char* key, const std::string& why);

  const json& obj_;
  std::optional<std::string> command_;  // set when reading a command's arguments
  std::string error_;
};

}  // namespace json_read
