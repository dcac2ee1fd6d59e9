#pragma once
// The data key: PBKDF2-HMAC-SHA256 over the signed-in account id (or the fallback pass phrase)
// and the database's salt. Derived anew for every call; never cached or stored.
#include <cstdint>
#include <vector>

#include "db/connection.hpp"
#include "util/result.hpp"
#include "util/secret_bytes.hpp"

namespace crypto::key_mgr {
// Runs under the caller's lock, held through the derivation so that the key matches the user
// and salt read under it. Makes and stores the salt on first use.
// The key is held in a wiping byte type: its memory is overwritten when the caller drops it.
Result<util::SecretBytes> get_encryption_key(db::Connection& conn);
}  // namespace crypto::key_mgr
