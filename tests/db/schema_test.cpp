// Start-up against fresh, old and current database files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <string>

#include "app/startup.hpp"
#include "db/cert_field_repo.hpp"
#include "db/cert_field_value_repo.hpp"
#include "db/cert_instance_repo.hpp"
#include "db/cert_type_repo.hpp"
#include "db/connection.hpp"
#include "db/migrations.hpp"
#include "db/row.hpp"
#include "support/ctl_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::TempDir;

// Runs start-up on data folders that are empty, hold hand-written tables of an earlier layout,
// hold a stored sample file or carry a higher version number, then inspects the schema through the
// application's own connection. Old files are made through plain SQLite before start-up opens
// them, and contexts sit in inner blocks where the same folder is opened again. The set below is
// shared by the fresh and the upgraded case, so both paths must end with the same indexes. The
// last tests cover a repeated start and foreign keys in action.
const std::set<std::string> kForeignKeyIndexes = {
    "cert_field_by_type",        "cert_instance_by_type",  "cert_field_value_by_instance",
    "cert_field_value_by_field", "cert_image_by_instance", "resume_block_by_resume",
    "resume_cert_link_by_cert"};

// Sets the data folder alone and leaves the other paths at their defaults.
app::PlatformPaths paths_for(const std::filesystem::path& dir) {
  app::PlatformPaths p;
  p.data_dir = dir;
  return p;
}

// Collects the first column of each row as text. Being a set, the result ignores order and
// duplicates, so it suits questions of which names exist but not of column order.
std::set<std::string> names(db::Connection& conn, const std::string& sql) {
  std::set<std::string> out;
  auto stmt = conn.prepare(sql);
  EXPECT_TRUE(stmt.ok());
  while (stmt.value().step().value()) out.insert(db::Row(stmt.value()).text(0));
  return out;
}

int64_t scalar(db::Connection& conn, const std::string& sql) {
  auto stmt = conn.prepare(sql);
  EXPECT_TRUE(stmt.ok()) << sql;
  EXPECT_TRUE(stmt.value().step().value()) << sql;
  return db::Row(stmt.value()).int32(0);
}

// Runs `sql` on the data file directly, outside the application (as an older build or another
// tool would have left it); true when every statement succeeded.
bool write_outside(const std::filesystem::path& dir, const std::string& sql) {
  sqlite3* raw = nullptr;
  // sqlite3_open creates a missing file, which is how the tests build an old database in an empty
  // folder. If opening fails, the statements are not run.
  const bool ok = sqlite3_open((dir / "zennick.db").c_str(), &raw) == SQLITE_OK &&
                  sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  // Runs on failure too, because SQLite can hand out a connection that needs closing even when
  // opening went wrong.
  sqlite3_close(raw);
  return ok;
}

TEST(Schema, FreshStartCreatesDirectoryFileWalAndAllTables) {
  TempDir tmp;
  // Two missing levels, so start-up has to create the parent as well.
  auto dir = tmp / "nested" / "data";
  auto ctx = app::start_up(paths_for(dir));
  ASSERT_TRUE(ctx.ok()) << ctx.error().text;
  EXPECT_TRUE(std::filesystem::exists(dir / "zennick.db"));
  EXPECT_TRUE(std::filesystem::exists(dir / "zennick.db-wal"));
  EXPECT_TRUE(std::filesystem::exists(dir / "zennick.db-shm"));

  auto guard = ctx.value().database->lock();
  EXPECT_EQ(names(guard.conn(), "SELECT name FROM sqlite_master WHERE type='table'"),
            (std::set<std::string>{"cert_type", "cert_field", "cert_instance", "cert_field_value",
                                   "cert_image", "resume", "resume_block", "resume_cert_link",
                                   "user_state", "settings"}));
  // Beside the indexes SQLite makes for keys and UNIQUE constraints, one per followed foreign key.
  EXPECT_EQ(
      names(guard.conn(), "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"),
      kForeignKeyIndexes);
  // Compared with latest_version() and not a number, so adding a migration does not break the
  // test.
  EXPECT_EQ(scalar(guard.conn(), "PRAGMA user_version"), db::migrations::latest_version());
  // The journal mode comes back as text, hence the set helper and not the integer one.
  EXPECT_EQ(names(guard.conn(), "PRAGMA journal_mode"), std::set<std::string>{"wal"});
  // Foreign key enforcement and the busy timeout are settings of a connection and are not stored
  // in the file. They mean something only when asked through the connection the application uses.
  EXPECT_EQ(scalar(guard.conn(), "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(scalar(guard.conn(), "PRAGMA busy_timeout"), 5000);
  // Deleted rows are overwritten, not only unlinked (signing out removes the key material).
  EXPECT_EQ(scalar(guard.conn(), "PRAGMA secure_delete"), 1);
}

TEST(Schema, OldFileGainsMissingColumnsAndKeepsRows) {
  TempDir tmp;
  // The file has just two tables, without a version number, and its value row points to a record
  // and a field that do not exist. The upgrade must add what is missing and still keep that row.
  ASSERT_TRUE(write_outside(tmp.path(),
                            "CREATE TABLE user_state (id TEXT PRIMARY KEY, phone TEXT NOT NULL, "
                            "created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
                            "INSERT INTO user_state VALUES ('u1', '13800000000', 'a', 'b');"
                            "CREATE TABLE cert_field_value (id TEXT PRIMARY KEY, instance_id TEXT "
                            "NOT NULL, field_id TEXT NOT NULL, value_text TEXT DEFAULT '', "
                            "is_encrypted BOOLEAN DEFAULT 0);"
                            "INSERT INTO cert_field_value (id, instance_id, field_id, value_text) "
                            "VALUES ('v1', 'i1', 'f1', 'kept');"));
  auto ctx = app::start_up(paths_for(tmp.path()));
  ASSERT_TRUE(ctx.ok()) << ctx.error().text;
  auto guard = ctx.value().database->lock();
  auto row = guard->prepare("SELECT phone, nickname, token FROM user_state WHERE id = 'u1'");
  ASSERT_TRUE(row.value().step().value());
  EXPECT_EQ(db::Row(row.value()).text(0), "13800000000");
  // An existing user gets empty text in the new columns, not NULL, so reading them as required
  // text works.
  EXPECT_EQ(db::Row(row.value()).text(1), "");
  EXPECT_EQ(db::Row(row.value()).text(2), "");
  auto value = guard->prepare("SELECT value_text, encrypted_value FROM cert_field_value");
  ASSERT_TRUE(value.value().step().value());
  EXPECT_EQ(db::Row(value.value()).text(0), "kept");
  // Here the new column stays NULL, so an old plain value does not look as if it had an encrypted
  // form.
  EXPECT_TRUE(db::Row(value.value()).is_null(1));
  // Added in the order nickname, token (after the original columns).
  auto cols = guard->prepare("PRAGMA table_info(user_state)");
  // A vector, since the order is the point: SQLite appends added columns at the end. Column 1 of
  // table_info is the column's name.
  std::vector<std::string> order;
  while (cols.value().step().value()) order.push_back(db::Row(cols.value()).text(1));
  EXPECT_EQ(order, (std::vector<std::string>{"id", "phone", "created_at", "updated_at", "nickname",
                                             "token"}));
  EXPECT_EQ(scalar(guard.conn(), "PRAGMA user_version"), db::migrations::latest_version());
}

// A file written before the schema had version numbers, by the build of 2026-12-17: a signed-out
// vault with an identity card holding an encrypted number and a résumé linking it.
TEST(Schema, FileFromBeforeVersionsUpgradesInPlaceAndReadsAsBefore) {
  TempDir tmp;
  // Works on a copy, because start-up changes the file and the fixture must stay as it is for the
  // next run.
  std::filesystem::copy_file(std::filesystem::path(ZENNICK_TEST_FIXTURES) / "unversioned.db",
                             tmp / "zennick.db");
  {
    // The first opening checks the upgraded schema. It is closed before the session below reads
    // the data through the application's commands.
    auto ctx = app::start_up(paths_for(tmp.path()));
    ASSERT_TRUE(ctx.ok()) << ctx.error().text;
    auto guard = ctx.value().database->lock();
    EXPECT_EQ(scalar(guard.conn(), "PRAGMA user_version"), db::migrations::latest_version());
    EXPECT_EQ(names(guard.conn(),
                    "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"),
              kForeignKeyIndexes);
  }
  testing_support::CtlSession ctl(tmp.path());
  const auto certs = ctl.ok("list_certs");
  ASSERT_EQ(certs.size(), 1u) << certs.dump();
  // Starts as false, so a record without an encrypted field fails the test as surely as one with a
  // wrong number.
  bool number_read = false;
  for (const auto& v : certs[0]["fieldValues"]) {
    if (v["isEncrypted"] == true) number_read = v["valueText"] == "110101199003071234";
  }
  EXPECT_TRUE(number_read) << certs.dump();
  const auto resumes = ctl.ok("list_resumes");
  ASSERT_EQ(resumes.size(), 1u);
  // The link between résumé and record has to survive the upgrade, not just the two rows
  // themselves.
  EXPECT_EQ(resumes[0]["linkedCerts"].size(), 1u) << resumes.dump();
}

TEST(Schema, FileOfANewerVersionIsRefusedUntouched) {
  TempDir tmp;
  { ASSERT_TRUE(app::start_up(paths_for(tmp.path())).ok()); }
  // One above the latest is the smallest version that must be refused.
  const int newer = db::migrations::latest_version() + 1;
  // Dropping an index as well leaves a trace: if start-up repaired the schema before looking at
  // the version, the index would be back.
  ASSERT_TRUE(write_outside(tmp.path(), ("PRAGMA user_version = " + std::to_string(newer) +
                                         "; DROP INDEX cert_field_by_type;")));
  auto ctx = app::start_up(paths_for(tmp.path()));
  ASSERT_FALSE(ctx.ok());
  EXPECT_NE(ctx.error().text.find("newer Zennick"), std::string::npos) << ctx.error().text;
  // Opens the file without start_up, so that looking at it runs no migration. The version must
  // still be the higher one and the dropped index still absent.
  auto database = db::Database::open(tmp.path());
  ASSERT_TRUE(database.ok());
  auto guard = database.value()->lock();
  EXPECT_EQ(scalar(guard.conn(), "PRAGMA user_version"), newer);
  EXPECT_EQ(
      scalar(guard.conn(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'cert_field_by_type'"),
      0);
}

TEST(Schema, FieldsOfAnOlderFileGainRecognitionAliases) {
  // A file from before fields had aliases; what a later aliases column holds is read leniently.
  struct Case {
    const char* stored;  // NULL: the column as the upgrade fills it
    std::vector<std::string> aliases;
  };
  // Aliases are read leniently: entries that are not strings are skipped, so ["a",1,null,"b"]
  // gives a and b, while text that is no JSON or no array gives an empty list. None of these may
  // fail the listing of types.
  const std::vector<Case> table = {
      {nullptr, {}},
      {R"(["住址","地址"])", {"住址", "地址"}},
      {R"(["a",1,null,"b"])", {"a", "b"}},
      {"not json", {}},
      {R"({"a":"b"})", {}},
      {"", {}},
  };
  for (const Case& c : table) {
    // Names the case in failure messages; the null pointer of the first case needs a substitute
    // text.
    SCOPED_TRACE(c.stored ? c.stored : "(upgraded)");
    TempDir tmp;
    // The tables lack an alias column, so it has to come from start-up. The type is not marked as
    // a preset, which means the catalogue is added beside it.
    ASSERT_TRUE(write_outside(tmp.path(),
                              "CREATE TABLE cert_type (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
                              "icon TEXT DEFAULT '', is_preset BOOLEAN DEFAULT 0, user_id TEXT "
                              "DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
                              "CREATE TABLE cert_field (id TEXT PRIMARY KEY, type_id TEXT NOT NULL "
                              "REFERENCES cert_type(id) ON DELETE CASCADE, field_name TEXT NOT "
                              "NULL, field_type TEXT NOT NULL DEFAULT 'text', options_json TEXT "
                              "DEFAULT NULL, sort_order INTEGER DEFAULT 0, is_encrypted BOOLEAN "
                              "DEFAULT 0);"
                              "INSERT INTO cert_type (id, name, created_at, updated_at) VALUES "
                              "('t1', '居住证', 'a', 'a');"
                              "INSERT INTO cert_field (id, type_id, field_name) VALUES "
                              "('f1', 't1', '户籍地址');"));
    auto ctx = app::start_up(paths_for(tmp.path()));
    ASSERT_TRUE(ctx.ok()) << ctx.error().text;
    if (c.stored) {
      auto guard = ctx.value().database->lock();
      // The odd contents are written after the upgrade, because the column does not exist before
      // it.
      ASSERT_TRUE(guard->execute("UPDATE cert_field SET aliases_json = ?1 WHERE id = 'f1'",
                                 {std::string_view(c.stored)}));
    } else {
      auto guard = ctx.value().database->lock();
      // Upgraded rows hold an empty JSON list, not NULL.
      EXPECT_EQ(names(guard.conn(), "SELECT aliases_json FROM cert_field"),
                std::set<std::string>{"[]"});
    }
    // The temporary guard lives until the end of this statement, so the lock covers the whole
    // listing. The guards in the branches above were released with their blocks.
    auto types = db::cert_type_repo::list_cert_types(ctx.value().database->lock().conn());
    ASSERT_TRUE(types.ok()) << types.error().text;
    // Searched by id because the seeded presets are in the same list. The check against end()
    // comes before the iterator is used.
    const auto kept = std::find_if(types.value().begin(), types.value().end(),
                                   [](const CertType& t) { return t.id == "t1"; });
    ASSERT_NE(kept, types.value().end());
    ASSERT_EQ(kept->fields.size(), 1u);
    EXPECT_EQ(kept->fields[0].field_name, "户籍地址");
    EXPECT_EQ(kept->fields[0].aliases, c.aliases);
  }
}

TEST(Schema, SecondStartWritesNothing) {
  TempDir tmp;
  { ASSERT_TRUE(app::start_up(paths_for(tmp.path())).ok()); }
  auto ctx = app::start_up(paths_for(tmp.path()));
  ASSERT_TRUE(ctx.ok());
  auto guard = ctx.value().database->lock();
  // SQLite counts the rows inserted, updated or deleted since this connection was opened, so 0
  // covers the whole second start, including the seeding step.
  EXPECT_EQ(sqlite3_total_changes64(guard->raw()), 0);
  // Still 5 types, not 10: the second start has not added the catalogue again.
  EXPECT_EQ(scalar(guard.conn(), "SELECT COUNT(*) FROM cert_type"), 5);
}

TEST(Schema, ForeignKeysAreEnforced) {
  TempDir tmp;
  auto ctx = app::start_up(paths_for(tmp.path()));
  ASSERT_TRUE(ctx.ok());
  auto guard = ctx.value().database->lock();
  // Refers to a record that does not exist. Enforcement has to be switched on in SQLite, so this
  // shows the setting at work and not just its reported value.
  auto s = guard->execute(
      "INSERT INTO cert_field_value (id, instance_id, field_id) VALUES ('v', 'missing', 'x')");
  ASSERT_FALSE(s.ok());
  // At this level the error is SQLite's own message, without the prefix that the commands put
  // before it.
  EXPECT_EQ(s.error().text, "FOREIGN KEY constraint failed");
}

TEST(Schema, DeletingResumeRemovesSectionsAndLinks) {
  TempDir tmp;
  auto ctx = app::start_up(paths_for(tmp.path()));
  ASSERT_TRUE(ctx.ok());
  auto guard = ctx.value().database->lock();
  // Parents come before children because foreign keys are enforced during the batch: the type
  // before its record, and résumé and record before their link. The final delete names the résumé
  // alone, so its section and link must be removed by the schema.
  ASSERT_TRUE(guard->exec_batch(
      "INSERT INTO cert_type (id, name, created_at, updated_at) VALUES ('t', 'T', 'a', 'a');"
      "INSERT INTO cert_instance (id, type_id, created_at, updated_at) VALUES ('c', 't', 'a', 'a');"
      "INSERT INTO resume (id, title, created_at, updated_at) VALUES ('r', 'R', 'a', 'a');"
      "INSERT INTO resume_block (id, resume_id, block_type, title) VALUES ('b', 'r', 'x', 'X');"
      "INSERT INTO resume_cert_link (id, resume_id, cert_id) VALUES ('l', 'r', 'c');"
      "DELETE FROM resume WHERE id = 'r';"));
  // Counting the whole table is enough, as the batch put in the one section and one link this
  // database had.
  EXPECT_EQ(scalar(guard.conn(), "SELECT COUNT(*) FROM resume_block"), 0);
  EXPECT_EQ(scalar(guard.conn(), "SELECT COUNT(*) FROM resume_cert_link"), 0);
}

}  // namespace
