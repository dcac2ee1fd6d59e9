#pragma once
// The account and session: who is signed in, signing in and out, and the data key that follows
// from them. The one owner of the key: every other service asks here for it, once per command.
#include <optional>
#include <string>

#include "db/connection.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"
#include "util/secret_bytes.hpp"

namespace services::account {

// The data key for this command, derived under the database lock (which the caller must not
// hold). Encryption error when it cannot be derived; "locked" while the app lock is on and the
// vault locked.
CommandResult<util::SecretBytes> data_key(db::Database& db);
// The same under the caller's lock.
CommandResult<util::SecretBytes> data_key(db::Database::Guard& guard);

// How values are stored: under `key`, only those flagged encrypted while the app lock is off,
// every non-empty value and the notes (`everything`) while it is on.
struct Sealing {
  util::SecretBytes key;
  bool everything = false;
};
CommandResult<Sealing> sealing(db::Database& db);

// The key that seals what the app lock adds (values not flagged, notes): none while the lock is
// off, so no key is derived then; "locked" while the vault is locked.
CommandResult<std::optional<util::SecretBytes>> lock_key(db::Database& db);

// The signed-in user, or none.
CommandResult<std::optional<UserInfo>> local_user(db::Database& db);

// Asks the account service at `base_url` to send a code to `phone`.
CommandResult<Unit> request_code(const std::string& base_url, const std::string& phone);

// Verifies the code with the account service, then stores the user and its token sealed under
// the key that now derives from the user's id. Separate statements, no transaction: a failure
// after the row is stored leaves the user signed in with an empty token. The database lock is
// never held across the network call.
CommandResult<UserInfo> sign_in(db::Database& db, const std::string& base_url,
                                const std::string& phone, const std::string& code);

// Forgets the user, leaving no copy of the account id in the log.
CommandResult<Unit> sign_out(db::Database& db);

}  // namespace services::account
