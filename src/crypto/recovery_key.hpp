#pragma once
// The recovery key: 128 random bits written for people to copy by hand. Base32 in the alphabet
// without look-alikes (digits and capitals less I, L, O and U), 26 characters, then 2 check
// characters, shown in groups of four: "7K3M-Q9XD-…". Reading forgives case, spaces, dashes and
// the look-alikes (O as 0, I and L as 1), and a mistyped key is told apart from a wrong one by
// its check before any key derivation runs.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/secret_bytes.hpp"
#include "util/secret_text.hpp"

namespace crypto::recovery_key {

inline constexpr size_t kBytes = 16;

// A fresh key: its bytes (what the wrapping key is made from) and its text.
struct Fresh {
  util::SecretBytes bytes;
  util::SecretText text;
};
Fresh make();

// The text for `bytes` (kBytes long).
util::SecretText format(std::span<const uint8_t> bytes);
// The bytes of a typed key; none when it is not a well-formed key.
std::optional<util::SecretBytes> parse(std::string_view typed);

}  // namespace crypto::recovery_key
