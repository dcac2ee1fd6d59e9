/*
 * Keeps the database's salt behind an unlock password by storing it in one settings record,
 * wrapped under the password, under a recovery key and optionally under a key held by the desktop
 * keyring. A typed secret first passes record_for_attempt, which refuses while a delay runs, and
 * is then tried outside the database lock, where a wrong one is counted. Success clears the count
 * and, when unlocking, puts the salt in the vault session. Because the database lock is let go
 * during the slow derivation, methods that rewrite the record read it again before storing.
 * state() takes that lock itself, so callers end their own guard first.
 */
#include "services/app_lock.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "crypto/aes.hpp"
#include "crypto/key_mgr.hpp"
#include "crypto/recovery_key.hpp"
#include "db/cert_field_value_repo.hpp"
#include "db/cert_instance_repo.hpp"
#include "db/settings_repo.hpp"
#include "db/transaction.hpp"
#include "services/account.hpp"
#include "services/data_folder.hpp"
#include "services/vault_session.hpp"
#include "util/ids.hpp"

namespace services::app_lock {
namespace {

namespace wrap = crypto::secret_wrap;
namespace settings = db::settings_repo;
using crypto::key_mgr::kLockSetting;

// Two decimal numbers with a space between, the count and the end of the delay, for instance "6
// 1700000060". The row is absent while no failure is counted.
constexpr std::string_view kFailuresSetting = "app_lock_failures";
constexpr std::string_view kAutoLockSetting = "app_lock_auto_minutes";
constexpr int32_t kDefaultAutoLock = 5;
// 0 stands for never. kDefaultAutoLock has to stay in this list, since auto_lock_minutes falls
// back to it without checking it again.
constexpr std::array<int32_t, 5> kAutoLockChoices = {1, 5, 15, 60, 0};

// Slots, bound into each wrapped copy.
constexpr std::string_view kPasswordSlot = "password";
constexpr std::string_view kRecoverySlot = "recovery";
constexpr std::string_view kKeyringSlot = "keyring";

// Wrong attempts without delay; after that the wait doubles from kFirstDelay up to kMaxDelay.
constexpr int32_t kFreeAttempts = 5;
constexpr int64_t kFirstDelay = 30;
constexpr int64_t kMaxDelay = 3600;

// The stored record: the folder's vault id (names its keyring entry) and the wrapped copies.
struct Record {
  // 1 to 64 bytes, as from_text enforces. A password change keeps it, so a method that let go of
  // the database lock can tell by it whether the lock was turned off or set up anew meanwhile.
  std::string vault_id;
  // The wrapped copies all hold the same salt, so one can be replaced without touching the others
  // or sealing the stored values again.
  wrap::Wrapped password;
  wrap::Wrapped recovery;
  std::optional<wrap::Wrapped> keyring;
};

std::string to_text(const Record& r) {
  nlohmann::json j{{"vault", r.vault_id},
                   {"password", wrap::to_text(r.password)},
                   {"recovery", wrap::to_text(r.recovery)}};
  // An empty keyring copy is left out, and from_text reads the missing member back as empty.
  if (r.keyring) j["keyring"] = wrap::to_text(*r.keyring);
  return j.dump();
}

// The record as stored; bounded before it is parsed (it is a few hundred bytes).
Result<Record> from_text(const std::string& text) {
  const Error damaged{"应用锁记录已损坏"};
  if (text.size() > 8192) return damaged;
  // With exceptions turned off, bad JSON gives a discarded value, which is no object; so broken
  // text and valid JSON of another shape, such as "[]", end in the same error.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return damaged;
  // A member that is missing and one that is not a string look the same to the caller: fatal for
  // the three required members, "no copy" for keyring.
  auto field = [&](const char* key) -> std::optional<std::string> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  Record r;
  auto vault = field("vault");
  auto password = field("password");
  auto recovery = field("recovery");
  if (!vault || !password || !recovery || vault->empty() || vault->size() > 64) return damaged;
  r.vault_id = *vault;
  auto p = wrap::from_text(*password);
  auto q = wrap::from_text(*recovery);
  if (!p || !q) return damaged;
  r.password = std::move(p.value());
  r.recovery = std::move(q.value());
  if (auto k = field("keyring")) {
    auto w = wrap::from_text(*k);
    if (!w) return damaged;
    r.keyring = std::move(w.value());
  }
  return r;
}

// An empty result means the app lock is off. A damaged record is an error instead, so that a
// sealed vault is not taken for one without a lock.
Result<std::optional<Record>> read_record(db::Connection& conn) {
  auto text = settings::read_value(conn, kLockSetting);
  if (!text) return text.error();
  if (!text.value()) return std::optional<Record>();
  auto r = from_text(*text.value());
  if (!r) return r.error();
  return std::optional<Record>(std::move(r.value()));
}

Status<> write_record(db::Connection& conn, const Record& r) {
  return settings::write_value(conn, kLockSetting, to_text(r));
}

// ---- Failed attempts, kept across restarts ----

struct Failures {
  int32_t count = 0;
  int64_t until = 0;  // seconds since the epoch before which no attempt is taken
};

int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A row that is missing, overlong or without a space gives zeros. from_chars leaves its target
// unchanged when it finds no number, so an unreadable part stays 0 as well.
Failures read_failures(db::Connection& conn) {
  Failures f;
  auto text = settings::read_value(conn, kFailuresSetting);
  if (!text || !text.value() || text.value()->size() > 64) return f;
  const std::string& t = *text.value();
  const size_t space = t.find(' ');
  if (space == std::string::npos) return f;
  std::from_chars(t.data(), t.data() + space, f.count);
  std::from_chars(t.data() + space + 1, t.data() + t.size(), f.until);
  // A negative stored count would add to the free attempts.
  f.count = std::max(f.count, 0);
  return f;
}

// Seconds left to wait; a clock turned back never makes it longer than the longest delay.
int64_t wait_left(const Failures& f) {
  // With until at 10000, a clock at 9990 gives 10 and one at 12000 gives 0; one set back to 2000
  // would give 8000 and is held to 3600.
  return std::clamp<int64_t>(f.until - now_seconds(), 0, kMaxDelay);
}

Status<> write_failures(db::Connection& conn, const Failures& f) {
  // Zero failures are stored as no row at all; clear_failures relies on this by passing a default
  // Failures.
  if (f.count == 0) return settings::delete_value(conn, kFailuresSetting);
  return settings::write_value(conn, kFailuresSetting,
                               std::to_string(f.count) + " " + std::to_string(f.until));
}

AppError retry_later(int64_t seconds) {
  return {ErrorKind::RetryLater, "尝试次数过多，请在 " + std::to_string(seconds) + " 秒后重试"};
}

// Counts a wrong password or recovery key and answers with it.
AppError count_failure(db::Database& db, const char* what) {
  // The count is read again under this lock, not carried over from record_for_attempt, so a
  // failure counted in between is kept. Callers must come without the database lock.
  auto guard = db.lock();
  Failures f = read_failures(guard.conn());
  f.count += 1;
  // The fifth failure already starts a delay: count 5 gives 30 << 0 = 30 seconds, 6 gives 60, 7
  // gives 120, 11 gives 1920, and 12 would give 3840, which is cut to 3600.
  if (f.count >= kFreeAttempts) {
    // Caps the shift so that a long run of failures cannot overflow it. 30 << 10 = 30720 is
    // already beyond kMaxDelay, so the cap shortens no delay.
    const int doublings = std::min(f.count - kFreeAttempts, 10);
    f.until = now_seconds() + std::min(kMaxDelay, kFirstDelay << doublings);
  }
  (void)write_failures(guard.conn(), f);
  return {ErrorKind::WrongPassword, what};
}

Status<> clear_failures(db::Connection& conn) {
  return write_failures(conn, Failures{});
}

// ---- Helpers ----

size_t utf8_chars(std::string_view s) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so that the minimum length
  // is in characters: "密码ab" has 8 bytes but counts as 4.
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Borrows the text's memory without copying the secret; the SecretText must outlive the span.
std::span<const uint8_t> bytes_of(const util::SecretText& t) {
  return {reinterpret_cast<const uint8_t*>(t.view().data()), t.view().size()};
}

CommandResult<Unit> check_new_password(const util::SecretText& password) {
  if (utf8_chars(password.view()) < kMinPasswordChars) {
    return AppError::refused("解锁密码至少需要 " + std::to_string(kMinPasswordChars) + " 个字符");
  }
  return Unit{};
}

AppError not_on() {
  return AppError::refused("应用锁未开启");
}

// The record for an attempt with a typed secret: the lock must be on and no delay running.
CommandResult<Record> record_for_attempt(db::Database& db) {
  // The guard ends with this method, so the slow key derivation that follows runs without the
  // database lock. Password and recovery key share one count and one delay, so switching between
  // them gains no attempts.
  auto guard = db.lock();
  ZN_TRY_ASSIGN(auto record, ErrorKind::Storage, read_record(guard.conn()));
  if (!record) return not_on();
  if (const int64_t left = wait_left(read_failures(guard.conn())); left > 0) {
    return retry_later(left);
  }
  return std::move(*record);
}

// Opens the password slot; a wrong password is counted.
CommandResult<util::SecretBytes> open_with_password(db::Database& db, const Record& record,
                                                    const util::SecretText& password) {
  auto salt = wrap::unwrap_with_password(record.password, bytes_of(password), kPasswordSlot);
  if (!salt) {
    // Other failures of the unwrapping say nothing about the password, so they are returned
    // without being counted.
    if (salt.error().wrong_secret()) return count_failure(db, "解锁密码不正确");
    return AppError::from(ErrorKind::Encryption, salt.error());
  }
  return std::move(salt.value());
}

// Keeps the salt for this session, forgetting any key derived before, and derives the data key
// now: the first listing after unlocking would otherwise pay for it.
void unlocked(db::Database::Guard& guard, util::SecretBytes salt) {
  vault_session::Session& s = vault_session::of(guard);
  // Must come before the salt is set, because forget() drops the salt too. The result of the
  // derivation below is ignored: state() goes by the salt alone, so the vault counts as unlocked
  // even if deriving fails.
  s.forget();
  s.salt = std::move(salt);
  (void)account::data_key(guard);
}

// Called once the record holds no keyring copy any more, so an entry that cannot be removed has
// nothing left there to unwrap; that is why the result is ignored. A null keyring is accepted.
void forget_keyring_copy(Keyring* keyring, const std::string& vault_id) {
  if (keyring && keyring->available()) (void)keyring->remove(vault_id);
}

int32_t auto_lock_minutes(db::Connection& conn) {
  auto text = settings::read_value(conn, kAutoLockSetting);
  if (!text || !text.value()) return kDefaultAutoLock;
  // Not one of the choices, so text without a number ends in the default. Starting from 0 would
  // turn it into "never".
  int32_t m = -1;
  const std::string& t = *text.value();
  std::from_chars(t.data(), t.data() + t.size(), m);
  if (std::find(kAutoLockChoices.begin(), kAutoLockChoices.end(), m) == kAutoLockChoices.end()) {
    return kDefaultAutoLock;
  }
  return m;
}

// Seals (or opens) every value not flagged encrypted and every record's notes, in the caller's
// transaction. Opening leaves a value that does not open under `key` as stored.
Status<> reseal_all(db::Connection& conn, std::span<const uint8_t> key, bool seal) {
  struct Change {
    std::string id;
    std::string text;
  };
  // Rows are gathered first and written afterwards, so none is changed while the visit that reads
  // it is still running.
  std::vector<Change> values;
  auto s = db::cert_field_value_repo::visit_all(conn, [&](std::string_view, CertFieldValue&& v) {
    // Flagged values are stored sealed whether the lock is on or off, and empty ones have nothing
    // to hide; both stay as they are.
    if (v.is_encrypted || v.value_text.empty()) return;
    values.push_back({std::move(v.id), std::move(v.value_text)});
  });
  if (!s) return s;
  std::vector<Change> notes;
  s = db::cert_instance_repo::visit_notes(conn, [&](std::string_view id, std::string&& text) {
    notes.push_back({std::string(id), std::move(text)});
  });
  if (!s) return s;
  auto recode = [&](std::string& text) -> Status<> {
    auto coded = seal ? crypto::aes::encrypt(text, key) : crypto::aes::decrypt(text, key);
    // Wipes the old text before its buffer is replaced. After a failed recode the string holds
    // zeros and must not be stored, which is why the loops below leave such a row without writing
    // it.
    OPENSSL_cleanse(text.data(), text.size());
    if (!coded) {
      if (seal) return coded.error();
      return Error{"kept"};
    }
    text = std::move(coded.value());
    return Unit{};
  };
  for (Change& c : values) {
    auto r = recode(c.text);
    if (!r) {
      // A failed seal ends the whole run, and the caller returns without committing, so no mix of
      // sealed and plain values is kept. When opening, the row is skipped, so one damaged value
      // does not stop the lock from being turned off.
      if (seal) return r;
      continue;
    }
    if (auto w = db::cert_field_value_repo::store_value_text(conn, c.id, c.text, false); !w) {
      return w;
    }
  }
  for (Change& c : notes) {
    auto r = recode(c.text);
    if (!r) {
      if (seal) return r;
      continue;
    }
    if (auto w = db::cert_instance_repo::store_notes(conn, c.id, c.text); !w) return w;
  }
  // After opening, these buffers hold values and notes in clear; they are wiped before the vectors
  // give their memory back.
  for (Change& c : values) OPENSSL_cleanse(c.text.data(), c.text.size());
  for (Change& c : notes) OPENSSL_cleanse(c.text.data(), c.text.size());
  return Unit{};
}

}  // namespace

// Reads the database part under one guard, so its fields belong together, and asks the keyring
// after the guard has ended. The other methods finish with it to report the result of their
// change.
CommandResult<State> state(db::Database& db, Keyring* keyring) {
  State st;
  std::optional<Record> record;
  {
    auto guard = db.lock();
    db::Connection& conn = guard.conn();
    ZN_TRY_ASSIGN(record, ErrorKind::Storage, read_record(conn));
    st.enabled = record.has_value();
    // A session without a salt means locked only if a record exists; with the app lock off this
    // stays false.
    st.locked = st.enabled && !vault_session::of(guard).salt;
    st.auto_lock_minutes = auto_lock_minutes(conn);
    const Failures f = read_failures(conn);
    st.failed_attempts = f.count;
    st.retry_after_seconds = wait_left(f);
  }
  if (!keyring || !keyring->available()) {
    st.keyring = "unavailable";
  } else {
    // "on" means that the record has a keyring copy; whether the keyring still holds the matching
    // entry shows only in unlock_with_keyring.
    st.keyring = record && record->keyring ? "on" : "off";
  }
  return st;
}

// Reads the clear salt under the database lock, wraps it twice without the lock, then takes the
// lock again, checks that nothing moved and switches over in one transaction. The recovery key is
// returned here and is not stored; the record has just the salt wrapped under it.
CommandResult<Enabled> enable(db::Database& db, const crypto::secret_wrap::KdfParams& kdf,
                              const util::SecretText& password) {
  ZN_TRY(ErrorKind::Storage, check_new_password(password));
  util::SecretBytes salt;
  {
    auto guard = db.lock();
    ZN_TRY_ASSIGN(const bool on, ErrorKind::Storage, crypto::key_mgr::lock_is_on(guard.conn()));
    if (on) return AppError::refused("应用锁已开启");
    ZN_TRY_ASSIGN(salt, ErrorKind::Encryption, crypto::key_mgr::clear_salt(guard.conn()));
  }

  // The two Argon2id runs (about 0.6 s each) go side by side on two threads.
  crypto::recovery_key::Fresh recovery = crypto::recovery_key::make();
  // The lambda refers to salt and recovery in this frame, so neither may be changed or moved from
  // before get() below.
  auto recovery_copy = std::async(std::launch::async, [&] {
    return wrap::wrap_with_password(salt, recovery.bytes, kdf, kRecoverySlot);
  });
  auto password_copy = wrap::wrap_with_password(salt, bytes_of(password), kdf, kPasswordSlot);
  // Collected before either result is checked, so the second thread is done with this frame's
  // variables on each way out.
  auto recovery_wrapped = recovery_copy.get();
  if (!password_copy) return AppError::from(ErrorKind::Encryption, password_copy.error());
  if (!recovery_wrapped) return AppError::from(ErrorKind::Encryption, recovery_wrapped.error());
  Record record{util::new_uuid(), std::move(password_copy.value()),
                std::move(recovery_wrapped.value()), std::nullopt};

  auto guard = db.lock();
  db::Connection& conn = guard.conn();
  ZN_TRY_ASSIGN(auto tx, ErrorKind::Storage, db::Transaction::begin(conn));
  // Nothing changed the salt or turned the lock on meanwhile (both happen under the lock).
  ZN_TRY_ASSIGN(const bool on, ErrorKind::Storage, crypto::key_mgr::lock_is_on(conn));
  if (on) return AppError::refused("应用锁已开启");
  ZN_TRY_ASSIGN(const auto current, ErrorKind::Encryption, crypto::key_mgr::clear_salt(conn));
  // The wrapped copies hold the salt read earlier. If another one were stored by now, deleting it
  // below would leave the values sealed under it without a key.
  if (current != salt) return AppError::storage("数据已被修改，请重试");
  ZN_TRY_ASSIGN(auto key, ErrorKind::Encryption, crypto::key_mgr::key_from_salt(conn, salt));
  ZN_TRY(ErrorKind::Encryption, reseal_all(conn, key, true));
  ZN_TRY(ErrorKind::Storage, write_record(conn, record));
  ZN_TRY(ErrorKind::Storage, crypto::key_mgr::delete_clear_salt(conn));
  // Failures left from earlier use must not delay the first unlock.
  ZN_TRY(ErrorKind::Storage, clear_failures(conn));
  ZN_TRY(ErrorKind::Storage, tx.commit());
  // Leaves the clear salt and the plain values in neither the log nor free pages.
  ZN_TRY(ErrorKind::Storage, conn.truncate_log());
  // Comes after the commit, so the session gets the salt only once the record is stored. The vault
  // stays unlocked after the lock has been turned on.
  unlocked(guard, std::move(salt));
  return Enabled{std::string(recovery.text.view())};
}

// The password is tried between two short holds of the database lock. The keyring plays no part in
// opening; it is passed on for the returned state.
CommandResult<State> unlock(db::Database& db, Keyring* keyring, const util::SecretText& password) {
  ZN_TRY_ASSIGN(auto record, ErrorKind::Storage, record_for_attempt(db));
  ZN_TRY_ASSIGN(auto salt, ErrorKind::Encryption, open_with_password(db, record, password));
  {
    auto guard = db.lock();
    // Reached only with the right password, so the next wrong one counts as the first again.
    ZN_TRY(ErrorKind::Storage, clear_failures(guard.conn()));
    unlocked(guard, std::move(salt));
  }
  return state(db, keyring);
}

CommandResult<State> unlock_with_recovery_key(db::Database& db, Keyring* keyring,
                                              const crypto::secret_wrap::KdfParams& kdf,
                                              const util::SecretText& recovery_key,
                                              const util::SecretText& new_password) {
  auto typed = crypto::recovery_key::parse(recovery_key.view());
  // A key that does not parse is not tried against the record, so a typing slip costs no attempt.
  if (!typed) return AppError{ErrorKind::WrongPassword, "恢复密钥格式不正确，请检查是否抄写有误"};
  // Checked before the recovery key is tried, so a new password that is too short neither runs the
  // derivation nor counts as a failure.
  ZN_TRY(ErrorKind::Storage, check_new_password(new_password));
  ZN_TRY_ASSIGN(auto record, ErrorKind::Storage, record_for_attempt(db));
  auto salt = wrap::unwrap_with_password(record.recovery, *typed, kRecoverySlot);
  if (!salt) {
    if (salt.error().wrong_secret()) return count_failure(db, "恢复密钥不正确");
    return AppError::from(ErrorKind::Encryption, salt.error());
  }
  // Wraps the same salt under the new password. The data key stays the same, no value is sealed
  // again, and the recovery key goes on working.
  ZN_TRY_ASSIGN(auto fresh, ErrorKind::Encryption,
                wrap::wrap_with_password(salt.value(), bytes_of(new_password), kdf, kPasswordSlot));
  {
    auto guard = db.lock();
    ZN_TRY_ASSIGN(auto current, ErrorKind::Storage, read_record(guard.conn()));
    // While the database lock was free, the app lock may have been turned off, or off and on again
    // under a new vault id; the fresh copy would not belong to that record.
    if (!current || current->vault_id != record.vault_id) return not_on();
    current->password = std::move(fresh);
    current->keyring.reset();
    ZN_TRY(ErrorKind::Storage, write_record(guard.conn(), *current));
    ZN_TRY(ErrorKind::Storage, clear_failures(guard.conn()));
    unlocked(guard, std::move(salt.value()));
  }
  // The record has already dropped its copy. Stopping between the two steps leaves an unused
  // keyring entry rather than a record that names a missing one.
  forget_keyring_copy(keyring, record.vault_id);
  return state(db, keyring);
}

// No typed secret is tested here, so neither the delay nor the failure count plays a part. The
// record and the keyring must both hold their half: the wrapped salt in one, the key that opens it
// in the other.
CommandResult<State> unlock_with_keyring(db::Database& db, Keyring* keyring) {
  std::optional<Record> record;
  {
    auto guard = db.lock();
    ZN_TRY_ASSIGN(record, ErrorKind::Storage, read_record(guard.conn()));
  }
  if (!record) return not_on();
  if (!record->keyring) return AppError::not_found("未在本机记住解锁密钥");
  if (!keyring || !keyring->available()) return AppError::not_found("本机的钥匙环服务不可用");
  ZN_TRY_ASSIGN(auto stored, ErrorKind::Storage, keyring->find(record->vault_id));
  if (!stored) return AppError::not_found("钥匙环中没有本机记住的解锁密钥");
  auto salt = wrap::unwrap_with_key(*record->keyring, *stored, kKeyringSlot);
  if (!salt) return AppError::encryption("钥匙环中的解锁密钥与数据不符");
  {
    auto guard = db.lock();
    unlocked(guard, std::move(salt.value()));
  }
  return state(db, keyring);
}

// Also harmless with the app lock off: the session is emptied, and state() reports locked as false
// because there is no record.
CommandResult<State> lock(db::Database& db, Keyring* keyring) {
  {
    auto guard = db.lock();
    vault_session::of(guard).forget();
  }
  return state(db, keyring);
}

// Asks for the old password even while the vault is unlocked, and does not touch the session: a
// locked vault stays locked. Just the password copy is made anew, so values and recovery key are
// unaffected.
CommandResult<State> change_password(db::Database& db, Keyring* keyring,
                                     const crypto::secret_wrap::KdfParams& kdf,
                                     const util::SecretText& old_password,
                                     const util::SecretText& new_password) {
  ZN_TRY(ErrorKind::Storage, check_new_password(new_password));
  ZN_TRY_ASSIGN(auto record, ErrorKind::Storage, record_for_attempt(db));
  ZN_TRY_ASSIGN(auto salt, ErrorKind::Encryption, open_with_password(db, record, old_password));
  ZN_TRY_ASSIGN(auto fresh, ErrorKind::Encryption,
                wrap::wrap_with_password(salt, bytes_of(new_password), kdf, kPasswordSlot));
  {
    auto guard = db.lock();
    ZN_TRY_ASSIGN(auto current, ErrorKind::Storage, read_record(guard.conn()));
    if (!current || current->vault_id != record.vault_id) return not_on();
    current->password = std::move(fresh);
    // The keyring's copy goes with the old password.
    current->keyring.reset();
    ZN_TRY(ErrorKind::Storage, write_record(guard.conn(), *current));
    ZN_TRY(ErrorKind::Storage, clear_failures(guard.conn()));
  }
  forget_keyring_copy(keyring, record.vault_id);
  return state(db, keyring);
}

// The reverse of enable: opens the values, stores the salt in clear again and deletes the record
// in one transaction. The password is needed even while the vault is unlocked, and a wrong one
// counts like a failed unlock.
CommandResult<State> disable(db::Database& db, Keyring* keyring, const util::SecretText& password) {
  ZN_TRY_ASSIGN(auto record, ErrorKind::Storage, record_for_attempt(db));
  ZN_TRY_ASSIGN(auto salt, ErrorKind::Encryption, open_with_password(db, record, password));
  {
    auto guard = db.lock();
    db::Connection& conn = guard.conn();
    ZN_TRY_ASSIGN(auto tx, ErrorKind::Storage, db::Transaction::begin(conn));
    ZN_TRY_ASSIGN(auto current, ErrorKind::Storage, read_record(conn));
    if (!current || current->vault_id != record.vault_id) return not_on();
    ZN_TRY_ASSIGN(auto key, ErrorKind::Encryption, crypto::key_mgr::key_from_salt(conn, salt));
    ZN_TRY(ErrorKind::Encryption, reseal_all(conn, key, false));
    ZN_TRY(ErrorKind::Storage, crypto::key_mgr::store_clear_salt(conn, salt));
    ZN_TRY(ErrorKind::Storage, settings::delete_value(conn, kLockSetting));
    ZN_TRY(ErrorKind::Storage, clear_failures(conn));
    ZN_TRY(ErrorKind::Storage, tx.commit());
    ZN_TRY(ErrorKind::Storage, conn.truncate_log());
    // Done after the commit: from here on the salt comes from the database, not from the session.
    vault_session::of(guard).forget();
  }
  forget_keyring_copy(keyring, record.vault_id);
  return state(db, keyring);
}

// Stores the choice as decimal text for auto_lock_minutes to read; no timer is started here. It
// can be set while the app lock is off.
CommandResult<State> set_auto_lock(db::Database& db, Keyring* keyring, int32_t minutes) {
  if (std::find(kAutoLockChoices.begin(), kAutoLockChoices.end(), minutes) ==
      kAutoLockChoices.end()) {
    return AppError::refused("自动锁定时间只能是 1、5、15、60 分钟或从不，收到 " +
                             std::to_string(minutes));
  }
  {
    auto guard = db.lock();
    ZN_TRY(ErrorKind::Storage,
           settings::write_value(guard.conn(), kAutoLockSetting, std::to_string(minutes)));
  }
  return state(db, keyring);
}

// Needs an unlocked vault in both directions, since the salt to wrap comes from the session.
// Turning it on puts a random key in the keyring and the salt wrapped under that key in the
// record.
CommandResult<State> set_keyring(db::Database& db, Keyring* keyring, bool enabled) {
  std::optional<Record> record;
  util::SecretBytes salt;
  {
    auto guard = db.lock();
    ZN_TRY_ASSIGN(record, ErrorKind::Storage, read_record(guard.conn()));
    if (!record) return not_on();
    vault_session::Session& s = vault_session::of(guard);
    if (!s.salt) return AppError::locked();
    // A copy, so that locking the vault while the keyring is being asked does not take the salt
    // away halfway.
    salt = *s.salt;
  }
  if (!enabled) {
    {
      auto guard = db.lock();
      ZN_TRY_ASSIGN(auto current, ErrorKind::Storage, read_record(guard.conn()));
      if (!current) return not_on();
      current->keyring.reset();
      ZN_TRY(ErrorKind::Storage, write_record(guard.conn(), *current));
    }
    forget_keyring_copy(keyring, record->vault_id);
    return state(db, keyring);
  }
  if (!keyring || !keyring->available()) return AppError::refused("本机的钥匙环服务不可用");
  // The keyring holds its key before the record names it: a kill in between leaves only an
  // unused keyring entry.
  util::SecretBytes key = wrap::random_bytes(wrap::kKeyBytes);
  ZN_TRY_ASSIGN(auto wrapped, ErrorKind::Encryption, wrap::wrap_with_key(salt, key, kKeyringSlot));
  ZN_TRY(ErrorKind::Storage, keyring->store(record->vault_id, key));
  {
    auto guard = db.lock();
    ZN_TRY_ASSIGN(auto current, ErrorKind::Storage, read_record(guard.conn()));
    if (!current) return not_on();
    // Set on the record as it is now, not on the one read at the start, so a password changed
    // meanwhile is kept.
    current->keyring = std::move(wrapped);
    ZN_TRY(ErrorKind::Storage, write_record(guard.conn(), *current));
  }
  return state(db, keyring);
}

CommandResult<State> erase_local_data(db::Database& db, Keyring* keyring,
                                      const std::filesystem::path& data_dir,
                                      const std::string& confirmation) {
  std::optional<Record> record;
  {
    auto guard = db.lock();
    ZN_TRY_ASSIGN(record, ErrorKind::Storage, read_record(guard.conn()));
    // Refuses with the app lock off as well as while unlocked. The check and the reset share one
    // guard, so no unlock can slip in between.
    if (!record || vault_session::of(guard).salt) {
      return AppError::refused("只有在应用锁锁定时才能删除本机数据");
    }
    if (confirmation != kEraseConfirmation) {
      return AppError::refused("请输入“" + std::string(kEraseConfirmation) + "”以确认");
    }
    ZN_TRY(ErrorKind::Storage, guard->reset_to_empty());
    vault_session::of(guard).forget();
  }
  // The vault id comes from the copy read before the reset; the emptied database no longer has it.
  forget_keyring_copy(keyring, record->vault_id);
  // A fresh folder: the schema and presets again, and every picture file (no record names one
  // now) swept away.
  if (auto s = data_folder::prepare(db, data_dir); !s) {
    return AppError::storage(s.error().step + ": " + s.error().text);
  }
  return state(db, keyring);
}

}  // namespace services::app_lock
