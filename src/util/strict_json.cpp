/*
 * Parses JSON text into a DOM while refusing repeated member names, too many values and too deep
 * nesting. The parser calls the builder once per token; open containers wait on a stack, and each
 * finished value moves into the container below it, or becomes the root. A callback returning
 * false stops the parse, and the text and kind it recorded become the caller's refusal.
 */
#include "util/strict_json.hpp"

#include <set>
#include <string>
#include <vector>

#include "util/utf8.hpp"

namespace util {
namespace {

using json = nlohmann::json;

// Builds the DOM like nlohmann's own SAX DOM parser, tracking the keys seen per open object.
class StrictDomBuilder {
 public:
  explicit StrictDomBuilder(const JsonLimits& limits) : limits_(limits) {}

  bool null() { return put(json(nullptr)); }
  bool boolean(bool v) { return put(json(v)); }
  bool number_integer(json::number_integer_t v) { return put(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
  bool number_float(json::number_float_t v, const std::string&) { return put(json(v)); }
  bool string(std::string& v) { return put(json(std::move(v))); }
  bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }

  bool start_object(std::size_t) {
    if (!open_one()) return false;
    stack_.push_back(Frame{json::object(), {}, {}});
    return true;
  }
  bool key(std::string& k) {
    Frame& f = stack_.back();
    if (!f.keys.insert(k).second) {
      error_ = "duplicate member \"" + k + "\"";
      return false;
    }
    f.pending_key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    if (!open_one()) return false;
    stack_.push_back(Frame{json::array(), {}, {}});
    return true;
  }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // The message quotes the last bytes read, which may be broken UTF-8.
    error_ = to_valid_utf8(ex.what());
    kind_ = JsonRefusal::Kind::Invalid;
    return false;
  }

  json take_root() { return std::move(root_); }
  const std::string& error() const { return error_; }
  JsonRefusal::Kind kind() const { return kind_; }

 private:
  // One open container. `pending_key` keeps its place while a nested value is built in the frames
  // above; arrays leave both key fields empty.
  struct Frame {
    json value;
    std::set<std::string> keys;
    std::string pending_key;
  };

  // Counts a value about to be built; refuses one too many.
  bool count() {
    // Containers and scalars count, member names do not: {"a":[1]} makes three values.
    if (++values_ <= limits_.max_values) return true;
    error_ = "more than " + std::to_string(limits_.max_values) + " JSON values";
    kind_ = JsonRefusal::Kind::TooMany;
    return false;
  }
  bool open_one() {
    if (!count()) return false;
    // Checked before the push, so with a limit of 2 the third bracket of "[[[" is refused.
    if (stack_.size() < limits_.max_depth) return true;
    error_ = "JSON nested deeper than " + std::to_string(limits_.max_depth) + " levels";
    kind_ = JsonRefusal::Kind::TooDeep;
    return false;
  }

  bool put(json v) {
    // Arrays and objects were counted when opened; a scalar is counted here.
    if (!v.is_structured() && !count()) return false;
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Frame& f = stack_.back();
    if (f.value.is_object()) {
      f.value[f.pending_key] = std::move(v);
    } else {
      f.value.push_back(std::move(v));
    }
    return true;
  }
  bool close() {
    // The frame must be popped before `put`, which would otherwise add the container to itself
    // instead of to its parent.
    json done = std::move(stack_.back().value);
    stack_.pop_back();
    return put(std::move(done));
  }

  // Held by reference: the limits must outlive the builder.
  const JsonLimits& limits_;
  std::vector<Frame> stack_;
  json root_;
  std::string error_;
  JsonRefusal::Kind kind_ = JsonRefusal::Kind::Invalid;
  std::size_t values_ = 0;
};

}  // namespace

Result<nlohmann::json, JsonRefusal> parse_json_bounded(std::string_view text,
                                                       const JsonLimits& limits) {
  StrictDomBuilder builder(limits);
  // Strict mode also rejects anything but whitespace after the first complete value.
  bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) {
    return JsonRefusal{builder.kind(),
                       builder.error().empty() ? std::string("invalid JSON") : builder.error()};
  }
  return builder.take_root();
}

Result<nlohmann::json> parse_json_strict(std::string_view text) {
  auto parsed = parse_json_bounded(text, JsonLimits{});
  // Only the text survives here; every refusal, limits included, carries the default code Failed.
  if (!parsed) return Error{std::move(parsed).error().text};
  return std::move(parsed).value();
}

}  // namespace util
