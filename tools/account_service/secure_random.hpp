#pragma once
// Secrets of the stand-in account service, drawn from OpenSSL's CSPRNG (seeded by the OS).
#include <optional>
#include <string>

namespace account_service {
// Six decimal digits, uniformly distributed (rejection sampling, no modulo bias); none when the
// random source fails.
std::optional<std::string> six_digit_code();
// 32 random bytes in unpadded Base64url (43 characters); none when the random source fails.
std::optional<std::string> new_token();
}  // namespace account_service
