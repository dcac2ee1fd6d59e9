#include "backup/payload.hpp"

#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "models/input_limits.hpp"
#include "util/strict_json.hpp"

namespace backup::payload {
namespace {

using ojson = nlohmann::ordered_json;
using json = nlohmann::json;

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

ojson optional_text(const std::optional<std::string>& s) {
  return s ? ojson(*s) : ojson(nullptr);
}

ojson manifest(const Contents& c, BlobWriter& blobs) {
  ojson m = ojson::object();
  m["createdAt"] = c.created_at;
  m["appVersion"] = c.app_version;
  ojson& types = m["types"] = ojson::array();
  for (const TypeRow& t : c.types) {
    ojson fields = ojson::array();
    for (const FieldRow& f : t.fields) {
      ojson field = {{"id", f.id},
                     {"fieldName", f.field_name},
                     {"fieldType", f.field_type},
                     {"optionsJson", optional_text(f.options_json)},
                     {"sortOrder", f.sort_order},
                     {"isEncrypted", f.is_encrypted}};
      // Only when there are any, so a backup without aliases reads as it did before them.
      if (!f.aliases.empty()) field["aliases"] = f.aliases;
      fields.push_back(std::move(field));
    }
    types.push_back({{"id", t.id},
                     {"name", t.name},
                     {"icon", t.icon},
                     {"isPreset", t.is_preset},
                     {"userId", t.user_id},
                     {"createdAt", t.created_at},
                     {"updatedAt", t.updated_at},
                     {"fields", std::move(fields)}});
  }
  ojson& certs = m["certs"] = ojson::array();
  for (const CertRow& r : c.certs) {
    ojson values = ojson::array();
    for (const ValueRow& v : r.values) {
      values.push_back({{"id", v.id},
                        {"fieldId", v.field_id},
                        {"valueText", v.value_text},
                        {"isEncrypted", v.is_encrypted},
                        {"sealed", v.sealed}});
    }
    ojson images = ojson::array();
    for (const ImageRow& i : r.images) {
      images.push_back({{"id", i.id},
                        {"sortOrder", i.sort_order},
                        {"ocrText", optional_text(i.ocr_text)},
                        {"image", blobs.put(i.image)},
                        {"thumbnail", blobs.put(i.thumbnail)}});
    }
    certs.push_back({{"id", r.id},
                     {"typeId", r.type_id},
                     {"name", r.name},
                     {"notes", r.notes},
                     {"isDeleted", r.is_deleted},
                     {"createdAt", r.created_at},
                     {"updatedAt", r.updated_at},
                     {"values", std::move(values)},
                     {"images", std::move(images)}});
  }
  ojson& resumes = m["resumes"] = ojson::array();
  for (const ResumeRow& r : c.resumes) {
    ojson blocks = ojson::array();
    for (const BlockRow& b : r.blocks) {
      blocks.push_back({{"id", b.id},
                        {"blockType", b.block_type},
                        {"title", b.title},
                        {"contentJson", b.content_json},
                        {"sortOrder", b.sort_order},
                        {"isVisible", b.is_visible}});
    }
    ojson links = ojson::array();
    for (const LinkRow& l : r.links) {
      links.push_back({{"id", l.id}, {"certId", l.cert_id}, {"displayName", l.display_name}});
    }
    resumes.push_back({{"id", r.id},
                       {"title", r.title},
                       {"templateId", r.template_id},
                       {"status", r.status},
                       {"createdAt", r.created_at},
                       {"updatedAt", r.updated_at},
                       {"blocks", std::move(blocks)},
                       {"links", std::move(links)}});
  }
  ojson& settings = m["settings"] = ojson::array();
  for (const SettingRow& s : c.settings) settings.push_back({{"key", s.key}, {"value", s.value}});
  // Only when there are any: readers that predate the key ignore it, as they do any unknown key.
  if (c.unreadable_images > 0) m["unreadableImages"] = c.unreadable_images;
  return m;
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
  // every pair has been checked.
  void blob(const char* key, BlobRanges& ranges) {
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

FieldRow read_field(Reader& r) {
  FieldRow f;
  f.id = r.id("id");
  f.field_name = r.text("fieldName");
  f.field_type = r.text("fieldType");
  f.options_json = r.text_or_null("optionsJson");
  f.sort_order = r.int32("sortOrder");
  f.is_encrypted = r.boolean("isEncrypted");
  f.aliases = r.optional_texts("aliases");
  return f;
}

TypeRow read_type(Reader& r) {
  TypeRow t;
  t.id = r.id("id");
  t.name = r.text("name");
  t.icon = r.text("icon");
  t.is_preset = r.boolean("isPreset");
  t.user_id = r.text("userId");
  t.created_at = r.text("createdAt");
  t.updated_at = r.text("updatedAt");
  t.fields = r.list<FieldRow>("fields", read_field, input_limits::kRecordItems);
  return t;
}

ValueRow read_value(Reader& r) {
  ValueRow v;
  v.id = r.id("id");
  v.field_id = r.id("fieldId");
  v.value_text = r.text("valueText");
  v.is_encrypted = r.boolean("isEncrypted");
  v.sealed = r.boolean("sealed");
  return v;
}

CertRow read_cert(Reader& r, BlobRanges& blobs) {
  CertRow c;
  c.id = r.id("id");
  c.type_id = r.id("typeId");
  c.name = r.text("name");
  c.notes = r.text("notes");
  c.is_deleted = r.boolean("isDeleted");
  c.created_at = r.text("createdAt");
  c.updated_at = r.text("updatedAt");
  c.values = r.list<ValueRow>("values", read_value, input_limits::kRecordItems);
  c.images = r.list<ImageRow>("images", [&](Reader& ir) {
    ImageRow i;
    i.id = ir.id("id");
    i.sort_order = ir.int32("sortOrder");
    i.ocr_text = ir.text_or_null("ocrText");
    ir.blob("image", blobs);
    ir.blob("thumbnail", blobs);
    return i;
  });
  return c;
}

ResumeRow read_resume(Reader& r) {
  ResumeRow res;
  res.id = r.id("id");
  res.title = r.text("title");
  res.template_id = r.text("templateId");
  res.status = r.text("status");
  res.created_at = r.text("createdAt");
  res.updated_at = r.text("updatedAt");
  res.blocks = r.list<BlockRow>("blocks", [](Reader& b) {
    BlockRow row;
    row.id = b.id("id");
    row.block_type = b.text("blockType");
    row.title = b.text("title");
    row.content_json = b.text("contentJson");
    row.sort_order = b.int32("sortOrder");
    row.is_visible = b.boolean("isVisible");
    return row;
  });
  res.links = r.list<LinkRow>("links", [](Reader& l) {
    return LinkRow{l.id("id"), l.id("certId"), l.text("displayName")};
  });
  return res;
}

}  // namespace

Result<std::vector<uint8_t>> encode(const Contents& contents) {
  std::vector<uint8_t> area;
  BlobWriter blobs(area);
  std::string text;
  try {
    text = manifest(contents, blobs).dump(-1, ' ', false, ojson::error_handler_t::strict);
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
  Contents c;
  c.created_at = r.text("createdAt");
  c.app_version = r.text("appVersion");
  c.types = r.list<TypeRow>("types", read_type);
  c.certs = r.list<CertRow>("certs", [&](Reader& cr) { return read_cert(cr, blobs); });
  c.resumes = r.list<ResumeRow>("resumes", read_resume);
  c.settings = r.list<SettingRow>("settings", [](Reader& s) {
    return SettingRow{s.text("key"), s.text("value")};
  });
  c.unreadable_images = r.optional_count("unreadableImages");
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
    }
  }
  return c;
}

}  // namespace backup::payload
