/*
 * Gives certificate tests two ways into one database: commands sent through a running session, and
 * SQL on a direct connection. SetUp starts the session, waits for its first reply so that the file
 * exists, and only then opens the connection. Tests usually arrange rows with SQL, act through ok
 * or error, and check the result in the reply or the stored rows. TearDown closes the connection
 * before ending the session.
 */
#pragma once
// A zennickctl session on a fresh data folder plus a second, raw SQLite connection to its file
// for arranging rows the commands never write and for checking what was stored.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/ctl_session.hpp"
#include "support/temp_dir.hpp"

namespace certs_test {

using nlohmann::json;

class CertSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ctl_.emplace(dir_.path());
    types_ = ctl_->ok("list_cert_types");  // start-up done: the file exists
    ASSERT_EQ(sqlite3_open((dir_.path() / "zennick.db").c_str(), &raw_), SQLITE_OK);
    // The session has the same file open, so a statement that meets a lock waits up to 5000 ms
    // instead of failing at once.
    sqlite3_busy_timeout(raw_, 5000);
    // SQLite sets this per connection, so the session's own setting does not cover rows written
    // here.
    sql("PRAGMA foreign_keys=ON");
  }
  void TearDown() override {
    // Closing a null handle does nothing, so this also works when SetUp stopped before opening the
    // file.
    sqlite3_close(raw_);
    if (ctl_) ctl_->finish();
  }

  json ok(const std::string& cmd, const json& args = json::object()) { return ctl_->ok(cmd, args); }
  std::string error(const std::string& cmd, const json& args = json::object()) {
    return ctl_->error(cmd, args);
  }

  // Runs statements on the raw connection; fails the test on error.
  void sql(const std::string& statements) {
    char* msg = nullptr;
    int rc = sqlite3_exec(raw_, statements.c_str(), nullptr, nullptr, &msg);
    EXPECT_EQ(rc, SQLITE_OK) << statements << ": " << (msg ? msg : "");
    // The message is allocated by SQLite and must be freed by it; null is accepted.
    sqlite3_free(msg);
  }
  // All rows of a query, each column as text ("NULL" for SQL NULL).
  std::vector<std::vector<std::string>> rows(const std::string& query) {
    sqlite3_stmt* stmt = nullptr;
    std::vector<std::vector<std::string>> out;
    if (sqlite3_prepare_v2(raw_, query.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << query << ": " << sqlite3_errmsg(raw_);
      return out;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* t = sqlite3_column_text(stmt, i);
        // SQLite's text pointer is valid only until the next step, so it is copied into a string
        // at once.
        row.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }
  std::string scalar(const std::string& query) {
    auto r = rows(query);
    return r.empty() || r[0].empty() ? std::string("<none>") : r[0][0];
  }
  // The condition goes into the SQL as written; the default "1" is true for every row.
  int64_t count(const std::string& table, const std::string& where = "1") {
    return std::stoll(scalar("SELECT count(*) FROM " + table + " WHERE " + where));
  }

  // The listed type with this name (first match).
  json type_named(const std::string& name) {
    for (const auto& t : ok("list_cert_types")) {
      if (t["name"] == name) return t;
    }
    ADD_FAILURE() << "no type " << name;
    return json::object();
  }
  static std::string field_id(const json& type, const std::string& field_name) {
    for (const auto& f : type["fields"]) {
      if (f["fieldName"] == field_name) return f["id"];
    }
    ADD_FAILURE() << "no field " << field_name;
    return {};
  }
  static json value(const std::string& field_id, const std::string& text, bool encrypted) {
    return {
        {"id", "sent-id"}, {"fieldId", field_id}, {"valueText", text}, {"isEncrypted", encrypted}};
  }
  // Points into the given certificate, so that object must outlive the result; null when the field
  // has no value.
  static const json* value_of(const json& cert, const std::string& field_id) {
    for (const auto& v : cert["fieldValues"]) {
      if (v["fieldId"] == field_id) return &v;
    }
    return nullptr;
  }
  // Returns JSON null when list_certs does not include the certificate.
  json listed(const std::string& cert_id) {
    for (const auto& c : ok("list_certs")) {
      if (c["id"] == cert_id) return c;
    }
    return nullptr;
  }
  // Clears the table first, so exactly one account is signed in afterwards.
  void sign_in_as(const std::string& account_id) {
    sql("DELETE FROM user_state; INSERT INTO user_state (id, phone, created_at, updated_at) "
        "VALUES ('" +
        account_id + "', '13800000000', datetime('now'), datetime('now'))");
  }
  void sign_out() { sql("DELETE FROM user_state"); }

  testing_support::TempDir dir_;
  std::optional<testing_support::CtlSession> ctl_;
  sqlite3* raw_ = nullptr;
  json types_;
};

}  // namespace certs_test
