// The one reading rule: NULL where a value is required and integers outside the signed 32-bit
// range fail the read, in the row reader itself and in every listing built on it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <variant>

#include "db/connection.hpp"
#include "db/row.hpp"
#include "support/ctl_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using testing_support::CtlSession;
using testing_support::TempDir;

// What one column read gives: its value as text ("" for none), or the read's error text.
struct Outcome {
  // Kept apart from the text so that a read value never equals an error that happens to have the
  // same wording.
  bool ok;
  std::string text;
  bool operator==(const Outcome&) const = default;
};
// GoogleTest prints an Outcome through this operator when a comparison fails, so the message says
// whether a value or an error was met.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << (o.ok ? "value " : "error ") << o.text;
}
Outcome value(std::string v) {
  return {true, std::move(v)};
}
Outcome failure(std::string e) {
  return {false, std::move(e)};
}

// Selects the row accessor that a table entry exercises.
enum class Read { Text, TextOrNull, Int32, Boolean };

// Boolean reads go through the same checks as integers before being turned into true or false. For
// 4294967297, which is 2^32 + 1, cutting to 32 bits would leave 1 and read as true, so the range
// has to be tested first. The integer limits are tried on both sides: 2147483647 passes and
// 2147483648 fails.
TEST(RowReader, EveryAccessorFollowsTheColumnRule) {
  TempDir tmp;
  // Opening the database is enough here, since the queries select constants and need no tables.
  auto database = db::Database::open(tmp.path());
  ASSERT_TRUE(database) << database.error().text;
  const struct {
    const char* expr;
    Read read;
    Outcome expected;
  } cases[] = {
      {"'文本'", Read::Text, value("文本")},
      {"''", Read::Text, value("")},
      {"NULL", Read::Text, failure("unexpected NULL in column c")},
      {"NULL", Read::TextOrNull, value("(null)")},
      {"'x'", Read::TextOrNull, value("x")},
      {"2147483647", Read::Int32, value("2147483647")},
      {"-2147483648", Read::Int32, value("-2147483648")},
      {"2147483648", Read::Int32, failure("c 2147483648 out of range")},
      {"-2147483649", Read::Int32, failure("c -2147483649 out of range")},
      {"NULL", Read::Int32, failure("unexpected NULL in column c")},
      {"'12abc'", Read::Int32, failure("unexpected non-integer in column c")},
      {"1.5", Read::Int32, failure("unexpected non-integer in column c")},
      {"x'01'", Read::Int32, failure("unexpected non-integer in column c")},
      {"0", Read::Boolean, value("0")},
      {"7", Read::Boolean, value("1")},
      {"NULL", Read::Boolean, failure("unexpected NULL in column c")},
      {"4294967297", Read::Boolean, failure("c 4294967297 out of range")},
      {"'true'", Read::Boolean, failure("unexpected non-integer in column c")},
  };
  for (const auto& c : cases) {
    auto guard = database.value()->lock();
    // The alias supplies the column name that the expected error texts mention.
    auto stmt = guard->query(std::string("SELECT ") + c.expr + " AS c");
    ASSERT_TRUE(stmt) << stmt.error().text;
    // Accessors return plain values, so a bad column shows up in the result of read_one and not in
    // what the callback returns.
    auto read = db::read_one(stmt.value(), [&](db::Row& r) -> std::string {
      switch (c.read) {
        case Read::Text: return r.text(0);
        // Replaces NULL by a visible word, so that it cannot be confused with an empty text.
        case Read::TextOrNull: return r.text_or_null(0).value_or("(null)");
        case Read::Int32: return std::to_string(r.int32(0));
        // Any nonzero integer within range counts as true: the stored 7 comes out as 1.
        case Read::Boolean: return std::to_string(int(r.boolean(0)));
      }
      // Not reached for the four enumerators; it gives the lambda a result on the path after the
      // switch.
      return {};
    });
    const Outcome got = read ? value(read.value()) : failure(read.error().text);
    EXPECT_EQ(got, c.expected) << c.expr;
  }
}

TEST(RowReader, HelpersStopAtTheFirstBadRowAndReportMissingRows) {
  TempDir tmp;
  auto database = db::Database::open(tmp.path());
  ASSERT_TRUE(database);
  auto guard = database.value()->lock();
  ASSERT_TRUE(guard->exec_batch(
      "CREATE TABLE t (n INTEGER, s TEXT); INSERT INTO t VALUES (1, 'a'), (2, NULL), (3, 'c');"));
  int seen = 0;
  auto stmt = guard->query("SELECT n, s FROM t ORDER BY n");
  auto all = db::read_all(stmt.value(), [&](db::Row& r) {
    // Counts before reading, so the failing row is included: row 1 gives 'a', row 2 fails on NULL
    // and row 3 is never visited, which leaves 2.
    ++seen;
    return r.text(1);
  });
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().text, "unexpected NULL in column s");
  EXPECT_EQ(seen, 2);

  // No row has n = 9, so the query itself succeeds and the missing row is noticed by the reading
  // helper.
  auto none = guard->query("SELECT n FROM t WHERE n = ?1", {int64_t{9}});
  auto one = db::read_one(none.value(), [](db::Row& r) { return r.int32(0); });
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().text, db::kNoRows);
  // Lets callers tell an absent row from a damaged one without comparing texts.
  EXPECT_TRUE(one.error().not_found());
  auto again = guard->query("SELECT n FROM t WHERE n = ?1", {int64_t{9}});
  // The same absence that is an error for read_one is a success with an empty optional here. A bad
  // column is a different matter from a missing row.
  auto optional = db::read_optional(again.value(), [](db::Row& r) { return r.int32(0); });
  ASSERT_TRUE(optional);
  EXPECT_FALSE(optional.value().has_value());
}

// Changes the file through a separate connection, past the application's own checks. It returns
// void because GoogleTest's ASSERT macros leave the function with a plain return.
void poke(const std::filesystem::path& dir, const std::string& sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "zennick.db").c_str(), &raw), SQLITE_OK);
  char* msg = nullptr;
  const int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &msg);
  // A non-fatal check, so that the message is still freed and the connection closed after an SQL
  // error. sqlite3_free accepts the null pointer left by a success.
  EXPECT_EQ(rc, SQLITE_OK) << (msg ? msg : "") << " in " << sql;
  sqlite3_free(msg);
  sqlite3_close(raw);
}

// A store holding one record (with a value and an image row), one résumé and a signed-in user.
void fill(const std::filesystem::path& dir) {
  {
    CtlSession ctl(dir);
    const json types = ctl.ok("list_cert_types");
    // Relies on the preset order, in which the passport is the second type. Its field at index 1
    // is the passport number, which the catalogue marks as encrypted.
    const json& passport = types[1];
    ASSERT_EQ(passport["name"], "护照");
    ctl.ok("create_cert", {{"typeId", passport["id"]},
                           {"name", "我的护照"},
                           {"notes", "n"},
                           {"values", json::array({{{"id", ""},
                                                    {"fieldId", passport["fields"][1]["id"]},
                                                    {"valueText", "E12345678"},
                                                    {"isEncrypted", true}}})}});
    // Also supplies the resume_block rows that the cases on sort_order and is_visible alter.
    ctl.ok("create_resume", {{"title", "A"}, {"templateId", "classic"}});
  }
  // The session above is closed by now. Selecting from cert_instance gives the image row the
  // generated id of the one record, which is not known here.
  poke(dir,
       "INSERT INTO cert_image (id, instance_id, file_path, thumbnail_path, sort_order) "
       "SELECT 'img', id, 'f', 't', 0 FROM cert_instance;"
       "INSERT INTO user_state (id, phone, nickname, token, created_at, updated_at) "
       "VALUES ('u-1', '13800000000', 'me', '', 'a', 'a');");
}

// One bad row must fail the whole listing instead of being skipped or replaced by a default.
// SQLite lets these changes in: it is loosely typed, so 'yes' stays text in a BOOLEAN column, and
// it allows NULL in a TEXT primary key. The value 4294967296 is 2^32 and would become 0 if it were
// cut to 32 bits.
TEST(RowReader, StoredValuesBreakingTheRuleFailTheirListing) {
  const struct {
    const char* change;
    const char* command;
    const char* error;
  } cases[] = {
      {"UPDATE cert_instance SET name = NULL", "list_certs",
       "数据库错误: unexpected NULL in column name"},
      {"UPDATE cert_instance SET notes = NULL", "list_certs",
       "数据库错误: unexpected NULL in column notes"},
      {"UPDATE cert_field_value SET is_encrypted = NULL", "list_certs",
       "数据库错误: unexpected NULL in column is_encrypted"},
      {"UPDATE cert_image SET sort_order = -2147483649", "list_certs",
       "数据库错误: sort_order -2147483649 out of range"},
      {"UPDATE cert_field SET sort_order = 2147483648 WHERE field_name = '国籍'", "list_cert_types",
       "数据库错误: sort_order 2147483648 out of range"},
      {"UPDATE cert_type SET icon = NULL WHERE name = '驾照'", "list_cert_types",
       "数据库错误: unexpected NULL in column icon"},
      {"UPDATE resume_block SET sort_order = 4294967296 WHERE sort_order = 2", "list_resumes",
       "数据库错误: sort_order 4294967296 out of range"},
      {"UPDATE resume_block SET is_visible = 'yes'", "list_resumes",
       "数据库错误: unexpected non-integer in column is_visible"},
      {"UPDATE user_state SET nickname = NULL", "get_local_user",
       "数据库错误: unexpected NULL in column nickname"},
      {"UPDATE user_state SET id = NULL", "get_local_user",
       "数据库错误: unexpected NULL in column id"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    // Each case gets its own store, since a change left by one case would make the next listing
    // fail for the wrong reason.
    fill(tmp.path());
    poke(tmp.path(), c.change);
    CtlSession ctl(tmp.path());
    // Compares the full text, so the column name and the offending number must reach the caller as
    // well.
    EXPECT_EQ(ctl.error(c.command), c.error) << c.change;
  }
}

TEST(RowReader, NoKeyIsDerivedFromAMissingAccountId) {
  TempDir tmp;
  fill(tmp.path());
  for (const char* id : {"NULL", "''"}) {
    // The value is spliced in as SQL, which makes NULL a real NULL and not the word. The user row
    // stays in place; its id alone is unusable.
    poke(tmp.path(), std::string("UPDATE user_state SET id = ") + id);
    CtlSession ctl(tmp.path());
    const json types = ctl.ok("list_cert_types");
    const std::string error =
        ctl.error("create_cert", {{"typeId", types[1]["id"]},
                                  {"name", "x"},
                                  {"notes", ""},
                                  {"values", json::array({{{"id", ""},
                                                           {"fieldId", types[1]["fields"][1]["id"]},
                                                           {"valueText", "E1"},
                                                           {"isEncrypted", true}}})}});
    // Checks the prefix alone: the failure must come from encryption, whatever detail follows.
    EXPECT_TRUE(error.starts_with("加密错误: ")) << error;
    // The refused record must not be stored in part. Both passes use the same store, so a leftover
    // from the first would also show in the second.
    EXPECT_EQ(ctl.ok("list_certs").size(), 1u) << id;  // only the record stored before
  }
}

}  // namespace
