#include "models/json_forms.hpp"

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

Result<AppSettings> app_settings_from_json(const json& j) {
  json_read::ObjectReader r(j);
  AppSettings s{r.get(text("theme")), r.get(text("language")), r.get(boolean("masterPasswordSet"))};
  return r.finish(std::move(s));
}
