#pragma once
// What the app lock keeps in memory while the vault is unlocked, attached to the open database
// and reached only under its lock: the data key's salt, and the key last derived from it with
// the passphrase material it was derived for (deriving costs 600000 PBKDF2 rounds, so it is done
// once per unlock rather than once per command). Everything is wiped on lock.
#include <optional>

#include "db/connection.hpp"
#include "util/secret_bytes.hpp"
#include "util/secret_text.hpp"

namespace services::vault_session {

struct Session : db::Database::Attachment {
  std::optional<util::SecretBytes> salt;  // present while unlocked
  std::optional<util::SecretBytes> key;
  util::SecretText key_material;  // what `key` was derived for besides the salt

  void forget() {
    salt.reset();
    key.reset();
    key_material = util::SecretText();
  }
};

// The session of the database `guard` locks, made empty (locked) on first use.
inline Session& of(db::Database::Guard& guard) {
  auto& slot = guard.attachment();
  if (!slot) slot = std::make_unique<Session>();
  return static_cast<Session&>(*slot);
}

}  // namespace services::vault_session
