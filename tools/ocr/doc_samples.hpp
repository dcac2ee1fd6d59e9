#pragma once
// Made-up document contents for the preset certificate types: a title plus labelled lines with
// values in the forms real documents use. Most labels are the types' field names; where real
// documents print another label (an identity card's "公民身份号码" for 身份证号), that is printed.
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace docgen {

struct DocField {
  // A field printed under its own name.
  DocField(std::string name, std::string text)
      : field(name), label(std::move(name)), value(std::move(text)) {}
  DocField(std::string field_name, std::string printed, std::string text)
      : field(std::move(field_name)), label(std::move(printed)), value(std::move(text)) {}
  std::string field;  // the type's field the value belongs to
  std::string label;  // what the document prints before the value
  std::string value;
};

struct DocSample {
  std::string type_name;         // name of the preset type
  std::string title;             // printed heading; holds no field name
  std::vector<DocField> fields;  // in print order
  bool has_photo = false;
};

using Rng = std::mt19937_64;

// Uniform in [lo, hi], the same on every platform for one seed.
int64_t pick(Rng& rng, int64_t lo, int64_t hi);

// A sample of kind `kind` (0 to kSampleKindCount - 1): the five preset types, then the back of
// an identity card.
DocSample make_sample(Rng& rng, int kind);
inline constexpr int kSampleKindCount = 6;

}  // namespace docgen
