// Field matching on any text against any field names: every match is a non-empty value that
// ends a trimmed line right after the first occurrence of the winning field's name, with no
// leading colon or white space; every other non-blank line is reported trimmed; nothing is
// reported twice. Names reach the matcher from the database, where they were written from JSON
// and so are UTF-8; names of raw bytes (a file edited by hand) must not crash it either, but
// only that is checked for them.
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "models/json_forms.hpp"
#include "ocr/field_matching.hpp"
#include "ocr/text_lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  // Up to eight field names, each ended by a NUL byte; the rest is the recognised text.
  std::vector<CertFieldDef> fields;
  const uint8_t head = in.byte();
  const bool raw_names = head & 0x80;
  const uint8_t count = (head & 0x7F) % 9;
  for (uint8_t i = 0; i < count && !in.empty(); ++i) {
    CertFieldDef f;
    f.id = "f" + std::to_string(i);
    f.field_name = std::string(in.until('\0'));
    if (!raw_names) f.field_name = ocr::to_valid_utf8(f.field_name);
    f.sort_order = i;
    fields.push_back(std::move(f));
  }
  const std::string_view text = in.rest();
  const FieldMatchResult r = ocr::match_fields(fields, text);
  if (raw_names) return 0;

  const std::string valid = ocr::to_valid_utf8(text);
  size_t non_blank = 0;
  for (std::string_view line : ocr::split_lines(valid)) {
    non_blank += !ocr::trim_unicode_space(line).empty();
  }
  FUZZ_CHECK(r.matches.size() + r.unmatched_text.size() == non_blank);

  for (const FieldMatch& m : r.matches) {
    FUZZ_CHECK(!m.matched_text.empty());
    FUZZ_CHECK(m.confidence == ocr::kMatchConfidence);
    FUZZ_CHECK(fuzz::is_valid_utf8(m.matched_text), m.matched_text);
    size_t len = 0;
    const char32_t first = ocr::decode_at(m.matched_text, 0, len);
    FUZZ_CHECK(first != U':' && first != U'\uFF1A' && !ocr::is_unicode_space(first),
               m.matched_text);
    FUZZ_CHECK(ocr::trim_unicode_space(m.matched_text) == m.matched_text, m.matched_text);
    bool known_field = false;
    for (const auto& f : fields)
      known_field = known_field || (f.id == m.field_id && f.field_name == m.field_name);
    FUZZ_CHECK(known_field, m.field_id);
  }
  for (const std::string& u : r.unmatched_text) {
    FUZZ_CHECK(!u.empty() && ocr::trim_unicode_space(u) == u, u);
    FUZZ_CHECK(u.find('\n') == std::string::npos, u);
  }
  try {
    (void)to_json(r).dump();
  } catch (const std::exception& e) {
    fuzz::fail("FieldMatchResult cannot be written as JSON", e.what());
  }
  return 0;
}
