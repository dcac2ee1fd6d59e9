#include "models/json_forms.hpp"

#include <cmath>
#include <string>

#include "models/json_read.hpp"

using nlohmann::json;

using json_read::boolean;
using json_read::i32;
using json_read::optional_text;
using json_read::optional_texts;
using json_read::text;

Result<CertFieldDef> cert_field_def_from_json(const json& j) {
  json_read::ObjectReader r(j);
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
  if (!std::isfinite(d) || d < 0 || d > 1) {
    return Error{std::string("invalid value for `") + key + "`: expected 0 to 1"};
  }
  return d;
}

}  // namespace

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
  auto checked = r.finish(Unit{});
  if (!checked) return checked.error();
  for (auto [key, out] :
       {std::pair{"x", &box.x}, {"y", &box.y}, {"width", &box.width}, {"height", &box.height}}) {
    auto v = fraction(j, key);
    if (!v) return v.error();
    *out = v.value();
  }
  if (box.x + box.width > 1.000001 || box.y + box.height > 1.000001) {
    return Error{"invalid value: the box reaches outside the picture"};
  }
  return box;
}

Result<AppSettings> app_settings_from_json(const json& j) {
  json_read::ObjectReader r(j);
  AppSettings s{r.get(text("theme")), r.get(text("language")), r.get(boolean("masterPasswordSet"))};
  return r.finish(std::move(s));
}
