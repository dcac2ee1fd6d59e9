#pragma once
// The app lock's keyring over the desktop's Secret Service (libsecret): one item per data
// folder, found by its vault id, in the default collection. Every call is bounded in time: a
// Secret Service that does not answer counts as none.
#include <chrono>
#include <optional>
#include <string>

#include "services/keyring.hpp"

namespace shell {

class SecretServiceKeyring : public services::Keyring {
 public:
  // `app_id` names the data folder's application (the item's "application" attribute).
  explicit SecretServiceKeyring(std::string app_id,
                                std::chrono::milliseconds timeout = std::chrono::seconds(3));

  // Asked once: whether a session bus exists and the Secret Service's name has an owner or can
  // be started on it.
  bool available() override;
  Status<> store(const std::string& vault_id, std::span<const uint8_t> secret) override;
  Result<std::optional<util::SecretBytes>> find(const std::string& vault_id) override;
  Status<> remove(const std::string& vault_id) override;

 private:
  std::string app_id_;
  std::chrono::milliseconds timeout_;
  std::optional<bool> available_;
};

}  // namespace shell
