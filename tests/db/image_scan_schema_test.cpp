// A data file from before pictures had scans: its pictures gain empty scan columns and read as
// before; corners stored in a form this build does not read come back as none.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "app/startup.hpp"
#include "db/cert_image_repo.hpp"
#include "db/migrations.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::TempDir;

// Changes the data file over a separate SQLite connection, bypassing the application's own
// database layer. sqlite3_exec runs the statements in turn and stops at the first error, so false
// can mean that some were already applied.
bool write_outside(const std::filesystem::path& dir, const std::string& sql) {
  sqlite3* raw = nullptr;
  const bool ok = sqlite3_open((dir / "zennick.db").c_str(), &raw) == SQLITE_OK &&
                  sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  // Closing is needed even when opening failed, because SQLite usually hands back a handle in that
  // case too.
  sqlite3_close(raw);
  return ok;
}

app::PlatformPaths paths_for(const std::filesystem::path& dir) {
  app::PlatformPaths p;
  p.data_dir = dir;
  return p;
}

// The first start creates a current file, and its context ends with its block, before the file is
// taken back to version 3 from outside. The second start then has to upgrade a file that already
// holds a picture.
TEST(ImageScanSchema, PicturesOfAnOlderFileGainEmptyScansAndKeepTheirRows) {
  TempDir tmp;
  { ASSERT_TRUE(app::start_up(paths_for(tmp.path())).ok()); }
  // The file as the build before scans left it: version 3, cert_image without the scan columns.
  ASSERT_TRUE(write_outside(
      tmp.path(),
      "PRAGMA foreign_keys=OFF;"
      "ALTER TABLE cert_image DROP COLUMN scan_path;"
      "ALTER TABLE cert_image DROP COLUMN scan_thumbnail_path;"
      "ALTER TABLE cert_image DROP COLUMN corners;"
      "ALTER TABLE cert_image DROP COLUMN rotation;"
      "ALTER TABLE cert_image DROP COLUMN side;"
      "INSERT INTO cert_type (id, name, created_at, updated_at) VALUES ('t1', '身份证', 'a', 'a');"
      "INSERT INTO cert_instance (id, type_id, name, notes, created_at, updated_at) VALUES "
      "('c1', 't1', '我的', '', 'a', 'a');"
      "INSERT INTO cert_image (id, instance_id, file_path, thumbnail_path, ocr_text, sort_order) "
      "VALUES ('i1', 'c1', 'images/i1.img', 'images/i1.thumb', NULL, 0);"
      "PRAGMA user_version = 3;"));

  // The stored version 3 is what makes this start add the five dropped columns again.
  auto ctx = app::start_up(paths_for(tmp.path()));
  ASSERT_TRUE(ctx.ok()) << ctx.error().text;
  auto guard = ctx.value().database->lock();
  auto row = db::cert_image_repo::find_image(guard.conn(), "i1");
  // Two things can go wrong here, a failed query and a missing row, and the message tells them
  // apart.
  ASSERT_TRUE(row.ok() && row.value()) << (row.ok() ? "no row" : row.error().text);
  EXPECT_EQ(row.value()->file_path, "images/i1.img");
  EXPECT_EQ(row.value()->scan_path, "");
  EXPECT_EQ(row.value()->scan_thumbnail_path, "");
  EXPECT_FALSE(row.value()->corners);
  EXPECT_EQ(row.value()->rotation, 0);
  EXPECT_EQ(row.value()->side, "");

  // Seven numbers, nine numbers, eight fields that are not numbers, and an empty text. Each must
  // read as no corners while the picture itself is still found.
  for (const char* stored : {"0.1,0.1,0.9,0.1,0.9,0.9,0.1", "0.1,0.1,0.9,0.1,0.9,0.9,0.1,0.9,1",
                             "a,b,c,d,e,f,g,h", ""}) {
    ASSERT_TRUE(guard->execute("UPDATE cert_image SET corners = ?1 WHERE id = 'i1'",
                               {std::string_view(stored)}));
    EXPECT_FALSE(db::cert_image_repo::find_image(guard.conn(), "i1").value()->corners) << stored;
  }
  ASSERT_TRUE(guard->execute(
      "UPDATE cert_image SET corners = '0.1,0.2,0.9,0.1,0.9,0.9,0.1,0.9' WHERE id = 'i1'"));
  // The eight numbers are four x,y pairs in order, so the second number, 0.2, is the y of corner 0
  // and the eighth, 0.9, the y of corner 3.
  const auto corners = db::cert_image_repo::find_image(guard.conn(), "i1").value()->corners;
  ASSERT_TRUE(corners);
  EXPECT_DOUBLE_EQ((*corners)[0].y, 0.2);
  EXPECT_DOUBLE_EQ((*corners)[3].y, 0.9);
}

}  // namespace
