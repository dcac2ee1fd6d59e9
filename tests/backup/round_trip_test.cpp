// Export, inspect and import through the command table: a folder with every kind of record comes
// back equal, row by row, in a fresh folder under another account; failures change nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <regex>

#include "app/dispatch.hpp"
#include "backup/container.hpp"
#include "backup/payload.hpp"
#include "backup_fixture.hpp"
#include "db/user_repo.hpp"
#include "support/files.hpp"
#include "support/pictures.hpp"
#include "support/temp_dir.hpp"

namespace {

using backup_test::Folder;
using backup_test::json;
using testing_support::TempDir;

// 18 characters but 22 bytes in UTF-8, so the command, which takes it as JSON text, and
// payload_of, which passes raw bytes, must agree on the encoding for the file to open.
constexpr const char* kPassword = "长城-Great-Wall-2026";

// Opens a backup file without going through the commands and returns the decrypted payload:
// length, manifest and blob area. If opening fails, it records a test failure and returns an empty
// payload.
std::vector<uint8_t> payload_of(const std::string& path, const std::string& password) {
  std::string bytes = testing_support::slurp(path);
  std::vector<uint8_t> file(bytes.begin(), bytes.end());
  auto opened = backup::container::open(
      file, {reinterpret_cast<const uint8_t*>(password.data()), password.size()}, {});
  EXPECT_TRUE(opened.ok());
  return opened ? opened.value() : std::vector<uint8_t>{};
}

// Every picture the folder lists, by id: its recognised text, order, scan, corners, turn and
// side, and the data URLs of the picture, its scan and their thumbnails as get_cert_image gives
// them (or its error).
std::map<std::string, json> pictures(Folder& f) {
  std::map<std::string, json> out;
  for (const json& cert : f.ok("list_certs")) {
    for (const json& img : cert["images"]) {
      json seen;
      for (const char* key : {"ocrText", "sortOrder", "hasScan", "corners", "rotation", "side"}) {
        seen[key] = img[key];
      }
      // Gives four entries per picture: the scan variant is stored as "picture" and
      // "pictureThumbnail", the other as "original" and "originalThumbnail".
      for (const char* variant : {"scan", "original"}) {
        for (bool thumbnail : {false, true}) {
          // Calls dispatch directly because the source folder holds a picture that cannot be
          // opened, and that error is a result to record here.
          auto reply = app::dispatch(
              f.ctx(), "get_cert_image",
              {{"imageId", img["id"]}, {"thumbnail", thumbnail}, {"variant", variant}});
          const std::string text = reply ? reply->value.get<std::string>() : "no reply";
          // The "error: " prefix is what readable() looks for to drop such pictures, so the two
          // must change together.
          seen[std::string(variant == std::string("scan") ? "picture" : "original") +
               (thumbnail ? "Thumbnail" : "")] = reply && reply->ok ? text : "error: " + text;
        }
      }
      out[img["id"].get<std::string>()] = seen;
    }
  }
  return out;
}

// The payload with its manifest changed by `change`; the blob area stays as it was.
std::vector<uint8_t> with_manifest(const std::vector<uint8_t>& payload,
                                   const std::function<void(json&)>& change) {
  const uint32_t m =
      payload[0] | (payload[1] << 8) | (payload[2] << 16) | (uint32_t{payload[3]} << 24);
  json manifest = json::parse(payload.begin() + 4, payload.begin() + 4 + m);
  change(manifest);
  const std::string text = manifest.dump();
  std::vector<uint8_t> out;
  // The length is written anew because the edited manifest has a different size. Picture ranges
  // count from the start of the blob area, not of the payload, so they stay right when the
  // manifest grows or shrinks.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(text.size() >> (8 * i)));
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), payload.begin() + 4 + m, payload.end());
  return out;
}

// Writes `payload` as a backup file sealed with `password`.
void seal_to(const std::filesystem::path& path, const std::vector<uint8_t>& payload,
             const std::string& password) {
  auto file = backup::container::seal(
      payload, {reinterpret_cast<const uint8_t*>(password.data()), password.size()},
      backup_test::kFastKdf);
  // ASSERT leaves only this function; the calling test goes on and meets the absent file when it
  // imports it.
  ASSERT_TRUE(file.ok());
  testing_support::spit(path, std::string(file.value().begin(), file.value().end()));
}

// Drops the pictures whose shown variant could not be opened. A backup leaves those out, so what
// remains is what a restored folder should list. The map is taken by value, so the caller keeps
// the full one.
std::map<std::string, json> readable(std::map<std::string, json> all) {
  std::erase_if(all, [](const auto& p) {
    return p.second["picture"].template get<std::string>().starts_with("error: ");
  });
  return all;
}

// Before each test, fills a source folder under account-a and exports it. Most tests then import
// that file into a second folder under another account and compare the two. Changes a test makes
// to the source afterwards are not in the file.
class BackupRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = std::make_unique<Folder>(tmp_ / "a", "account-a");
    backup_test::fill_every_kind(*source_);
    // The token is stored before the export; otherwise its absence from the payload would prove
    // nothing.
    db::user_repo::save_token(source_->ctx().database->lock().conn(), "TOKEN-must-not-travel")
        .value();
    path_ = source_->ok("export_backup", {{"password", kPassword}}).get<std::string>();
  }

  // Declared first and so destroyed last, after the Folder that works inside it.
  TempDir tmp_;
  std::unique_ptr<Folder> source_;
  std::string path_;
};

TEST_F(BackupRoundTrip, ExportWritesAPrivateFileOnTheDesktopWithoutOverwriting) {
  const std::filesystem::path p(path_);
  EXPECT_EQ(p.parent_path(), source_->desktop());
  EXPECT_TRUE(
      std::regex_match(p.filename().string(), std::regex(R"(zennick-backup_\d{8}_\d{6}\.zkbak)")))
      << p.filename();
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // The mask drops the file type bits that stat also returns, leaving the permissions: read and
  // write for the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Within the same second the next export takes the next free name.
  const std::string second = source_->ok("export_backup", {{"password", kPassword}});
  EXPECT_NE(second, path_);
  EXPECT_TRUE(std::filesystem::exists(path_));
  // No temporary file is left beside them.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(source_->desktop())) {
    files += 1;
    EXPECT_EQ(e.path().extension(), ".zkbak") << e.path();
  }
  // One file from SetUp and one from the second export.
  EXPECT_EQ(files, 2u);
}

TEST_F(BackupRoundTrip, ThePayloadHoldsValuesInClearButNeverTheAccountOrItsToken) {
  const auto payload = payload_of(path_, kPassword);
  const std::string text(payload.begin(), payload.end());
  // This value has to be found: it shows that the payload was opened and holds decrypted values,
  // without which the searches for absent text would pass on an empty string.
  EXPECT_NE(text.find("110101199001011234"), std::string::npos);
  EXPECT_EQ(text.find("TOKEN-must-not-travel"), std::string::npos);
  EXPECT_EQ(text.find("account-a"), std::string::npos);
  EXPECT_EQ(text.find("13800000000"), std::string::npos);
  EXPECT_EQ(text.find("encryption_salt"), std::string::npos);
  // And the file itself shows none of it.
  const std::string file = testing_support::slurp(path_);
  EXPECT_EQ(file.find("110101199001011234"), std::string::npos);
  EXPECT_EQ(file.find("张三"), std::string::npos);
}

TEST_F(BackupRoundTrip, InspectCountsTheBackupAndWhatAReplaceWouldLose) {
  Folder fresh(tmp_ / "b", "account-b");
  json s = fresh.ok("inspect_backup", {{"path", path_}, {"password", kPassword}});
  EXPECT_EQ(s["formatVersion"], 1);
  // The source lists three pictures but only two are counted here; the third is reported below as
  // unreadable.
  EXPECT_EQ(s["contents"], json({{"types", 6}, {"certs", 3}, {"images", 2}, {"resumes", 2}}));
  EXPECT_EQ(s["deletedCerts"], 1);
  EXPECT_EQ(s["unreadableValues"], 1);
  EXPECT_EQ(s["unreadableImages"], 1);  // the picture stored under another account's key
  EXPECT_EQ(s["settings"], 4);
  // A new folder starts with five preset types and no other records.
  EXPECT_EQ(s["local"], json({{"types", 5}, {"certs", 0}, {"images", 0}, {"resumes", 0}}));
  EXPECT_EQ(s["localOnly"], s["local"]);  // fresh presets have ids of their own
  EXPECT_TRUE(std::regex_match(s["createdAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  // Inspecting from the source folder: only the picture it could not open is missing.
  json own = source_->ok("inspect_backup", {{"path", path_}, {"password", kPassword}});
  EXPECT_EQ(own["localOnly"], json({{"types", 0}, {"certs", 0}, {"images", 1}, {"resumes", 0}}));
}

TEST_F(BackupRoundTrip, ReplaceIntoAFreshFolderUnderAnotherAccountComesBackEqual) {
  Folder fresh(tmp_ / "b", "account-b");
  json summary =
      fresh.ok("import_backup", {{"path", path_}, {"password", kPassword}, {"mode", "replace"}});
  EXPECT_EQ(summary["mode"], "replace");
  EXPECT_EQ(summary["added"],
            json({{"types", 6}, {"certs", 3}, {"images", 2}, {"resumes", 2}, {"settings", 4}}));
  // The five types removed are the presets the fresh folder started with.
  EXPECT_EQ(summary["removed"]["types"], 5);
  // Compares what the two folders hold, not what the summary says, so a row that is counted but
  // stored wrongly is still noticed.
  backup_test::expect_same_rows(source_->snapshot(), fresh.snapshot());
  // Encrypted values are stored encrypted under the new folder's key, not in clear.
  EXPECT_EQ(fresh.count("SELECT COUNT(*) FROM cert_field_value WHERE value_text = "
                        "'110101199001011234'"),
            0);
  // The signed-in account stays the new folder's own.
  auto user = db::user_repo::get_user(fresh.ctx().database->lock().conn());
  ASSERT_TRUE(user.ok() && user.value());
  EXPECT_EQ(user.value()->id, "account-b");
  // Commands see the restored certificates decrypted.
  json certs = fresh.ok("list_certs");
  EXPECT_NE(certs.dump().find("110101199001011234"), std::string::npos);
}

TEST_F(BackupRoundTrip, PicturesComeBackSealedUnderTheRestoringAccountAndOpen) {
  const auto before = pictures(*source_);
  ASSERT_EQ(before.size(), 3u);
  // Fixes the expected numbers first: if no picture could be opened, both sides of the comparison
  // below would be empty and it would pass.
  ASSERT_EQ(readable(before).size(), 2u);
  for (const char* mode : {"replace", "merge"}) {
    // Each mode gets its own folder and account, so the merge cannot find rows the replace has
    // already written.
    Folder fresh(tmp_ / mode, std::string("account-") + mode);
    fresh.ok("import_backup", {{"path", path_}, {"password", kPassword}, {"mode", mode}});
    // The same data URLs and recognised text; the unreadable picture is not there at all.
    EXPECT_EQ(pictures(fresh), readable(before)) << mode;
    // At rest: neither the picture, its thumbnail nor its text in clear.
    const auto data = fresh.ctx().paths.data_dir;
    const auto shown = testing_support::parse_data_url(fresh.ok(
        "get_cert_image", {{"imageId", readable(before).begin()->first}, {"thumbnail", true}}));
    const std::string text = "公民身份号码";
    // Each needle is looked for in the files under the data folder, the database as well as the
    // picture files. The check means something only while make_picture gives the same bytes here
    // as when the source folder was filled.
    for (const auto& needle : {testing_support::make_picture(400, 260, "png", 1), shown.bytes,
                               std::vector<uint8_t>(text.begin(), text.end())}) {
      EXPECT_FALSE(testing_support::occurs_under(data.string(), needle)) << mode;
    }
  }
}

TEST_F(BackupRoundTrip, ScansCornersTurnsAndSidesComeBackAsTheyWere) {
  const auto before = readable(pictures(*source_));
  ASSERT_EQ(before.size(), 2u);
  size_t scanned = 0;
  for (const auto& [id, seen] : before) {
    if (!seen["hasScan"].get<bool>()) continue;
    ++scanned;
    EXPECT_EQ(seen["rotation"], 90);
    EXPECT_EQ(seen["side"], "back");
    // A picture without a scan shows its original, so a difference here proves that the scan
    // itself was returned.
    EXPECT_NE(seen["picture"], seen["original"]);
  }
  // Without this count the loop could skip every picture and the test would pass having checked
  // none.
  ASSERT_EQ(scanned, 1u);
  for (const char* mode : {"replace", "merge"}) {
    Folder fresh(tmp_ / mode, std::string("account-") + mode);
    fresh.ok("import_backup", {{"path", path_}, {"password", kPassword}, {"mode", mode}});
    // The scan's bytes travelled: the restored folder shows them without making it again.
    EXPECT_EQ(pictures(fresh), before) << mode;
    for (const auto& [id, seen] : before) {
      // Asking for a scan again must keep the restored corners and turn. For the picture that has
      // no scan, the call only has to succeed.
      const json again = fresh.ok("scan_cert_image", {{"imageId", id}});
      if (seen["hasScan"].get<bool>()) {
        EXPECT_EQ(again["corners"], seen["corners"]) << mode;
        EXPECT_EQ(again["rotation"], 90) << mode;
      }
    }
  }
}

TEST_F(BackupRoundTrip, ABackupFromBeforeScansRestoresAndItsScansAreMadeAgain) {
  // The file as a build from before scans wrote it: no scan, corners, turn or side.
  const auto payload = with_manifest(payload_of(path_, kPassword), [](json& m) {
    for (json& cert : m["certs"]) {
      for (json& image : cert["images"]) {
        for (const char* key : {"scan", "scanThumbnail", "corners", "rotation", "side"}) {
          // Makes sure the key is really written today, so a renamed key cannot turn this into a
          // test of the current format. ASSERT leaves only the lambda, not the test.
          ASSERT_TRUE(image.contains(key)) << key;
          image.erase(key);
        }
      }
    }
  });
  seal_to(tmp_ / "older.zkbak", payload, kPassword);
  const auto before = readable(pictures(*source_));

  Folder fresh(tmp_ / "b", "account-b");
  json summary = fresh.ok(
      "import_backup",
      {{"path", (tmp_ / "older.zkbak").string()}, {"password", kPassword}, {"mode", "replace"}});
  EXPECT_EQ(summary["added"]["images"], 2);
  const auto restored = pictures(fresh);
  ASSERT_EQ(restored.size(), before.size());
  for (const auto& [id, seen] : restored) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(before.count(id));
    // Only the scan keys were taken out, so the picture's own range still points at its bytes and
    // the original must be identical.
    EXPECT_EQ(seen["original"], before.at(id)["original"]);
    EXPECT_FALSE(seen["hasScan"].get<bool>());
    EXPECT_EQ(seen["picture"], seen["original"]);  // shown as the original until scanned
    EXPECT_EQ(seen["rotation"], 0);
    EXPECT_EQ(seen["side"], "");
    // The original alone is enough to make the scan: the flag was false just above and is true
    // after this call.
    EXPECT_TRUE(fresh.ok("scan_cert_image", {{"imageId", id}})["hasScan"].get<bool>());
  }
}

TEST_F(BackupRoundTrip, ReplacingTheSameFolderKeepsItsPicturesAndRemovesTheOldFiles) {
  const auto before = pictures(*source_);
  source_->ok("import_backup", {{"path", path_}, {"password", kPassword}, {"mode", "replace"}});
  // The source had a third picture that could not be opened. The backup does not hold it, so
  // replacing removes it even from the folder the backup came from.
  EXPECT_EQ(pictures(*source_), readable(before));
  // Two pictures with a thumbnail each and one scan with its thumbnail, written anew; the old
  // files are gone.
  size_t files = 0;
  for (const auto& e :
       std::filesystem::directory_iterator(source_->ctx().paths.data_dir / "images")) {
    ++files;
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
  EXPECT_EQ(files, 6u);
}

TEST_F(BackupRoundTrip, MergeIntoAFreshFolderTakesOverTheUnusedPresetsAndComesBackEqual) {
  Folder fresh(tmp_ / "b", "account-b");
  json summary =
      fresh.ok("import_backup", {{"path", path_}, {"password", kPassword}, {"mode", "merge"}});
  EXPECT_EQ(summary["mode"], "merge");
  // A merge also removes presets that nothing uses. Without that the folder would end with 5 + 6 =
  // 11 types and the row comparison below would fail.
  EXPECT_EQ(summary["removed"]["types"], 5);
  backup_test::expect_same_rows(source_->snapshot(), fresh.snapshot());
}

TEST_F(BackupRoundTrip, MergeKeepsLocalEditsAndAddsOnlyWhatIsMissing) {
  Folder other(tmp_ / "b", "account-b");
  // Starting from a replace gives both sides the same ids, which is how the merge can tell what is
  // already there.
  other.ok("import_backup", {{"path", path_}, {"password", kPassword}, {"mode", "replace"}});
  // Local changes after the restore: a certificate renamed, a résumé deleted, a setting changed,
  // and a certificate of its own.
  const auto before = other.snapshot();
  const std::string renamed = before.certs[0].id;
  other.sql("UPDATE cert_instance SET name = '本地改名' WHERE id = '" + renamed + "'");
  // The merge sees only that the row is missing, not that it was deleted, so this résumé comes
  // back and is the single addition counted below.
  other.sql("DELETE FROM resume WHERE id = '" + before.resumes[1].id + "'");
  other.sql("UPDATE settings SET value = 'light' WHERE key = 'theme'");
  // Uses a type that came with the restore, since the type_id must refer to an existing row.
  other.sql(
      "INSERT INTO cert_instance (id, type_id, name, created_at, updated_at) VALUES "
      "('local-only-cert', '" +
      before.types[1].id + "', '本地', 'x', 'x')");

  json summary =
      other.ok("import_backup", {{"path", path_}, {"password", kPassword}, {"mode", "merge"}});
  EXPECT_EQ(summary["added"],
            json({{"types", 0}, {"certs", 0}, {"images", 0}, {"resumes", 1}, {"settings", 0}}));
  // Pictures of kept certificates appear in neither count, so images is 0 in both. The changed
  // theme is among the four settings kept.
  EXPECT_EQ(summary["kept"],
            json({{"types", 6}, {"certs", 3}, {"images", 0}, {"resumes", 1}, {"settings", 4}}));
  const auto after = other.snapshot();
  EXPECT_EQ(after.resumes.size(), 2u);
  // Three certificates from the backup and the local one.
  EXPECT_EQ(after.certs.size(), 4u);
  for (const auto& c : after.certs) {
    if (c.id == renamed) {
      EXPECT_EQ(c.name, "本地改名");
    }
  }
  for (const auto& s : after.settings) {
    if (s.key == "theme") {
      EXPECT_EQ(s.value, "light");
    }
  }
}

TEST_F(BackupRoundTrip, FailuresChangeNothingAndSayWhich) {
  Folder target(tmp_ / "b", "account-b");
  // Gives the target a row of its own, so a replace that cleared the folder before failing would
  // be noticed.
  target.ok("create_resume", {{"title", "留着"}, {"templateId", "classic"}});
  const auto before = target.snapshot();
  auto damaged = testing_support::slurp(path_);
  // Flips a single bit in the middle; that alone must make the content check fail.
  damaged[damaged.size() / 2] ^= 1;
  testing_support::spit(tmp_ / "damaged.zkbak", damaged);
  // Cut from the damaged bytes, yet expected to be reported as incomplete: a short file is
  // recognised before its content is checked.
  testing_support::spit(tmp_ / "cut.zkbak", damaged.substr(0, 300));
  testing_support::spit(tmp_ / "empty.zkbak", "");

  struct Case {
    std::string path, password, mode, expected;
  };
  // The wrong password has 16 characters, so it is refused for being wrong and not for its length.
  // The last row has a good file and password, so only the mode can be at fault.
  const std::vector<Case> table = {
      {path_, "wrong password!!", "replace", "备份错误: 备份密码不正确"},
      {(tmp_ / "damaged.zkbak").string(), kPassword, "replace",
       "备份错误: 备份文件已损坏（内容校验失败）"},
      {(tmp_ / "cut.zkbak").string(), kPassword, "merge", "备份错误: 备份文件不完整（被截断）"},
      {(tmp_ / "empty.zkbak").string(), kPassword, "merge", "备份错误: 备份文件是空的"},
      {(tmp_ / "missing.zkbak").string(), kPassword, "merge",
       "备份错误: 无法读取备份文件：No such file or directory"},
      {tmp_.path().string(), kPassword, "merge", "备份错误: 无法读取备份文件：不是普通文件"},
      {path_, kPassword, "overwrite", "备份错误: 导入方式只能是 merge 或 replace"},
  };
  for (const Case& c : table) {
    EXPECT_EQ(target.error("import_backup",
                           {{"path", c.path}, {"password", c.password}, {"mode", c.mode}}),
              c.expected);
    // inspect_backup takes no mode, so that row applies to the import alone.
    if (c.mode != "overwrite") {
      EXPECT_EQ(target.error("inspect_backup", {{"path", c.path}, {"password", c.password}}),
                c.expected);
    }
  }
  backup_test::expect_same_rows(before, target.snapshot());
}

TEST_F(BackupRoundTrip, ARestoreThatFailsPartWayRollsBackAndRemovesItsFiles) {
  // A backup whose last certificate names a type that exists nowhere: the inserts before it
  // succeed, that one fails on the foreign key.
  auto payload = payload_of(path_, kPassword);
  auto contents = backup::payload::decode(payload).value();
  contents.certs.push_back(contents.certs[0]);
  contents.certs.back().id = "another-id";
  contents.certs.back().type_id = "no-such-type";
  // The copied values and pictures get new ids; with the old ones the import could fail on a
  // duplicate id before the missing type was reached.
  for (auto& v : contents.certs.back().values) v.id += "-copy";
  for (auto& i : contents.certs.back().images) i.id += "-copy";
  const std::string pw = "password-of-the-bad-file";
  auto file = backup::container::seal(backup::payload::encode(contents).value(),
                                      {reinterpret_cast<const uint8_t*>(pw.data()), pw.size()},
                                      backup_test::kFastKdf);
  testing_support::spit(tmp_ / "bad.zkbak", std::string(file.value().begin(), file.value().end()));

  Folder target(tmp_ / "b", "account-b");
  const auto before = target.snapshot();
  // Both modes run on the same target, so the second also depends on the first having left nothing
  // behind.
  for (const char* mode : {"merge", "replace"}) {
    const std::string err =
        target.error("import_backup",
                     {{"path", (tmp_ / "bad.zkbak").string()}, {"password", pw}, {"mode", mode}});
    EXPECT_EQ(err, "数据库错误: FOREIGN KEY constraint failed") << mode;
    backup_test::expect_same_rows(before, target.snapshot());
    const auto images = target.ctx().paths.data_dir / "images";
    // The new folder has no pictures of its own, so any file found here would come from the failed
    // import.
    EXPECT_TRUE(!std::filesystem::exists(images) || std::filesystem::is_empty(images)) << mode;
  }
}

// Nine ASCII characters are refused, while ten Chinese characters, 30 bytes in UTF-8, are
// accepted.
TEST_F(BackupRoundTrip, ShortPasswordsAreRefusedAndNoPasswordIsEchoed) {
  EXPECT_EQ(source_->error("export_backup", {{"password", "123456789"}}),
            "备份错误: 备份密码至少需要 10 个字符");
  // Ten characters, not ten bytes.
  source_->ok("export_backup", {{"password", "一二三四五六七八九十"}});
  // Long enough for the minimum but wrong, so the error comes from trying the password, where it
  // could slip into the message.
  const std::string err = source_->error(
      "import_backup", {{"path", path_}, {"password", "secret-guess-1"}, {"mode", "merge"}});
  EXPECT_EQ(err.find("secret-guess-1"), std::string::npos);
}

}  // namespace
