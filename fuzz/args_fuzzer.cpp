// Argument extraction of the command table, by reader kind, on any JSON the page could send:
// every reader either yields a value that writes back to the JSON it came from, or fails with
// a text that names the key and the command. Runs no command body, so the key-deriving
// certificate commands' readers (field values) are covered here at full speed.
#include <nlohmann/json.hpp>

#include "app/args.hpp"
#include "fuzz_check.hpp"
#include "models/json_forms.hpp"
#include "util/strict_json.hpp"

namespace {

using nlohmann::json;

constexpr const char* kKeys[] = {"id",     "name",        "typeId",    "keyword",    "notes",
                                 "values", "fields",      "imagePath", "imageBytes", "ocrText",
                                 "title",  "templateId",  "blockId",   "content",    "resumeId",
                                 "certId", "htmlContent", "phone",     "code",       "settings"};

// What a successful read must equal: the input member, minus members the record ignores.
json members_of(const json& item, std::initializer_list<const char*> keys) {
  json out = json::object();
  for (const char* k : keys) {
    if (item.contains(k) && !item.at(k).is_null()) out[k] = item.at(k);
  }
  return out;
}

// The record as written back, null members dropped (an absent optional member reads as null).
json plain(const ojson& j) {
  json out = json::parse(j.dump());
  for (auto it = out.begin(); it != out.end();) {
    it = it->is_null() ? out.erase(it) : std::next(it);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const std::string command(in.until('\n'));
  const uint8_t plan = in.byte();
  auto parsed = util::parse_json_strict(in.rest());
  if (!parsed) return 0;
  const json& args = parsed.value();

  app::ArgReader reader(command, args);
  for (int step = 0; step < 3 && !reader.failed(); ++step) {
    const uint8_t pick = static_cast<uint8_t>(plan >> (step * 2)) ^ static_cast<uint8_t>(step * 7);
    const char* key = kKeys[(pick + step * 5) % std::size(kKeys)];
    const json* given = args.is_object() && args.contains(key) ? &args.at(key) : nullptr;
    switch (pick % 6) {
      case 0: {
        std::string t = reader.text(key);
        if (!reader.failed()) FUZZ_CHECK(given && given->is_string() && *given == t);
        break;
      }
      case 1: {
        auto t = reader.optional_text(key);
        if (!reader.failed()) FUZZ_CHECK(t.has_value() == (given && !given->is_null()));
        break;
      }
      case 2: {
        auto b = reader.optional_bytes(key);
        if (!reader.failed() && b) FUZZ_CHECK(given && json(*b) == *given);
        break;
      }
      case 3: {
        auto defs = reader.field_defs(key);
        if (reader.failed()) break;
        FUZZ_CHECK(given && given->size() == defs.size());
        for (size_t i = 0; i < defs.size(); ++i) {
          FUZZ_CHECK(plain(to_json(defs[i])) ==
                     members_of((*given)[i], {"id", "fieldName", "fieldType", "optionsJson",
                                              "sortOrder", "isEncrypted"}));
        }
        break;
      }
      case 4: {
        auto values = reader.field_values(key);
        if (reader.failed()) break;
        FUZZ_CHECK(given && given->size() == values.size());
        for (size_t i = 0; i < values.size(); ++i) {
          FUZZ_CHECK(plain(to_json(values[i])) ==
                     members_of((*given)[i], {"id", "fieldId", "valueText", "isEncrypted"}));
        }
        break;
      }
      case 5: {
        auto s = reader.settings(key);
        if (!reader.failed()) {
          FUZZ_CHECK(plain(to_json(s)) ==
                     members_of(*given, {"theme", "language", "masterPasswordSet"}));
        }
        break;
      }
    }
  }
  if (reader.failed()) {
    const std::string& e = reader.error();
    FUZZ_CHECK(e.rfind("invalid args", 0) == 0, e);
    FUZZ_CHECK(e.find("`" + command + "`") != std::string::npos, e);
    // The text travels back to the page as JSON.
    FUZZ_CHECK(fuzz::is_valid_utf8(e) || !fuzz::is_valid_utf8(command), e);
  }
  return 0;
}
