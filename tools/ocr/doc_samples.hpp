#pragma once
// Made-up document contents for the preset certificate types: a title plus labelled lines
// whose labels are the types' field names, with values in the forms real documents use.
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace docgen {

struct DocSample {
  std::string type_name;                                    // name of the preset type
  std::string title;                                        // printed heading; holds no field name
  std::vector<std::pair<std::string, std::string>> fields;  // label, value in print order
  bool has_photo = false;
};

using Rng = std::mt19937_64;

// Uniform in [lo, hi], the same on every platform for one seed.
int64_t pick(Rng& rng, int64_t lo, int64_t hi);

// A sample of preset type `type_index` (0 to 4).
DocSample make_sample(Rng& rng, int type_index);
inline constexpr int kPresetTypeCount = 5;

}  // namespace docgen
