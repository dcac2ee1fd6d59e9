#pragma once
// Extraction of a command's arguments by kind, in table order; the first bad key wins.
// The kinds and their rules are json_read's; this names the record kinds the commands take.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/json_read.hpp"
#include "models/record_form.hpp"
#include "models/records.hpp"
#include "util/secret_text.hpp"

namespace app {

using json_read::boolean;
using json_read::bytes;
using json_read::i32;
using json_read::optional_boolean;
using json_read::optional_bytes;
using json_read::optional_i32;
using json_read::optional_text;
using json_read::optional_texts;
using json_read::text;

// The record kinds.
json_read::Kind<std::vector<CertFieldDef>> field_defs(const char* key);
json_read::Kind<std::vector<CertFieldValue>> values(const char* key);
json_read::Kind<AppSettings> settings(const char* key);
json_read::Kind<std::vector<ImagePoint>> corners(const char* key);
// Absent or null: none.
json_read::OptionalKind<std::vector<CopyRedaction>> redactions(const char* key);
// Absent or null: the size the document's type prints at.
json_read::OptionalKind<CopySize> copy_size(const char* key);
// Absent or null: none. Runs of characters of recognised lines.
json_read::OptionalKind<std::vector<LineSpan>> line_spans(const char* key);
json_read::Kind<ResumeHeader> resume_header(const char* key);
json_read::Kind<ResumeStyle> resume_style(const char* key);
json_read::Kind<ResumeEntry> resume_entry(const char* key);
json_read::Kind<ImageCrop> image_crop(const char* key);
// A text wiped from memory once the command is done with it (passwords).
json_read::Kind<util::SecretText> secret(const char* key);

class ArgReader : public json_read::ObjectReader {
 public:
  ArgReader(std::string_view command, const nlohmann::json& args) : ObjectReader(args, command) {}

  // Shorthands for reading one kind by key.
  std::string text(const char* key) { return get(app::text(key)); }
  std::optional<std::string> optional_text(const char* key) { return get(app::optional_text(key)); }
  std::optional<std::vector<uint8_t>> optional_bytes(const char* key) {
    return get(app::optional_bytes(key));
  }
  std::vector<CertFieldDef> field_defs(const char* key) { return get(app::field_defs(key)); }
  std::vector<CertFieldValue> field_values(const char* key) { return get(app::values(key)); }
  AppSettings settings(const char* key) { return get(app::settings(key)); }
};

}  // namespace app

// A wiped text travels as text.
template <>
struct record_form::KindName<util::SecretText> {
  static constexpr const char* name = "text";
};
