/*
 * Turns JSON values from a caller into model records, or into an Error that says what is wrong.
 * Most functions read their fields through an ObjectReader: get() hands back a plain value at
 * once, and finish() tells whether the reads succeeded, so rules about ranges and allowed values
 * are checked after it. Fractions, corner points and millimetre sizes are read from the JSON
 * directly, because they need number checks of their own. Each function either returns a complete
 * record or an error, never a partly filled record.
 */
#include "models/json_forms.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "models/json_read.hpp"

using nlohmann::json;

using json_read::boolean;
using json_read::i32;
using json_read::Kind;
using json_read::optional_text;
using json_read::optional_texts;
using json_read::text;

Result<CertFieldDef> cert_field_def_from_json(const json& j) {
  json_read::ObjectReader r(j);
  // The values are placed by position, so their order must follow the members of CertFieldDef; the
  // empty braces hold the place of aliases, filled in below.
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
  if (!v.is_number())
    return Error{std::string("invalid type for `") + key + "`: expected a number"};
  const double d = v.get<double>();
  // NaN is neither below 0 nor above 1, so the comparisons alone would let it through.
  if (!std::isfinite(d) || d < 0 || d > 1) {
    return Error{std::string("invalid value for `") + key + "`: expected 0 to 1"};
  }
  return d;
}

}  // namespace

// Checks only the number of points and the range of each coordinate, not the shape they form.
// Errors count points from 0, so the last one is "point 3".
Result<std::vector<ImagePoint>> image_corners_from_json(const json& j) {
  if (!j.is_array() || j.size() != 4) return Error{"expected an array of 4 points"};
  std::vector<ImagePoint> c(4);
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
  // Only imageId went through the reader; the four numbers follow with fraction(), which also
  // reports a missing one.
  auto checked = r.finish(Unit{});
  if (!checked) return checked.error();
  for (auto [key, out] :
       {std::pair{"x", &box.x}, {"y", &box.y}, {"width", &box.width}, {"height", &box.height}}) {
    auto v = fraction(j, key);
    if (!v) return v.error();
    *out = v.value();
  }
  // The small tolerance absorbs rounding in the caller's fractions: x 0.6 with width 0.4000005
  // passes, while width 0.41 reaches 1.01 and is refused.
  if (box.x + box.width > 1.000001 || box.y + box.height > 1.000001) {
    return Error{"invalid value: the box reaches outside the picture"};
  }
  return box;
}

Result<CopySize> copy_size_from_json(const json& j) {
  json_read::ObjectReader r(j);
  CopySize size;
  size.preset = r.get(text("preset", 16));
  auto checked = r.finish(Unit{});
  if (!checked) return checked.error();
  static constexpr const char* kPresets[] = {"card", "passport", "a5", "fit", "custom"};
  if (std::find(std::begin(kPresets), std::end(kPresets), size.preset) == std::end(kPresets)) {
    return Error{"invalid value for `preset`: expected card, passport, a5, fit or custom"};
  }
  const bool custom = size.preset == "custom";
  for (auto [key, out] : {std::pair{"widthMm", &size.width_mm}, {"heightMm", &size.height_mm}}) {
    // An explicit null counts as not given, so a caller may send both keys as null with a named
    // preset. A real value there is refused rather than silently ignored.
    const bool given = j.contains(key) && !j.at(key).is_null();
    if (!custom) {
      if (given) return Error{std::string("invalid value for `") + key + "`: custom sizes only"};
      continue;
    }
    if (!given) return Error{std::string("missing field `") + key + "`"};
    const json& v = j.at(key);
    if (!v.is_number()) {
      return Error{std::string("invalid type for `") + key + "`: expected a number"};
    }
    const double mm = v.get<double>();
    // Either side may be the long one, so each is allowed up to the long limit here and the
    // shorter is tested after the loop.
    if (!std::isfinite(mm) || mm < kCopyMinSideMm || mm > kCopyMaxLongSideMm) {
      return Error{std::string("invalid value for `") + key + "`: expected " +
                   std::to_string(static_cast<int>(kCopyMinSideMm)) + " to " +
                   std::to_string(static_cast<int>(kCopyMaxLongSideMm)) + " mm"};
    }
    *out = mm;
  }
  // Taking the smaller side treats upright and sideways sizes alike. Testing custom first also
  // guards the dereferences: only then has the loop filled both optionals.
  if (custom && std::min(*size.width_mm, *size.height_mm) > kCopyMaxShortSideMm) {
    return Error{"invalid value: the size does not fit the printable area of A4"};
  }
  return size;
}

Result<LineSpan> line_span_from_json(const json& j) {
  json_read::ObjectReader r(j);
  LineSpan span{r.get(i32("line")), r.get(i32("start")), r.get(i32("length"))};
  auto checked = r.finish(span);
  if (!checked) return checked;
  // Only lower bounds can be checked, since the text the span points into is not part of the JSON.
  // finish() was given a copy, so span is still whole here.
  if (span.line < 0 || span.start < 0 || span.length < 1) {
    return Error{"invalid value: a line span needs line and start from 0 and a length from 1"};
  }
  return span;
}

Result<AppSettings> app_settings_from_json(const json& j) {
  json_read::ObjectReader r(j);
  AppSettings s{r.get(text("theme")), r.get(text("language")), r.get(boolean("masterPasswordSet"))};
  return r.finish(std::move(s));
}

namespace {

// Résumé parts are short; these bounds sit far above any real one.
constexpr std::size_t kResumeLineBytes = 4096;
constexpr std::size_t kResumeLinks = 32;
constexpr std::size_t kResumeBullets = 200;

// Shorthand for a résumé text with the common length bound, so that no field is read without it by
// oversight.
Kind<std::string> line(const char* key) {
  return text(key, kResumeLineBytes);
}

// Accepts an empty text (no month given) or YYYY-MM. The length is checked first, which keeps
// every index below in range; index 4 is the hyphen and is left out of the digit loop. "2024-07"
// gives 0 * 10 + 7 = 7 and passes, "2024-13" gives 13 and fails.
bool is_month(const std::string& m) {
  if (m.empty()) return true;
  if (m.size() != 7 || m[4] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6}) {
    if (m[i] < '0' || m[i] > '9') return false;
  }
  const int month = (m[5] - '0') * 10 + (m[6] - '0');
  return month >= 1 && month <= 12;
}

Result<ResumeLink> resume_link_from_json(const json& j) {
  json_read::ObjectReader r(j);
  ResumeLink link{r.get(line("label")), r.get(line("url"))};
  return r.finish(std::move(link));
}

}  // namespace

Result<ResumeHeader> resume_header_from_json(const json& j) {
  json_read::ObjectReader r(j);
  ResumeHeader h;
  h.name = r.get(line("name"));
  h.target_role = r.get(line("targetRole"));
  h.phone = r.get(line("phone"));
  h.email = r.get(line("email"));
  h.city = r.get(line("city"));
  h.links = r.get(json_read::records<ResumeLink>("links", resume_link_from_json, kResumeLinks));
  // Read and dropped: nothing in the header is filled from it.
  r.get(json_read::optional_boolean("hasPhoto"));
  return r.finish(std::move(h));
}

Result<ResumeStyle> resume_style_from_json(const json& j) {
  json_read::ObjectReader r(j);
  ResumeStyle s{r.get(line("templateId")), r.get(line("accent")), r.get(i32("fontSize")),
                r.get(boolean("onePage"))};
  auto read = r.finish(std::move(s));
  if (!read) return read;
  // s has been moved from, so the checks look at the record inside read.
  const ResumeStyle& style = read.value();
  if (style.template_id != "clean" && style.template_id != "sidebar" &&
      style.template_id != "classic") {
    return Error{"invalid value for `templateId`: expected clean, sidebar or classic"};
  }
  const bool hex_colour = style.accent.size() == 7 && style.accent[0] == '#' &&
                          std::all_of(style.accent.begin() + 1, style.accent.end(), [](char c) {
                            // isxdigit is undefined for negative values, which a plain char can
                            // have for non-ASCII bytes. Both letter cases pass, so "#1A2b3C" is
                            // accepted; "#abc" fails on its length.
                            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                          });
  if (!hex_colour) return Error{"invalid value for `accent`: expected #rrggbb"};
  if (style.font_size < 9 || style.font_size > 13) {
    return Error{"invalid value for `fontSize`: expected 9 to 13"};
  }
  return read;
}

Result<ResumeEntry> resume_entry_from_json(const json& j) {
  json_read::ObjectReader r(j);
  ResumeEntry e;
  e.id = r.get(json_read::optional_text("id", kResumeLineBytes)).value_or("");
  e.start = r.get(line("start"));
  e.end = r.get(line("end"));
  e.current = r.get(boolean("current"));
  e.organisation = r.get(line("organisation"));
  e.role = r.get(line("role"));
  e.location = r.get(line("location"));
  auto bullets = r.get(json_read::optional_texts("bullets", kResumeBullets));
  // The list may come back without a value and then counts as empty, but the key itself must be
  // present. This return precedes finish(), so a missing list is reported before any other fault
  // in the entry.
  if (!j.is_object() || !j.contains("bullets")) {
    return Error{"missing field `bullets`"};
  }
  e.bullets = std::move(bullets).value_or(std::vector<std::string>{});
  auto read = r.finish(std::move(e));
  if (!read) return read;
  // Checked in the finished record, because e was moved into it. Each month is judged alone; start
  // and end are not compared.
  for (auto [key, month] : {std::pair{"start", &read.value().start}, {"end", &read.value().end}}) {
    if (!is_month(*month)) {
      return Error{std::string("invalid value for `") + key + "`: expected YYYY-MM or empty"};
    }
  }
  return read;
}

Result<ImageCrop> image_crop_from_json(const json& j) {
  json_read::ObjectReader r(j);
  ImageCrop b{r.get(i32("x")), r.get(i32("y")), r.get(i32("width")), r.get(i32("height"))};
  auto read = r.finish(b);
  if (!read) return read;
  // The picture's size is not known here, so only a negative origin and an empty box can be
  // refused.
  if (b.x < 0 || b.y < 0 || b.width <= 0 || b.height <= 0) {
    return Error{"invalid value: the crop must lie in the picture and not be empty"};
  }
  return read;
}
