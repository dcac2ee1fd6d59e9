#pragma once
// The desktop keyring as the app lock uses it: one secret per data folder, found by the folder's
// vault id. Declared here and implemented by the platform (src/shell/platform/keyring_secret.*,
// over the Secret Service); the window and zennickctl hand one to the dispatcher's context.
#include <optional>
#include <span>
#include <string>

#include "util/result.hpp"
#include "util/secret_bytes.hpp"

namespace services {

class Keyring {
 public:
  virtual ~Keyring() = default;
  // Whether a Secret Service answers, asked within a bounded time.
  virtual bool available() = 0;
  // Stores (or replaces) the secret for `vault_id`.
  virtual Status<> store(const std::string& vault_id, std::span<const uint8_t> secret) = 0;
  // The secret stored for `vault_id`; none when there is none.
  virtual Result<std::optional<util::SecretBytes>> find(const std::string& vault_id) = 0;
  // Removes the secret for `vault_id`; succeeds when there is none.
  virtual Status<> remove(const std::string& vault_id) = 0;
};

}  // namespace services
