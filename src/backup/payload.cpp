#include "backup/payload.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "models/input_limits.hpp"
#include "util/strict_json.hpp"

namespace backup::payload {
namespace {

using ojson = nlohmann::ordered_json;
using json = nlohmann::json;

// ---- The rows, described once for writing and reading ----

// How a column travels in the manifest, beyond what its type says.
enum class Rule {
  Plain,      // text, text or null, an integer, true/false, or a list of rows of any length
  Id,         // text naming a row: not empty, at most 128 bytes
  PageList,   // a list of rows, at most as long as a list the page may send in one call
  WhenAny,    // texts or a count, written only when there are any; absent in older files: none
  Blob,       // bytes kept in the blob area, written as their [offset, length] pair
  Newer,      // always written; absent in older files: null, none, 0 or empty text
  NewerBlob,  // as Blob; absent in older files: no bytes
};

template <class R, class M>
struct Column {
  const char* key;
  M R::*ptr;
  Rule rule;
};

template <class R, class M>
constexpr Column<R, M> col(const char* key, M R::*ptr, Rule rule = Rule::Plain) {
  return {key, ptr, rule};
}

// The columns of each row, in manifest key order (payload.hpp): the order they are written in
// and read in, so the first bad key of a row is the one reported.
template <class R>
struct Row;

template <>
struct Row<FieldRow> {
  using R = FieldRow;
  static constexpr auto columns = std::tuple{col("id", &R::id, Rule::Id),
                                             col("fieldName", &R::field_name),
                                             col("fieldType", &R::field_type),
                                             col("optionsJson", &R::options_json),
                                             col("sortOrder", &R::sort_order),
                                             col("isEncrypted", &R::is_encrypted),
                                             col("aliases", &R::aliases, Rule::WhenAny)};
};

template <>
struct Row<TypeRow> {
  using R = TypeRow;
  static constexpr auto columns = std::tuple{col("id", &R::id, Rule::Id),
                                             col("name", &R::name),
                                             col("icon", &R::icon),
                                             col("isPreset", &R::is_preset),
                                             col("userId", &R::user_id),
                                             col("createdAt", &R::created_at),
                                             col("updatedAt", &R::updated_at),
                                             col("fields", &R::fields, Rule::PageList)};
};

template <>
struct Row<ValueRow> {
  using R = ValueRow;
  static constexpr auto columns =
      std::tuple{col("id", &R::id, Rule::Id), col("fieldId", &R::field_id, Rule::Id),
                 col("valueText", &R::value_text), col("isEncrypted", &R::is_encrypted),
                 col("sealed", &R::sealed)};
};

template <>
struct Row<PointRow> {
  using R = PointRow;
  static constexpr auto columns = std::tuple{col("x", &R::x), col("y", &R::y)};
};

template <>
struct Row<ImageRow> {
  using R = ImageRow;
  static constexpr auto columns =
      std::tuple{col("id", &R::id, Rule::Id),
                 col("sortOrder", &R::sort_order),
                 col("ocrText", &R::ocr_text),
                 col("image", &R::image, Rule::Blob),
                 col("thumbnail", &R::thumbnail, Rule::Blob),
                 col("scan", &R::scan, Rule::NewerBlob),
                 col("scanThumbnail", &R::scan_thumbnail, Rule::NewerBlob),
                 col("corners", &R::corners, Rule::Newer),
                 col("rotation", &R::rotation, Rule::Newer),
                 col("side", &R::side, Rule::Newer)};
};

template <>
struct Row<CertRow> {
  using R = CertRow;
  static constexpr auto columns = std::tuple{col("id", &R::id, Rule::Id),
                                             col("typeId", &R::type_id, Rule::Id),
                                             col("name", &R::name),
                                             col("notes", &R::notes),
                                             col("isDeleted", &R::is_deleted),
                                             col("createdAt", &R::created_at),
                                             col("updatedAt", &R::updated_at),
                                             col("values", &R::values, Rule::PageList),
                                             col("images", &R::images)};
};

template <>
struct Row<BlockRow> {
  using R = BlockRow;
  static constexpr auto columns = std::tuple{col("id", &R::id, Rule::Id),
                                             col("blockType", &R::block_type),
                                             col("title", &R::title),
                                             col("contentJson", &R::content_json),
                                             col("sortOrder", &R::sort_order),
                                             col("isVisible", &R::is_visible),
                                             col("kind", &R::kind, Rule::Newer),
                                             col("entries", &R::entries_json, Rule::Newer)};
};

template <>
struct Row<LinkRow> {
  using R = LinkRow;
  static constexpr auto columns = std::tuple{
      col("id", &R::id, Rule::Id), col("certId", &R::cert_id, Rule::Id),
      col("displayName", &R::display_name), col("fieldIds", &R::field_ids_json, Rule::Newer)};
};

template <>
struct Row<ResumeRow> {
  using R = ResumeRow;
  static constexpr auto columns = std::tuple{col("id", &R::id, Rule::Id),
                                             col("title", &R::title),
                                             col("templateId", &R::template_id),
                                             col("status", &R::status),
                                             col("createdAt", &R::created_at),
                                             col("updatedAt", &R::updated_at),
                                             col("blocks", &R::blocks),
                                             col("links", &R::links),
                                             col("header", &R::header_json, Rule::Newer),
                                             col("style", &R::style_json, Rule::Newer)};
};

template <>
struct Row<SettingRow> {
  using R = SettingRow;
  static constexpr auto columns = std::tuple{col("key", &R::key), col("value", &R::value)};
};

// The manifest itself.
template <>
struct Row<Contents> {
  using R = Contents;
  static constexpr auto columns =
      std::tuple{col("createdAt", &R::created_at),
                 col("appVersion", &R::app_version),
                 col("types", &R::types),
                 col("certs", &R::certs),
                 col("resumes", &R::resumes),
                 col("settings", &R::settings),
                 col("unreadableImages", &R::unreadable_images, Rule::WhenAny)};
};

template <class T>
struct is_row_list : std::false_type {};
template <class T>
    struct is_row_list<std::vector<T>> : std::bool_constant < requires {
  Row<T>::columns;
} > {};

// ---- Writing ----

class BlobWriter {
 public:
  explicit BlobWriter(std::vector<uint8_t>& area) : area_(area) {}
  ojson put(const std::vector<uint8_t>& bytes) {
    ojson ref = ojson::array({area_.size(), bytes.size()});
    area_.insert(area_.end(), bytes.begin(), bytes.end());
    return ref;
  }

 private:
  std::vector<uint8_t>& area_;
};

template <class R>
ojson write_row(const R& row, BlobWriter& blobs);

template <class M>
ojson write_value(const M& v, Rule rule, BlobWriter& blobs) {
  if constexpr (is_row_list<M>::value) {
    ojson items = ojson::array();
    for (const auto& item : v) items.push_back(write_row(item, blobs));
    return items;
  } else if constexpr (std::is_same_v<M, std::vector<uint8_t>>) {
    (void)rule;  // Rule::Blob or Rule::NewerBlob, both written the same way
    return blobs.put(v);
  } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
    return v ? ojson(*v) : ojson(nullptr);
  } else {
    return ojson(v);
  }
}

// Whether a Rule::WhenAny column has anything to write (texts, a count).
template <class M>
bool any(const M& v) {
  if constexpr (std::is_same_v<M, int64_t>) {
    return v > 0;
  } else if constexpr (std::is_same_v<M, std::vector<std::string>>) {
    return !v.empty();
  } else {
    return true;
  }
}

template <class R>
ojson write_row(const R& row, BlobWriter& blobs) {
  ojson j = ojson::object();
  std::apply(
      [&](const auto&... c) {
        // Columns written only when there are any keep older readers' files as they were.
        ((c.rule == Rule::WhenAny && !any(row.*c.ptr)
              ? void()
              : void(j[c.key] = write_value(row.*c.ptr, c.rule, blobs))),
         ...);
      },
      Row<R>::columns);
  return j;
}

// ---- Reading ----

using Kind = DecodeError::Kind;

// The [offset, length] pairs met so far, in order; each must lie inside the blob area and,
// unless empty, start at or after the end of the one before.
class BlobRanges {
 public:
  explicit BlobRanges(uint64_t area_size) : area_size_(area_size) {}
  // Empty when the range is taken; otherwise why not.
  const char* take(uint64_t at, uint64_t n) {
    if (at > area_size_ || n > area_size_ - at) return "outside the data area";
    if (n > 0 && at < end_) return "overlaps or comes before the picture data listed before it";
    if (n > 0) end_ = at + n;
    ranges_.push_back({at, n});
    return nullptr;
  }
  const std::vector<std::pair<uint64_t, uint64_t>>& ranges() const { return ranges_; }

 private:
  uint64_t area_size_;
  uint64_t end_ = 0;
  std::vector<std::pair<uint64_t, uint64_t>> ranges_;
};

// Reads one JSON object's members by kind; the first problem is kept with its path and every
// later read returns a default, so a record reader can run to its end and be checked once.
class Reader {
 public:
  Reader(const json& obj, std::string path, DecodeError* error)
      : obj_(obj), path_(std::move(path)), error_(error) {
    if (!obj_.is_object()) fail("expected an object");
  }

  // Every text keeps the cap of texts from the page.
  std::string text(const char* key) {
    const json* v = member(key);
    if (!v) return {};
    if (!v->is_string()) return fail(key, "expected text"), std::string();
    if (v->get_ref<const std::string&>().size() > input_limits::kTextBytes) {
      return fail(key, too_long().c_str(), Kind::TextTooLong), std::string();
    }
    return v->get<std::string>();
  }
  // Ids name rows: non-empty and of reasonable length.
  std::string id(const char* key) {
    std::string s = text(key);
    if (ok() && (s.empty() || s.size() > 128)) fail(key, "not a valid id");
    return s;
  }
  std::optional<std::string> text_or_null(const char* key) {
    const json* v = member(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) return fail(key, "expected text or null"), std::nullopt;
    if (v->get_ref<const std::string&>().size() > input_limits::kTextBytes) {
      return fail(key, too_long().c_str(), Kind::TextTooLong), std::nullopt;
    }
    return v->get<std::string>();
  }
  bool boolean(const char* key) {
    const json* v = member(key);
    if (!v) return false;
    if (!v->is_boolean()) return fail(key, "expected true or false"), false;
    return v->get<bool>();
  }
  // Any finite JSON number (the parser already refuses one too large for a double).
  double number(const char* key) {
    const json* v = member(key);
    if (!v) return 0;
    if (!v->is_number()) return fail(key, "expected a number"), 0;
    const double d = v->get<double>();
    if (!std::isfinite(d)) return fail(key, "number out of range"), 0;
    return d;
  }
  int32_t int32(const char* key) {
    const json* v = member(key);
    if (!v) return 0;
    if (!v->is_number_integer()) return fail(key, "expected an integer"), 0;
    const bool in_range = v->is_number_unsigned()
                              ? v->get<uint64_t>() <= uint64_t{std::numeric_limits<int32_t>::max()}
                              : v->get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                    v->get<int64_t>() <= std::numeric_limits<int32_t>::max();
    if (!in_range) return fail(key, "integer out of range"), 0;
    return static_cast<int32_t>(v->get<int64_t>());
  }
  // Texts that older files may lack (then none); as many as a page may send for one list.
  std::vector<std::string> optional_texts(const char* key) {
    std::vector<std::string> out;
    if (!ok() || !obj_.contains(key)) return out;
    const json& v = obj_[key];
    if (!v.is_array()) return fail(key, "expected an array of texts"), out;
    if (v.size() > input_limits::kRecordItems) {
      const std::string why = "more than " + std::to_string(input_limits::kRecordItems) + " items";
      return fail(key, why.c_str(), Kind::TooMany), out;
    }
    for (const json& item : v) {
      if (!item.is_string()) return fail(key, "expected an array of texts"), out;
      if (item.get_ref<const std::string&>().size() > input_limits::kTextBytes) {
        return fail(key, too_long().c_str(), Kind::TextTooLong), out;
      }
      out.push_back(item.get<std::string>());
    }
    return out;
  }
  // A count that older files may lack (then 0).
  int64_t optional_count(const char* key) {
    if (!ok() || !obj_.contains(key)) return 0;
    const json& v = obj_[key];
    if (!v.is_number_unsigned() || v.get<uint64_t>() > uint64_t{INT64_MAX}) {
      return fail(key, "expected a count"), 0;
    }
    return static_cast<int64_t>(v.get<uint64_t>());
  }
  // Each element of the array member `key`, read by `read(Reader&)`; at most `max_items`.
  template <class T, class F>
  std::vector<T> list(const char* key, F&& read, size_t max_items = SIZE_MAX) {
    std::vector<T> out;
    const json* v = member(key);
    if (!v) return out;
    if (!v->is_array()) return fail(key, "expected an array"), out;
    if (v->size() > max_items) {
      const std::string why = "more than " + std::to_string(max_items) + " items";
      return fail(key, why.c_str(), Kind::TooMany), out;
    }
    out.reserve(v->size());
    for (size_t i = 0; i < v->size() && ok(); ++i) {
      Reader r((*v)[i], (path_.empty() ? "" : path_ + ".") + key + "[" + std::to_string(i) + "]",
               error_);
      T item = read(r);
      if (ok()) out.push_back(std::move(item));
    }
    return out;
  }
  // Checks and takes the [offset, length] pair of member `key`; the bytes are copied out once
  // every pair has been checked. An `optional` member that is absent takes an empty range, so
  // that the ranges stay in step with the members they were read for.
  void blob(const char* key, BlobRanges& ranges, bool optional = false) {
    if (optional && ok() && !has(key)) {
      ranges.take(0, 0);
      return;
    }
    const json* v = member(key);
    if (!v) return;
    if (!v->is_array() || v->size() != 2 || !(*v)[0].is_number_unsigned() ||
        !(*v)[1].is_number_unsigned()) {
      return fail(key, "expected [offset, length]");
    }
    if (const char* why = ranges.take((*v)[0].get<uint64_t>(), (*v)[1].get<uint64_t>())) {
      fail(key, why, Kind::BlobRange);
    }
  }

  bool ok() const { return error_->text.empty(); }
  bool has(const char* key) const { return obj_.is_object() && obj_.contains(key); }

 private:
  const json* member(const char* key) {
    if (!ok()) return nullptr;
    auto it = obj_.find(key);
    if (it == obj_.end()) return fail(key, "missing"), nullptr;
    return &*it;
  }
  void fail(const char* key, const char* why, Kind kind = Kind::Malformed) {
    if (ok()) *error_ = {kind, (path_.empty() ? "" : path_ + ".") + key + ": " + why};
  }
  void fail(const char* why) {
    if (ok()) *error_ = {Kind::Malformed, (path_.empty() ? "manifest" : path_) + ": " + why};
  }
  static std::string too_long() {
    return "longer than " + std::to_string(input_limits::kTextBytes) + " bytes";
  }

  const json& obj_;
  std::string path_;
  DecodeError* error_;
};

template <class R>
R read_row(Reader& r, BlobRanges& blobs);

template <class M>
M read_value(Reader& r, const char* key, Rule rule, BlobRanges& blobs) {
  if constexpr (is_row_list<M>::value) {
    using Item = typename M::value_type;
    if (rule == Rule::Newer && !r.has(key)) return {};
    return r.list<Item>(
        key, [&](Reader& item) { return read_row<Item>(item, blobs); },
        rule == Rule::PageList ? input_limits::kRecordItems : SIZE_MAX);
  } else if constexpr (std::is_same_v<M, std::vector<uint8_t>>) {
    // Only the range is checked here; the bytes are copied once every range has been.
    r.blob(key, blobs, rule == Rule::NewerBlob);
    return {};
  } else if constexpr (std::is_same_v<M, std::vector<std::string>>) {
    return r.optional_texts(key);
  } else if constexpr (std::is_same_v<M, int64_t>) {
    return r.optional_count(key);
  } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
    if (rule == Rule::Newer && !r.has(key)) return std::nullopt;
    return r.text_or_null(key);
  } else if constexpr (std::is_same_v<M, int32_t>) {
    if (rule == Rule::Newer && !r.has(key)) return 0;
    return r.int32(key);
  } else if constexpr (std::is_same_v<M, double>) {
    return r.number(key);
  } else if constexpr (std::is_same_v<M, bool>) {
    return r.boolean(key);
  } else {
    static_assert(std::is_same_v<M, std::string>);
    if (rule == Rule::Newer && !r.has(key)) return std::string();
    return rule == Rule::Id ? r.id(key) : r.text(key);
  }
}

template <class R>
R read_row(Reader& r, BlobRanges& blobs) {
  R row;
  std::apply(
      [&](const auto&... c) {
        ((row.*c.ptr = read_value<std::decay_t<decltype(row.*c.ptr)>>(r, c.key, c.rule, blobs)),
         ...);
      },
      Row<R>::columns);
  return row;
}

}  // namespace

Result<std::vector<uint8_t>> encode(const Contents& contents) {
  std::vector<uint8_t> area;
  BlobWriter blobs(area);
  std::string text;
  try {
    text = write_row(contents, blobs).dump(-1, ' ', false, ojson::error_handler_t::strict);
  } catch (const ojson::exception& e) {
    return Error{std::string("a text that is not UTF-8: ") + e.what()};
  }
  if (text.size() > UINT32_MAX) return Error{"the list of records is too large"};
  std::vector<uint8_t> out;
  out.reserve(4 + text.size() + area.size());
  const auto m = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(m >> (8 * i)));
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), area.begin(), area.end());
  return out;
}

Result<Contents, DecodeError> decode(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4)
    return DecodeError{Kind::Malformed, "payload shorter than its length field"};
  const uint32_t m = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                     (static_cast<uint32_t>(bytes[2]) << 16) |
                     (static_cast<uint32_t>(bytes[3]) << 24);
  if (m > bytes.size() - 4) return DecodeError{Kind::Malformed, "manifest longer than the payload"};
  const std::string_view text(reinterpret_cast<const char*>(bytes.data() + 4), m);
  const std::span<const uint8_t> area = bytes.subspan(4 + size_t{m});

  util::JsonLimits limits;
  limits.max_values = kMaxManifestValues;
  auto parsed = util::parse_json_bounded(text, limits);
  if (!parsed) {
    const auto& refusal = parsed.error();
    return DecodeError{
        refusal.kind == util::JsonRefusal::Kind::TooMany ? Kind::TooMany : Kind::Malformed,
        "manifest: " + refusal.text};
  }
  DecodeError error{Kind::Malformed, {}};
  BlobRanges blobs(area.size());
  Reader r(parsed.value(), "", &error);
  Contents c = read_row<Contents>(r, blobs);
  if (!error.text.empty()) return error;
  parsed = util::JsonRefusal{};  // the parsed manifest is no longer needed

  // Every range checked: copy each out, in the order they were read.
  auto next = blobs.ranges().begin();
  auto copy = [&](std::vector<uint8_t>& into) {
    const auto [at, n] = *next++;
    into.assign(area.begin() + static_cast<ptrdiff_t>(at),
                area.begin() + static_cast<ptrdiff_t>(at + n));
  };
  for (CertRow& cert : c.certs) {
    for (ImageRow& image : cert.images) {
      copy(image.image);
      copy(image.thumbnail);
      copy(image.scan);
      copy(image.scan_thumbnail);
    }
  }
  return c;
}

}  // namespace backup::payload
