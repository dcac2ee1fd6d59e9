/*
 * Runs the application in-process on a test folder and fills it with data for backup tests. Folder
 * starts the app, signs an account in and sends commands through the same dispatcher for each
 * call, with direct SQL for states that are set behind the commands' back. fill_every_kind builds
 * one varied data set in a fixed order, since later steps use ids returned by earlier ones.
 * snapshot reads the stored data as backup contents, and expect_same_rows compares two of these.
 */
#include "backup_fixture.hpp"

#include "app/dispatch.hpp"
#include "app/startup.hpp"
#include "backup/snapshot.hpp"
#include "crypto/key_mgr.hpp"
#include "db/user_repo.hpp"
#include "support/pictures.hpp"

namespace backup_test {

// Creates the context and replaces parts of it for tests: a fast key derivation setting, a picture
// decoder and a scanner from the test support. These are set before any command runs. The account
// is saved last, straight through the repository, so no sign-in request is needed.
Folder::Folder(const std::filesystem::path& dir, const std::string& account)
    : dir_(dir), account_{account, "13800000000", "n"} {
  auto started = app::start_up({dir / "data", dir / "Desktop", dir / "no-recogniser", ""});
  if (!started) {
    // An ASSERT macro cannot be used in a constructor because it returns a value, so the failure
    // is recorded and the constructor left by hand.
    ADD_FAILURE() << started.error().text;
    return;
  }
  ctx_ = std::make_unique<app::Context>(std::move(started).value());
  ctx_->paths.backup_kdf = kFastKdf;
  ctx_->paths.pictures = testing_support::picture_decoder();
  ctx_->paths.scans = testing_support::scanner();
  EXPECT_TRUE(db::user_repo::save_user(ctx_->database->lock().conn(), account_).ok());
}

// Expects the command to succeed. An absent reply counts as a failure, and a failed command yields
// a null json after recording the error, since a function with a result cannot use ASSERT.
json Folder::ok(const std::string& command, const json& args) {
  auto reply = app::dispatch(*ctx_, command, args);
  EXPECT_TRUE(reply && reply->ok) << command << ": " << (reply ? reply->value.dump() : "?");
  return reply && reply->ok ? json::parse(reply->value.dump()) : json();
}

// The opposite of ok: success is the test failure here, and the refusal's text is returned so the
// caller can compare it.
std::string Folder::error(const std::string& command, const json& args) {
  auto reply = app::dispatch(*ctx_, command, args);
  EXPECT_TRUE(reply && !reply->ok) << command << " succeeded";
  return reply && !reply->ok ? reply->value.get<std::string>() : "";
}

void Folder::sql(const std::string& statements) {
  auto guard = ctx_->database->lock();
  auto s = guard->exec_batch(statements.c_str());
  EXPECT_TRUE(s.ok()) << statements << ": " << (s ? "" : s.error().text);
}

int64_t Folder::count(const std::string& query) {
  auto guard = ctx_->database->lock();
  sqlite3_stmt* stmt = nullptr;
  // Stays -1 when the query does not prepare or gives no row, so a broken query cannot be mistaken
  // for a count of zero.
  int64_t n = -1;
  if (sqlite3_prepare_v2(guard->raw(), query.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    n = sqlite3_column_int64(stmt, 0);
  }
  // Finalizing a null statement does nothing, so this also covers a failed prepare.
  sqlite3_finalize(stmt);
  return n;
}

backup::Contents Folder::snapshot() {
  // The lock taken in this statement is a temporary and is released at its end, before the guard
  // below takes it again.
  auto key = crypto::key_mgr::get_encryption_key(ctx_->database->lock().conn());
  EXPECT_TRUE(key.ok());
  auto guard = ctx_->database->lock();
  auto c = backup::snapshot::read(guard.conn(), ctx_->paths.data_dir, key.value());
  EXPECT_TRUE(c.ok()) << (c ? "" : c.error().text);
  return c ? c.value() : backup::Contents{};
}

// Leaves behind edited and new certificate types, filled, deleted and unreadable values, pictures
// with and without a scan, two resumes and changed settings. It returns void because ASSERT_GE
// needs that.
void fill_every_kind(Folder& f) {
  json types = f.ok("list_cert_types");
  ASSERT_GE(types.size(), 5u);
  // Edit a preset: rename and a field list of its own.
  json preset = types[0];
  f.ok("update_cert_type", {{"id", preset["id"]},
                            {"name", "身份证（改）"},
                            {"fields", json::array({{{"id", ""},
                                                     {"fieldName", "姓名"},
                                                     {"fieldType", "text"},
                                                     {"sortOrder", 0},
                                                     {"isEncrypted", false}},
                                                    {{"id", ""},
                                                     {"fieldName", "号码"},
                                                     {"fieldType", "text"},
                                                     {"sortOrder", 1},
                                                     {"isEncrypted", true}}})}});
  // The update sent its fields with blank ids, so the list is read again to get the ids now
  // stored; `preset` still holds the fields from before the edit.
  json edited = f.ok("list_cert_types");
  json own = f.ok("create_cert_type", {{"name", "会员卡"},
                                       {"fields", json::array({{{"id", ""},
                                                                {"fieldName", "卡号"},
                                                                {"fieldType", "text"},
                                                                {"sortOrder", 0},
                                                                {"isEncrypted", true}},
                                                               {{"id", ""},
                                                                {"fieldName", "等级"},
                                                                {"fieldType", "select"},
                                                                {"optionsJson", R"(["金","银"])"},
                                                                {"sortOrder", 1},
                                                                {"isEncrypted", false}}})}});
  // Builds values for the first two fields of a type. The encryption flag is copied from each
  // field, so for the edited preset the name stays plain and the number is encrypted.
  auto values_for = [](const json& type, const std::string& a, const std::string& b) {
    json v = json::array();
    v.push_back({{"id", ""},
                 {"fieldId", type["fields"][0]["id"]},
                 {"valueText", a},
                 {"isEncrypted", type["fields"][0]["isEncrypted"]}});
    v.push_back({{"id", ""},
                 {"fieldId", type["fields"][1]["id"]},
                 {"valueText", b},
                 {"isEncrypted", type["fields"][1]["isEncrypted"]}});
    return v;
  };
  json preset_now;
  // Finds the edited type by id, not by position, as the list's order is not relied on after the
  // rename.
  for (const json& t : edited) {
    if (t["id"] == preset["id"]) preset_now = t;
  }
  json c1 = f.ok("create_cert", {{"typeId", preset["id"]},
                                 {"name", "我的身份证"},
                                 {"notes", "原件在家"},
                                 {"values", values_for(preset_now, "张三", "110101199001011234")}});
  json c2 = f.ok("create_cert", {{"typeId", own["id"]},
                                 {"name", "超市会员"},
                                 {"notes", ""},
                                 {"values", values_for(own, "8888 0000 1234", "金")}});
  // Has an empty value in its encrypted field, and is deleted below so that the data set has been
  // through a deletion as well.
  json c3 = f.ok("create_cert", {{"typeId", own["id"]},
                                 {"name", "旧会员卡"},
                                 {"notes", "过期"},
                                 {"values", values_for(own, "", "银")}});
  f.ok("delete_cert", {{"id", c3["id"]}});
  // A value written under another account's key stays in its stored form.
  f.sql(
      "UPDATE cert_field_value SET value_text = 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA' "
      "WHERE instance_id = '" +
      c2["id"].get<std::string>() + "' AND is_encrypted = 1");

  // Pictures as the dialog stores them; the second without recognised text.
  std::vector<json> added;
  // A null text stands for a picture on which nothing was recognised, which differs from an empty
  // string.
  for (const auto& [seed, text] : {std::pair<uint32_t, json>{1, "姓名 张三\n公民身份号码"},
                                   std::pair<uint32_t, json>{2, nullptr}}) {
    // The replies are kept in order because the steps below address the pictures by id as added[0]
    // and added[1].
    added.push_back(f.ok("add_cert_image",
                         {{"instanceId", c1["id"]},
                          {"imageBytes", testing_support::as_base64(
                                             testing_support::make_picture(400, 260, "png", seed))},
                          {"ocrText", text}}));
  }
  // The first with its scan, taken between corners set by hand and turned, marked as the back;
  // the second marked as the front, its scan not made yet.
  f.ok("set_cert_image_corners", {{"imageId", added[0]["id"]},
                                  {"corners", json::array({{{"x", 0.1}, {"y", 0.05}},
                                                           {{"x", 0.9}, {"y", 0.1}},
                                                           {{"x", 0.85}, {"y", 0.95}},
                                                           {{"x", 0.05}, {"y", 0.9}}})},
                                  {"rotation", 90}});
  f.ok("set_cert_image_side", {{"imageId", added[0]["id"]}, {"side", "back"}});
  f.ok("set_cert_image_side", {{"imageId", added[1]["id"]}, {"side", "front"}});
  // One stored while another account was signed in: it does not open under this one's key.
  auto sign_in = [&](const UserInfo& user) {
    // The old user is removed before the new one is saved, so one account is signed in at a time.
    // These assertions leave the lambda only, not the function around it.
    ASSERT_TRUE(db::user_repo::clear_user(f.ctx().database->lock().conn()).ok());
    ASSERT_TRUE(db::user_repo::save_user(f.ctx().database->lock().conn(), user).ok());
  };
  sign_in({"account-other", "13900000000", "o"});
  f.ok("add_cert_image", {{"instanceId", c2["id"]},
                          {"imageBytes", testing_support::as_base64(
                                             testing_support::make_picture(300, 200, "jpeg", 3))},
                          {"ocrText", "其他账户"}});
  // Back to the fixture's own account: the commands below and a later snapshot must run under its
  // key, not the other account's.
  sign_in(f.account());

  json r1 = f.ok("create_resume", {{"title", "求职简历"}, {"templateId", "classic"}});
  f.ok("create_resume", {{"title", "空白简历"}, {"templateId", "modern"}});
  // The block's content is itself JSON text, passed on as a string. The first resume is used up to
  // its third block, so its template must create at least three.
  f.ok("update_resume_block",
       {{"blockId", r1["blocks"][0]["id"]}, {"content", R"({"name":"张三","phone":"138"})"}});
  // Links both certificates to one resume, including the one whose encrypted value cannot be
  // opened.
  f.ok("link_cert_to_resume", {{"resumeId", r1["id"]}, {"certId", c1["id"]}});
  f.ok("link_cert_to_resume", {{"resumeId", r1["id"]}, {"certId", c2["id"]}});
  // Hides one block directly in the table, so the set holds both visible and hidden blocks.
  f.sql("UPDATE resume_block SET is_visible = 0 WHERE id = '" +
        r1["blocks"][2]["id"].get<std::string>() + "'");
  // The settings mix strings with a boolean, so a copy has to keep more than one kind of value.
  f.ok("save_settings",
       {{"settings", {{"theme", "dark"}, {"language", "en"}, {"masterPasswordSet", true}}}});
  // Adds a settings row directly, under a key that the save_settings call above did not send.
  f.sql("INSERT INTO settings (key, value) VALUES ('reminder_days', '30')");
}

// Compares types, certificates, resumes and settings, in that order. Rows are matched by position,
// so both snapshots must list the certificates in the same order.
void expect_same_rows(const backup::Contents& a, const backup::Contents& b) {
  EXPECT_EQ(a.types, b.types);
  // Fatal, because the loop indexes both lists with the size of the first. Comparing one
  // certificate at a time lets a failure name its id.
  ASSERT_EQ(a.certs.size(), b.certs.size());
  for (size_t i = 0; i < a.certs.size(); ++i) {
    EXPECT_EQ(a.certs[i], b.certs[i]) << "certificate " << a.certs[i].id;
  }
  EXPECT_EQ(a.resumes, b.resumes);
  EXPECT_EQ(a.settings, b.settings);
}

}  // namespace backup_test
