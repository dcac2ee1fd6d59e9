/*
 * Signs the user in and out through the account service and supplies the key that encrypts local
 * data. With the lock off the key comes straight from the key manager; with it on, it is derived
 * from the salt held in the vault session and cached there. Connection and session are both
 * reached through the database guard, so functions that already hold one use the overload taking
 * it. Signing in talks to the service before locking, then stores the user, and only then obtains
 * the key that encrypts the token.
 */
#include "services/account.hpp"

#include <openssl/crypto.h>

#include "auth/vostrel.hpp"
#include "crypto/aes.hpp"
#include "crypto/key_mgr.hpp"
#include "db/user_repo.hpp"
#include "services/vault_session.hpp"

namespace services::account {
namespace {

// Overwrites a secret's bytes before its memory is released.
struct Wipe {
  // A reference, so the string must outlive this object: declare the Wipe after it.
  std::string& secret;
  ~Wipe() { OPENSSL_cleanse(secret.data(), secret.size()); }
};

// A failed call to the account service, by why it failed.
AppError call_error(const auth::vostrel::CallError& e) {
  using auth::vostrel::Failure;
  switch (e.failure) {
    case Failure::Offline: return {ErrorKind::Offline, e.text};
    case Failure::Unreachable: return {ErrorKind::Unreachable, e.text};
    case Failure::Timeout: return {ErrorKind::Timeout, e.text};
    case Failure::Certificate: return {ErrorKind::Certificate, e.text};
    // Leaves the switch to become an Auth error: the service was reached, but its answer was no
    // success.
    case Failure::Answer: break;
  }
  return {ErrorKind::Auth, e.text};
}

}  // namespace

CommandResult<util::SecretBytes> data_key(db::Database::Guard& guard) {
  db::Connection& conn = guard.conn();
  ZN_TRY_ASSIGN(const bool lock_on, ErrorKind::Storage, crypto::key_mgr::lock_is_on(conn));
  if (!lock_on) {
    ZN_TRY_ASSIGN(auto key, ErrorKind::Encryption, crypto::key_mgr::get_encryption_key(conn));
    return key;
  }
  vault_session::Session& session = vault_session::of(guard);
  // Without the salt the key cannot be derived, so this is reported as locked even if a key is
  // still cached.
  if (!session.salt) return AppError::locked();
  ZN_TRY_ASSIGN(auto material, ErrorKind::Encryption, crypto::key_mgr::passphrase_material(conn));
  // The material is read on each call and compared with what the cached key was made from, so a
  // change in it forces a new derivation instead of returning a stale key.
  if (!session.key || session.key_material.view() != material.view()) {
    ZN_TRY_ASSIGN(session.key, ErrorKind::Encryption,
                  crypto::key_mgr::key_from_salt(conn, *session.salt));
    // Recorded only after the derivation succeeded, so that a failed one is tried again on the
    // next call.
    session.key_material = std::move(material);
  }
  return *session.key;
}

CommandResult<util::SecretBytes> data_key(db::Database& db) {
  auto guard = db.lock();
  return data_key(guard);
}

// The lock state and the key are read under one guard, so the flag describes the key it is
// returned with.
CommandResult<Sealing> sealing(db::Database& db) {
  auto guard = db.lock();
  ZN_TRY_ASSIGN(const bool lock_on, ErrorKind::Storage, crypto::key_mgr::lock_is_on(guard.conn()));
  ZN_TRY_ASSIGN(auto key, ErrorKind::Encryption, data_key(guard));
  return Sealing{std::move(key), lock_on};
}

CommandResult<std::optional<util::SecretBytes>> lock_key(db::Database& db) {
  auto guard = db.lock();
  ZN_TRY_ASSIGN(const bool lock_on, ErrorKind::Storage, crypto::key_mgr::lock_is_on(guard.conn()));
  // No lock is a success with an empty optional, distinct from the error that a locked session
  // gives.
  if (!lock_on) return std::optional<util::SecretBytes>();
  ZN_TRY_ASSIGN(auto key, ErrorKind::Encryption, data_key(guard));
  return std::optional<util::SecretBytes>(std::move(key));
}

CommandResult<std::optional<UserInfo>> local_user(db::Database& db) {
  auto guard = db.lock();
  ZN_TRY_ASSIGN(auto user, ErrorKind::Storage, db::user_repo::get_user(guard.conn()));
  return user;
}

CommandResult<Unit> request_code(const std::string& base_url, const std::string& phone) {
  auto sent = auth::vostrel::request_code(base_url, phone);
  if (!sent) return call_error(sent.error());
  return Unit{};
}

CommandResult<UserInfo> sign_in(db::Database& db, const std::string& base_url,
                                const std::string& phone, const std::string& code) {
  auto verified = auth::vostrel::verify_code(base_url, phone, code);
  if (!verified) return call_error(verified.error());
  auth::vostrel::SignIn signed_in = std::move(verified).value();
  // Destroyed before `signed_in`, so the token is wiped on each return below, failures included.
  Wipe wipe_token{signed_in.token};

  // The service supplies no nickname: the typed phone number stands in for it.
  UserInfo user{signed_in.user_id, phone, phone};
  {
    // Released at the end of this block, because data_key(db) below takes the lock itself.
    auto guard = db.lock();
    ZN_TRY(ErrorKind::Storage, db::user_repo::save_user(guard.conn(), user));
  }
  // The key now derives from the id just stored.
  ZN_TRY_ASSIGN(auto key, ErrorKind::Encryption, data_key(db));
  ZN_TRY_ASSIGN(auto stored, ErrorKind::Encryption, crypto::aes::encrypt(signed_in.token, key));
  auto guard = db.lock();
  ZN_TRY(ErrorKind::Storage, db::user_repo::save_token(guard.conn(), stored));
  return user;
}

CommandResult<Unit> sign_out(db::Database& db) {
  auto guard = db.lock();
  ZN_TRY(ErrorKind::Storage, db::user_repo::clear_user(guard.conn()));
  return Unit{};
}

}  // namespace services::account
