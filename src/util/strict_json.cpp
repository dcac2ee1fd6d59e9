#include "util/strict_json.hpp"

#include <set>
#include <string>
#include <vector>

namespace util {
namespace {

using json = nlohmann::json;

// The reader's message quotes the last bytes it read, which may be broken UTF-8; the message
// travels on as JSON text, so every byte that does not begin a well-formed sequence becomes
// U+FFFD.
std::string printable_message(std::string_view in) {
  static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};  // against overlong forms
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const auto lead = static_cast<unsigned char>(in[i]);
    const size_t extra = lead < 0x80             ? 0
                         : (lead & 0xE0) == 0xC0 ? 1
                         : (lead & 0xF0) == 0xE0 ? 2
                         : (lead & 0xF8) == 0xF0 ? 3
                                                 : 4;
    bool ok = extra < 4 && i + extra < in.size();
    uint32_t cp = extra == 0 ? lead : lead & (0x3Fu >> extra);
    for (size_t k = 1; ok && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(in[i + k]);
      ok = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    ok = ok && cp >= kMinimum[extra] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (ok) {
      out.append(in.substr(i, extra + 1));
      i += extra + 1;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

// Builds the DOM like nlohmann's own SAX DOM parser, tracking the keys seen per open object.
class StrictDomBuilder {
 public:
  bool null() { return put(json(nullptr)); }
  bool boolean(bool v) { return put(json(v)); }
  bool number_integer(json::number_integer_t v) { return put(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
  bool number_float(json::number_float_t v, const std::string&) { return put(json(v)); }
  bool string(std::string& v) { return put(json(std::move(v))); }
  bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }

  bool start_object(std::size_t) {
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
    stack_.push_back(Frame{json::array(), {}, {}});
    return true;
  }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = printable_message(ex.what());
    return false;
  }

  json take_root() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    json value;
    std::set<std::string> keys;
    std::string pending_key;
  };

  bool put(json v) {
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
    json done = std::move(stack_.back().value);
    stack_.pop_back();
    return put(std::move(done));
  }

  std::vector<Frame> stack_;
  json root_;
  std::string error_;
};

}  // namespace

Result<nlohmann::json> parse_json_strict(std::string_view text) {
  StrictDomBuilder builder;
  bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) {
    return Error{builder.error().empty() ? std::string("invalid JSON") : builder.error()};
  }
  return builder.take_root();
}

}  // namespace util
