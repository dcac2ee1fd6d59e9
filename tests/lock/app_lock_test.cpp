// The app lock through zennickctl, as the window drives it: turning it on and off, locking,
// unlocking by password and recovery key, the refusals while locked, the delay after wrong
// passwords across restarts, and the attack it exists for: a copy of the data folder, with
// everything in it, opens nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "crypto/aes.hpp"
#include "crypto/key_derive.hpp"
#include "support/ctl_session.hpp"
#include "support/pictures.hpp"
#include "support/process_memory.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"
#include "util/build_config.hpp"

namespace {

using nlohmann::json;
using testing_support::as_base64;
using testing_support::CtlSession;
using testing_support::TempDir;
namespace fs = std::filesystem;

// Cheap key derivation for new passwords: the settings travel in each wrapped copy.
const std::vector<std::string> kFastKdf = {"--app-lock-kdf", "1:8"};

// The token and the recognised text below are distinctive, so finding one in a file's bytes means
// the value itself was written there. The account id serves twice: as the id of the user_state row
// and as material for deriving that account's key.
constexpr const char* kAccountId = "acct-7f3a";
constexpr const char* kToken = "TOKEN-9c1e55aa-only-here";
constexpr const char* kOcrText = "RECOGNISED-LINE-公民身份号码-4406";

// Takes the first type with an encrypted field, so no preset's name is needed. ADD_FAILURE records
// a failure without ending the test, hence the null return.
json type_with_encrypted_field(CtlSession& ctl) {
  for (const json& t : ctl.ok("list_cert_types")) {
    for (const json& f : t["fields"]) {
      if (f["isEncrypted"].get<bool>()) return t;
    }
  }
  ADD_FAILURE() << "no preset type with an encrypted field";
  return json();
}

// One value per field of `type`, "VALUE-<n>-<tag>" (unique, searchable in the files).
json values_for(const json& type, const std::string& tag) {
  json values = json::array();
  int n = 0;
  for (const json& f : type["fields"]) {
    // n counts from 0 in the order of the type's fields, so tag b gives VALUE-0-b for the first
    // one, a value later checks look for. isEncrypted is copied from the field's definition.
    values.push_back({{"id", ""},
                      {"fieldId", f["id"]},
                      {"valueText", "VALUE-" + std::to_string(n++) + "-" + tag},
                      {"isEncrypted", f["isEncrypted"]}});
  }
  return values;
}

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Changes the database directly, past the commands; callers finish their session first. It returns
// void because ASSERT_EQ needs that, and a failed assertion leaves this function alone, not the
// calling test.
void sql(const fs::path& dir, const std::string& statement) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "zennick.db").c_str(), &db), SQLITE_OK);
  char* msg = nullptr;
  const int rc = sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &msg);
  EXPECT_EQ(rc, SQLITE_OK) << (msg ? msg : "");
  sqlite3_free(msg);
  sqlite3_close(db);
}

// First column of each row as text, with SQL NULL turned into an empty string. A database or query
// that fails also gives an empty list, so a caller that needs rows has to check the size itself.
std::vector<std::string> texts(const fs::path& dir, const std::string& query) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((dir / "zennick.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        const auto* t = sqlite3_column_text(st, 0);
        out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
      }
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

TEST(AppLock, OnLockUnlockChangeRecoverAndOffKeepEveryValue) {
  TempDir data;
  CtlSession ctl(data.path(), kFastKdf);
  const json type = type_with_encrypted_field(ctl);
  const json cert = ctl.ok("create_cert", {{"typeId", type["id"]},
                                           {"name", "护照"},
                                           {"notes", "NOTES-1"},
                                           {"values", values_for(type, "a")}});
  auto listed = [&] { return ctl.ok("list_certs").at(0); };
  const json before = listed();

  EXPECT_EQ(ctl.ok("get_app_lock"), (json{{"enabled", false},
                                          {"locked", false},
                                          {"autoLockMinutes", 5},
                                          {"keyring", "unavailable"},
                                          {"failedAttempts", 0},
                                          {"retryAfterSeconds", 0}}));
  EXPECT_EQ(ctl.call("enable_app_lock", {{"password", "short"}})["kind"], "refused");
  const std::string recovery =
      ctl.ok("enable_app_lock", {{"password", "first-pass"}})["recoveryKey"];
  // Seven groups of four, 28 characters out of 32 symbols: the digits and the capitals without I,
  // L, O and U.
  EXPECT_TRUE(
      std::regex_match(recovery, std::regex("([0-9A-HJKMNP-TV-Z]{4}-){6}[0-9A-HJKMNP-TV-Z]{4}")))
      << recovery;
  EXPECT_EQ(ctl.call("enable_app_lock", {{"password", "again-pass"}})["kind"], "refused");
  EXPECT_EQ(listed(), before) << "the same record, in clear, while unlocked";

  // One row per command, run in order on the same session: each relies on the state the rows
  // before it left. locked_after is checked after failures too, so a refused command must not
  // change the state.
  struct Step {
    const char* what;
    const char* command;
    json args;
    const char* kind;  // nullptr: succeeds
    bool locked_after;
  };
  // Changes just the last character, to 1 if it was 0 and to 0 otherwise, so the result keeps the
  // shape of a key and always differs from the real one.
  const std::string typo =
      recovery.substr(0, recovery.size() - 1) + (recovery.back() == '0' ? "1" : "0");
  // The valid password moves from first-pass to second-pass by a change and to third-pass by the
  // recovery key, which asks for no old password. After each move the previous one is tried and
  // must fail.
  const Step steps[] = {
      {"lock", "lock", json::object(), nullptr, true},
      {"a wrong password", "unlock", {{"password", "first-pas"}}, "wrong_password", true},
      {"the password", "unlock", {{"password", "first-pass"}}, nullptr, false},
      {"change with a wrong old password",
       "change_app_lock_password",
       {{"oldPassword", "nope-nope"}, {"newPassword", "second-pass"}},
       "wrong_password",
       false},
      {"change",
       "change_app_lock_password",
       {{"oldPassword", "first-pass"}, {"newPassword", "second-pass"}},
       nullptr,
       false},
      {"lock again", "lock", json::object(), nullptr, true},
      {"the old password", "unlock", {{"password", "first-pass"}}, "wrong_password", true},
      {"a mistyped recovery key",
       "unlock_with_recovery_key",
       {{"recoveryKey", typo}, {"newPassword", "third-pass"}},
       "wrong_password",
       true},
      {"the recovery key, typed loosely",
       "unlock_with_recovery_key",
       {{"recoveryKey", " " +
                            [&] {
                              std::string s = recovery;
                              for (char& c : s) c = static_cast<char>(std::tolower(c));
                              return s;
                            }()},
        {"newPassword", "third-pass"}},
       nullptr,
       false},
      {"lock before the new password", "lock", json::object(), nullptr, true},
      {"the password set with the recovery key",
       "unlock",
       {{"password", "third-pass"}},
       nullptr,
       false},
      {"off with a wrong password",
       "disable_app_lock",
       {{"password", "second-pass"}},
       "wrong_password",
       false},
      {"off", "disable_app_lock", {{"password", "third-pass"}}, nullptr, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const json reply = ctl.call(s.command, s.args);
    if (s.kind) {
      EXPECT_EQ(reply.value("kind", ""), s.kind) << reply;
      const std::string text = reply.value("error", "");
      // What was typed must not turn up in the error text, neither a password nor a recovery key.
      // The arguments of a failing row have to be non-empty strings: get<std::string>() throws on
      // other types, and an empty string is found in any text.
      for (const auto& [key, typed] : s.args.items()) {
        EXPECT_EQ(text.find(typed.get<std::string>()), std::string::npos) << "echoes " << key;
      }
    } else {
      EXPECT_TRUE(reply.contains("ok")) << reply;
    }
    EXPECT_EQ(ctl.ok("get_app_lock")["locked"], s.locked_after);
  }
  EXPECT_FALSE(ctl.ok("get_app_lock")["enabled"]);
  EXPECT_EQ(listed(), before);
  ctl.finish();

  // Off again, everything is as before the lock: the clear salt back, values in clear.
  EXPECT_EQ(texts(data.path(), "SELECT key FROM settings WHERE key LIKE 'app_lock%'").size(), 0u);
  EXPECT_EQ(texts(data.path(), "SELECT value FROM settings WHERE key = 'encryption_salt'").size(),
            1u);
  EXPECT_EQ(texts(data.path(), "SELECT notes FROM cert_instance"),
            std::vector<std::string>{"NOTES-1"});
  CtlSession again(data.path());
  EXPECT_EQ(again.ok("list_certs").at(0), before);
  (void)cert;
}

TEST(AppLock, WhileLockedEveryCommandThatNeedsTheKeyAnswersLocked) {
  TempDir data;
  TempDir desktop;
  // Collected before locking, so that the calls below carry ids and a backup that really exist,
  // and an unknown id cannot be what refuses them.
  std::string backup;
  std::string image_id;
  std::string cert_id;
  std::string resume_id;
  {
    CtlSession ctl(data.path(),
                   {"--desktop-dir", desktop.path().string(), "--app-lock-kdf", "1:8"});
    const json type = type_with_encrypted_field(ctl);
    const json cert = ctl.ok(
        "create_cert",
        {{"typeId", type["id"]}, {"name", "n"}, {"notes", "x"}, {"values", values_for(type, "b")}});
    cert_id = cert["id"];
    image_id =
        ctl.ok("add_cert_image",
               {{"instanceId", cert_id},
                {"imageBytes", as_base64(testing_support::make_picture(40, 30, "png"))}})["id"];
    resume_id = ctl.ok("create_resume", {{"title", "t"}, {"templateId", "classic"}})["id"];
    ctl.ok("link_cert_to_resume", {{"resumeId", resume_id}, {"certId", cert_id}});
    backup = ctl.ok("export_backup", {{"password", "backup-password"}});
    ctl.ok("enable_app_lock", {{"password", "unlock-pass"}});
  }
  // A restart starts locked.
  CtlSession ctl(data.path(), {"--desktop-dir", desktop.path().string()});
  EXPECT_TRUE(ctl.ok("get_app_lock")["locked"]);
  const json type = ctl.ok("list_cert_types").at(0);
  const std::pair<const char*, json> calls[] = {
      {"list_certs", json::object()},
      {"create_cert",
       {{"typeId", type["id"]}, {"name", "n"}, {"notes", ""}, {"values", json::array()}}},
      {"update_cert", {{"id", cert_id}, {"name", "n"}, {"notes", ""}, {"values", json::array()}}},
      {"get_cert_image", {{"imageId", image_id}, {"thumbnail", true}}},
      {"add_cert_image",
       {{"instanceId", cert_id},
        {"imageBytes", as_base64(testing_support::make_picture(40, 30, "png"))}}},
      {"export_cert_copy",
       {{"instanceId", cert_id}, {"purpose", ""}, {"format", "png"}, {"redactions", nullptr}}},
      {"export_resume_as_pdf", {{"resumeId", resume_id}}},
      {"export_backup", {{"password", "backup-password"}}},
      {"import_backup", {{"path", backup}, {"password", "backup-password"}, {"mode", "merge"}}},
      {"set_app_lock_keyring", {{"enabled", true}}},
  };
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(command);
    EXPECT_EQ(ctl.call(command, args), (json{{"error", "已锁定: 请先解锁"}, {"kind", "locked"}}));
  }
  // Nothing was written meanwhile; unlocked, the record is there as it was.
  ctl.ok("unlock", {{"password", "unlock-pass"}});
  // One certificate means that create_cert did not get through, and notes still x that update_cert
  // did not, as it would have emptied them.
  const json certs = ctl.ok("list_certs");
  ASSERT_EQ(certs.size(), 1u);
  EXPECT_EQ(certs[0]["notes"], "x");
  EXPECT_EQ(certs[0]["fieldValues"].at(0)["valueText"], "VALUE-0-b");
  // Erasing is for the locked vault only, with the exact words.
  EXPECT_EQ(ctl.call("erase_local_data", {{"confirmation", "删除本机数据"}})["kind"], "refused");
  // The right words were refused above while unlocked; once locked, the shortened phrase is
  // refused as well. Both conditions have to hold before anything is erased.
  ctl.ok("lock");
  EXPECT_EQ(ctl.call("erase_local_data", {{"confirmation", "删除"}})["kind"], "refused");
  // The answer is the new lock state, and list_certs then works without unlocking: the folder has
  // started over with the lock off.
  const json fresh = ctl.ok("erase_local_data", {{"confirmation", "删除本机数据"}});
  EXPECT_FALSE(fresh["enabled"]);
  EXPECT_EQ(ctl.ok("list_certs"), json::array());
  EXPECT_FALSE(ctl.ok("list_cert_types").empty()) << "the presets are back";
  EXPECT_FALSE(testing_support::occurs_under(
      data.path().string(), std::vector<uint8_t>{'V', 'A', 'L', 'U', 'E', '-', '0', '-', 'b'}));
}

TEST(AppLock, WrongPasswordsEarnAGrowingDelayThatARestartKeeps) {
  TempDir data;
  {
    CtlSession ctl(data.path(), kFastKdf);
    ctl.ok("enable_app_lock", {{"password", "the-password"}});
    ctl.ok("lock");
    // The first five guesses are counted from 1 to 5. The wait starts with the fifth, which is
    // itself still answered as a wrong password.
    for (int i = 1; i <= 5; ++i) {
      EXPECT_EQ(ctl.call("unlock", {{"password", "guess-" + std::to_string(i)}})["kind"],
                "wrong_password");
      EXPECT_EQ(ctl.ok("get_app_lock")["failedAttempts"], i);
    }
    // During the wait even the right password is turned down, so the answer says nothing about a
    // guess.
    const json refused = ctl.call("unlock", {{"password", "the-password"}});
    EXPECT_EQ(refused["kind"], "retry_later");
    EXPECT_NE(refused["error"].get<std::string>().find("30"), std::string::npos) << refused;
  }
  CtlSession ctl(data.path());
  const json state = ctl.ok("get_app_lock");
  EXPECT_TRUE(state["locked"]);
  EXPECT_EQ(state["failedAttempts"], 5);
  // The wait was 30 seconds and some of it may have passed, so a range is checked, above 0 and up
  // to 30.
  EXPECT_GT(state["retryAfterSeconds"].get<int>(), 0);
  EXPECT_LE(state["retryAfterSeconds"].get<int>(), 30);
  // Both commands take the password, so both observe the same wait; otherwise guesses could go on
  // through the other one.
  for (const char* command : {"unlock", "disable_app_lock"}) {
    EXPECT_EQ(ctl.call(command, {{"password", "the-password"}})["kind"], "retry_later");
  }
  // The wait over (its end set back in the file), the right password opens and clears the count.
  ctl.finish();
  // The row holds two numbers: the count of 5 is kept, and the 0 puts the end of the wait far in
  // the past.
  sql(data.path(), "UPDATE settings SET value = '5 0' WHERE key = 'app_lock_failures'");
  CtlSession later(data.path());
  later.ok("unlock", {{"password", "the-password"}});
  EXPECT_EQ(later.ok("get_app_lock")["failedAttempts"], 0);
}

TEST(AppLock, SettingsOfTheLockAreCheckedAndKept) {
  TempDir data;
  {
    CtlSession ctl(data.path());
    for (int m : {1, 5, 15, 60, 0}) {
      EXPECT_EQ(ctl.ok("set_auto_lock", {{"minutes", m}})["autoLockMinutes"], m);
    }
    // 2 and 30 lie between accepted values, so this is a fixed list and not a range.
    for (int m : {-1, 2, 30, 61}) {
      EXPECT_EQ(ctl.call("set_auto_lock", {{"minutes", m}})["kind"], "refused") << m;
    }
    // The loop ended on 0, and 5 is the default. 15 is neither, so finding it after the restart
    // proves that it was stored.
    ctl.ok("set_auto_lock", {{"minutes", 15}});
    EXPECT_EQ(ctl.call("set_app_lock_keyring", {{"enabled", true}})["kind"], "refused")
        << "the lock is off";
    EXPECT_EQ(ctl.call("unlock", {{"password", "whatever1"}})["kind"], "refused");
  }
  CtlSession ctl(data.path());
  EXPECT_EQ(ctl.ok("get_app_lock")["autoLockMinutes"], 15);
}

// Every string in `bytes` that looks like base64 of 16 bytes (the salt's stored form).
std::set<std::string> salt_like(const std::string& bytes) {
  std::set<std::string> out;
  // 16 bytes are 128 bits, which take 22 characters at 6 bits each, and == fills up to 24. In
  // longer base64 ending in == the last 22 characters match too, so the set can hold more than
  // salts; the extra ones merely cost tries.
  static const std::regex b64("[A-Za-z0-9+/]{22}==");
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), b64);
       it != std::sregex_iterator(); ++it) {
    out.insert(it->str());
  }
  return out;
}

// Runs in stages: fill the folder with the lock off, add an account, turn the lock on, copy the
// folder, then try to read the copy. Each of those sessions is finished before the files are
// touched directly, so that the database is closed by then.
TEST(AppLock, ACopyOfTheLockedFolderOpensNothingAndHoldsNoValueInClear) {
  TempDir data;
  TempDir copy;
  std::vector<std::string> known;  // every value, the notes, the recognised text, the token
  {
    CtlSession ctl(data.path(), kFastKdf);
    const json type = type_with_encrypted_field(ctl);
    const json values = values_for(type, "secret");
    for (const json& v : values) known.push_back(v["valueText"]);
    known.push_back("NOTES-SECRET-77");
    known.push_back(kOcrText);
    known.push_back(kToken);
    const json cert = ctl.ok("create_cert", {{"typeId", type["id"]},
                                             {"name", "护照"},
                                             {"notes", "NOTES-SECRET-77"},
                                             {"values", values}});
    ctl.ok("add_cert_image",
           {{"instanceId", cert["id"]},
            {"imageBytes", as_base64(testing_support::make_picture(64, 48, "png"))},
            {"ocrText", kOcrText}});
    ctl.finish();
  }
  // A signed-in account with its token, stored the way sign-in stores it.
  {
    const auto salt_rows =
        texts(data.path(), "SELECT value FROM settings WHERE key = 'encryption_salt'");
    ASSERT_EQ(salt_rows.size(), 1u);
    const auto salt = util::base64::decode(salt_rows[0]).value();
    // The key comes from a fixed prefix, the account id and the salt. The search further down
    // repeats this derivation, with each candidate in place of the salt.
    const auto key =
        crypto::key_derive::derive_key(std::string("zennick-dkey-v1:") + kAccountId, salt).key;
    const std::string token = crypto::aes::encrypt(kToken, key).value();
    sql(data.path(), std::string("INSERT INTO user_state (id, phone, nickname, token, created_at, "
                                 "updated_at) VALUES ('") +
                         kAccountId + "', '13800000000', '', '" + token + "', 'x', 'x')");
  }
  {
    // Turned on last, so this step has to deal with what is already stored: the values, the notes,
    // the recognised text and the token.
    CtlSession ctl(data.path(), kFastKdf);
    ctl.ok("enable_app_lock", {{"password", "unlock-pass"}});
    ctl.finish();
  }
  fs::copy(data.path(), copy.path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);

  // No file of the copy holds any value in clear.
  for (const auto& entry : fs::recursive_directory_iterator(copy.path())) {
    if (!entry.is_regular_file()) continue;
    // Whole files are searched and not rows, which also covers text left in unused database pages
    // or in a write-ahead log.
    const std::string bytes = file_bytes(entry.path());
    for (const std::string& v : known) {
      EXPECT_EQ(bytes.find(v), std::string::npos) << v << " in " << entry.path();
    }
  }
  // The derivation with everything in the copy: every salt-looking text in any file, with the
  // account id and the fallback pass phrase. Nothing opens.
  std::set<std::string> candidates;
  for (const auto& entry : fs::recursive_directory_iterator(copy.path())) {
    if (entry.is_regular_file()) {
      auto found = salt_like(file_bytes(entry.path()));
      candidates.insert(found.begin(), found.end());
    }
  }
  std::vector<std::string> sealed;
  for (const char* q : {"SELECT value_text FROM cert_field_value WHERE value_text <> ''",
                        "SELECT notes FROM cert_instance WHERE notes <> ''",
                        "SELECT ocr_text FROM cert_image WHERE ocr_text IS NOT NULL",
                        "SELECT token FROM user_state"}) {
    auto rows = texts(copy.path(), q);
    ASSERT_FALSE(rows.empty()) << q;
    sealed.insert(sealed.end(), rows.begin(), rows.end());
  }
  int tried = 0;
  for (const std::string& c : candidates) {
    auto salt = util::base64::decode(c);
    // The pattern matches text by its shape, so what it found may not decode. Testing salt first
    // keeps value() from being called on a failure.
    if (!salt || salt.value().size() != 16) continue;
    // The two materials a key is derived from in these tests: the account id when signed in, the
    // fallback phrase when nobody is.
    for (const std::string& material :
         {std::string(kAccountId), std::string(build_config::fallback_passphrase)}) {
      const auto key =
          crypto::key_derive::derive_key("zennick-dkey-v1:" + material, salt.value()).key;
      ++tried;
      for (const std::string& s : sealed) {
        EXPECT_FALSE(crypto::aes::decrypt(s, key).ok()) << "opened with a salt from the copy";
      }
    }
  }
  std::cout << "salt candidates tried: " << tried / 2 << "\n";

  // The owner, with the password, still reads everything written under the key in force.
  CtlSession ctl(copy.path());
  // The copy itself is complete: with the password it opens, so the failures above come from the
  // missing password and not from damage.
  ctl.ok("unlock", {{"password", "unlock-pass"}});
  const json cert = ctl.ok("list_certs").at(0);
  EXPECT_EQ(cert["notes"], "NOTES-SECRET-77");
}

TEST(AppLock, BackupsAndResumesSeeClearValuesWhileUnlocked) {
  TempDir data;
  TempDir desktop;
  TempDir elsewhere;
  std::string backup;
  {
    CtlSession ctl(data.path(),
                   {"--desktop-dir", desktop.path().string(), "--app-lock-kdf", "1:8"});
    const json type = type_with_encrypted_field(ctl);
    ctl.ok("create_cert", {{"typeId", type["id"]},
                           {"name", "n"},
                           {"notes", "BACKED-UP-NOTES"},
                           {"values", values_for(type, "bk")}});
    // The lock goes on before the export, so the backup is written from a vault that is sealed at
    // rest but unlocked.
    ctl.ok("enable_app_lock", {{"password", "unlock-pass"}});
    backup = ctl.ok("export_backup", {{"password", "backup-password"}});
    // Restoring into the unlocked vault seals what it adds.
    ctl.ok("import_backup",
           {{"path", backup}, {"password", "backup-password"}, {"mode", "replace"}});
    EXPECT_EQ(ctl.ok("list_certs").at(0)["notes"], "BACKED-UP-NOTES");
  }
  // The command answered the notes in clear, while no row in the file holds them so: the restored
  // record was sealed on its way in.
  EXPECT_EQ(
      texts(data.path(), "SELECT notes FROM cert_instance WHERE notes = 'BACKED-UP-NOTES'").size(),
      0u);
  EXPECT_EQ(texts(data.path(), "SELECT key FROM settings WHERE key = 'app_lock'").size(), 1u)
      << "a replace keeps the lock";
  // Another folder without the lock reads the backup in clear.
  CtlSession other(elsewhere.path());
  other.ok("import_backup", {{"path", backup}, {"password", "backup-password"}, {"mode", "merge"}});
  const json cert = other.ok("list_certs").at(0);
  EXPECT_EQ(cert["notes"], "BACKED-UP-NOTES");
  EXPECT_EQ(cert["fieldValues"].at(0)["valueText"], "VALUE-0-bk");
}

TEST(AppLock, ALockedCoreHoldsNeitherThePasswordNorTheSaltNorTheKey) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps released memory as it was";
#else
  TempDir data;
  {
    // This first session runs without the lock, so the salt is still stored in clear and the test
    // can derive the same key the runner will use.
    CtlSession ctl(data.path());
    const json type = type_with_encrypted_field(ctl);
    ctl.ok("create_cert", {{"typeId", type["id"]},
                           {"name", "n"},
                           {"notes", "n"},
                           {"values", values_for(type, "mem")}});
  }
  const auto salt_rows =
      texts(data.path(), "SELECT value FROM settings WHERE key = 'encryption_salt'");
  ASSERT_EQ(salt_rows.size(), 1u);
  const auto salt = util::base64::decode(salt_rows[0]).value();
  const auto key = crypto::key_derive::derive_key(
                       std::string("zennick-dkey-v1:") + build_config::fallback_passphrase, salt)
                       .key;
  // Spelled in two halves, so this test's own copy is never one of the needles in the child.
  const std::string password = std::string("Unlock-Pass") + "word-x81Q";

  // Enabling and unlocking both take the password, and each is followed by a list_certs that uses
  // the key and then by a lock. So both ways in are covered before memory is read.
  CtlSession ctl(data.path(), kFastKdf);
  ctl.ok("enable_app_lock", {{"password", password}});
  ctl.ok("list_certs");  // the key, derived and kept for the session
  ctl.ok("lock");
  ctl.ok("unlock", {{"password", password}});
  ctl.ok("list_certs");
  ctl.ok("lock");
  ctl.ok("get_app_lock");

  // Read from the runner's process while it is still alive and locked. An empty result has to stop
  // the test, or the searches below would pass for want of anything to search.
  const auto memory = testing_support::writable_memory(ctl.pid());
  ASSERT_FALSE(memory.empty()) << "cannot read the runner's memory";
  using testing_support::found_in;
  EXPECT_EQ(found_in(memory, password), std::vector<std::string>{});
  // The salt is looked for twice, as its 16 raw bytes and as its base64 text on the next line,
  // since either would do to derive the key.
  EXPECT_EQ(found_in(memory, std::string(salt.begin(), salt.end())), std::vector<std::string>{});
  EXPECT_EQ(found_in(memory, salt_rows[0]), std::vector<std::string>{});
  EXPECT_EQ(found_in(memory, std::string(key.begin(), key.end())), std::vector<std::string>{});
  // The folder's path was handed to the runner at its start, so it must be found; without this a
  // search that never matches would look like success.
  EXPECT_FALSE(found_in(memory, data.path().string()).empty()) << "the search itself works";
#endif
}

}  // namespace
