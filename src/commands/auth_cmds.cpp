#include "commands/auth_cmds.hpp"

#include <openssl/crypto.h>

#include "auth/vostrel.hpp"
#include "crypto/aes.hpp"
#include "crypto/key_mgr.hpp"
#include "db/user_repo.hpp"

namespace commands::auth_cmds {
namespace {

// Overwrites a secret's bytes before its memory is released.
struct Wipe {
  std::string& secret;
  ~Wipe() { OPENSSL_cleanse(secret.data(), secret.size()); }
};

}  // namespace

CommandResult<std::optional<UserInfo>> get_local_user(db::Database& db) {
  auto user = db::user_repo::get_user(db);
  if (!user) return AppError::from(ErrorKind::Storage, user.error());
  return std::move(user).value();
}

namespace {

// A failed call to the account service, by why it failed.
AppError call_error(const auth::vostrel::CallError& e) {
  using auth::vostrel::Failure;
  switch (e.failure) {
    case Failure::Offline: return {ErrorKind::Offline, e.text};
    case Failure::Unreachable: return {ErrorKind::Unreachable, e.text};
    case Failure::Timeout: return {ErrorKind::Timeout, e.text};
    case Failure::Certificate: return {ErrorKind::Certificate, e.text};
    case Failure::Answer: break;
  }
  return {ErrorKind::Auth, e.text};
}

}  // namespace

CommandResult<Unit> request_code(const std::string& base_url, const std::string& phone) {
  auto sent = auth::vostrel::request_code(base_url, phone);
  if (!sent) return call_error(sent.error());
  return Unit{};
}

// Separate statements, no transaction: a failure after the row is stored leaves the user
// signed in with an empty token. The database lock is never held across the network call.
CommandResult<UserInfo> login(db::Database& db, const std::string& base_url,
                              const std::string& phone, const std::string& code) {
  auto verified = auth::vostrel::verify_code(base_url, phone, code);
  if (!verified) return call_error(verified.error());
  auth::vostrel::SignIn sign_in = std::move(verified).value();
  Wipe wipe_token{sign_in.token};

  // The service supplies no nickname: the typed phone number stands in for it.
  UserInfo user{sign_in.user_id, phone, phone};
  if (auto s = db::user_repo::save_user(db, user); !s) {
    return AppError::from(ErrorKind::Storage, s.error());
  }
  // The key now derives from the id just stored.
  auto key = crypto::key_mgr::get_encryption_key(db);
  if (!key) return AppError::from(ErrorKind::Encryption, key.error());
  auto stored = crypto::aes::encrypt(sign_in.token, key.value());
  OPENSSL_cleanse(key.value().data(), key.value().size());
  if (!stored) return AppError::from(ErrorKind::Encryption, stored.error());
  if (auto s = db::user_repo::save_token(db, stored.value()); !s) {
    return AppError::from(ErrorKind::Storage, s.error());
  }
  return user;
}

CommandResult<Unit> logout(db::Database& db) {
  if (auto s = db::user_repo::clear_user(db); !s) {
    return AppError::from(ErrorKind::Storage, s.error());
  }
  return Unit{};
}

}  // namespace commands::auth_cmds
