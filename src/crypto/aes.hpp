#pragma once
// The field cipher: AES-256-GCM, stored as Base64 of nonce || ciphertext || tag.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace crypto::aes {
// Field values: text in, Base64 text out.
Result<std::string> encrypt(std::string_view plain_text, std::span<const uint8_t> key);
Result<std::string> decrypt(std::string_view stored_text, std::span<const uint8_t> key);

// Any bytes (image files): nonce || ciphertext || tag, unencoded. `associated` is authenticated
// but not stored; opening needs the same bytes, so a sealed file only opens under the name it
// was sealed for.
Result<std::vector<uint8_t>> seal(std::span<const uint8_t> plain, std::span<const uint8_t> key,
                                  std::span<const uint8_t> associated = {});
Result<std::vector<uint8_t>> open(std::span<const uint8_t> sealed, std::span<const uint8_t> key,
                                  std::span<const uint8_t> associated = {});

// Opens many field values under one key, as decrypt does: the key schedule is made once instead
// of per value (it costs about as much as opening a short value), and the buffers are reused
// and wiped at the end.
class FieldOpener {
 public:
  explicit FieldOpener(std::span<const uint8_t> key);
  ~FieldOpener();
  FieldOpener(const FieldOpener&) = delete;
  FieldOpener& operator=(const FieldOpener&) = delete;

  Result<std::string> decrypt(std::string_view stored_text);
  // Replaces a stored value by its opened text; on any error the value is left as it was.
  Result<Unit> open_in_place(std::string& value);

 private:
  Result<size_t> open_to_buffer(std::string_view stored_text);
  struct State;
  std::unique_ptr<State> state_;
};
}  // namespace crypto::aes
