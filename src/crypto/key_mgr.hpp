#pragma once
// The data key: PBKDF2-HMAC-SHA256 over the signed-in account id (or the fallback pass phrase)
// and the database's salt. Derived anew for every call; never cached or stored.
#include <cstdint>
#include <vector>

#include "db/connection.hpp"
#include "util/result.hpp"

namespace crypto::key_mgr {
// Takes the database lock itself: the caller must not hold it.
Result<std::vector<uint8_t>> get_encryption_key(db::Database& database);
}  // namespace crypto::key_mgr
