// Kills zennickctl with SIGKILL at random moments of a stream of add_cert_image and
// delete_cert_image calls. After every kill each cert_image row must name two complete files
// that open under the data key (the picture byte for byte, a decodable thumbnail); every
// acknowledged add must be there and every acknowledged delete gone; and after the next start-up
// the image folder must hold exactly the files the rows name.
// ZENNICK_IMAGE_CRASH_KILLS (default 10) and ZENNICK_CRASH_SEED repeat or lengthen a run.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "crypto/aes.hpp"
#include "crypto/key_mgr.hpp"
#include "ctl_child.hpp"
#include "db/connection.hpp"
#include "support/ctl_session.hpp"
#include "support/files.hpp"
#include "support/pictures.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// An unset or empty variable gives the fallback, while text that is not a number gives 0 from
// atoi. With zero kills the round loop never runs, so the in_flight check at the end of the test
// fails.
int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// Reads the database file directly rather than through the runner, so the checks see what was
// committed and not what a process reports. Each value comes back as text.
std::vector<std::vector<std::string>> rows(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::vector<std::string>> out;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file;
    // SQLite usually hands back a handle even when opening fails, and that handle still has to be
    // closed.
    sqlite3_close(db);
    return out;
  }
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      const auto* t = sqlite3_column_text(st, c);
      // A NULL column gives a null pointer, which std::string cannot be built from, so it becomes
      // an empty string.
      row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    out.push_back(std::move(row));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// The relative path is an input to the opening call as well as the place to read from, so it must
// be passed exactly as the row stores it, not joined to the folder. A file that does not open
// gives an empty vector, which matches no picture in the pool.
std::vector<uint8_t> open_file(const fs::path& dir, const std::string& relative,
                               std::span<const uint8_t> key) {
  const std::string sealed = testing_support::slurp(dir / relative);
  auto plain = crypto::aes::open(
      std::span(reinterpret_cast<const uint8_t*>(sealed.data()), sealed.size()), key,
      std::span(reinterpret_cast<const uint8_t*>(relative.data()), relative.size()));
  return plain ? plain.value() : std::vector<uint8_t>{};
}

TEST(ImageCrashSafety, KillsDuringPictureWritesLeaveWholePicturesAndNoLeftovers) {
  const int kills = env_int("ZENNICK_IMAGE_CRASH_KILLS", 10);
  // The mask keeps the clock value within a non-negative int. A fixed seed repeats the random
  // draws, but where a kill lands still depends on how fast the machine runs.
  const auto seed = static_cast<uint32_t>(env_int(
      "ZENNICK_CRASH_SEED",
      static_cast<int>(std::chrono::system_clock::now().time_since_epoch().count() & 0x7fffffff)));
  std::mt19937 rng(seed);
  SCOPED_TRACE("seed=" + std::to_string(seed));
  testing_support::TempDir dir;

  // A picture's index here is its identity for the rest of the test: acked stores the index, and
  // pool_index finds it again from decrypted bytes.
  std::vector<std::vector<uint8_t>> pool;
  for (uint32_t i = 0; i < 4; ++i)
    pool.push_back(testing_support::make_picture(260, 180, "png", i));
  // Compares all the bytes, so a truncated or mixed file gives -1 just as an unreadable one does.
  auto pool_index = [&](const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < pool.size(); ++i) {
      if (pool[i] == bytes) return static_cast<int>(i);
    }
    return -1;
  };

  std::string cert_id;
  double add_seconds = 0;
  {
    testing_support::CtlSession s(dir.path());
    const json types = s.ok("list_cert_types");
    cert_id = s.ok("create_cert", {{"typeId", types[0]["id"]},
                                   {"name", "断电测试"},
                                   {"notes", ""},
                                   {"values", json::array()}})["id"];
    // Times one add without start-up or the certificate calls; the kill window below scales with
    // it.
    const auto t0 = Clock::now();
    s.ok("add_cert_image",
         {{"instanceId", cert_id}, {"imageBytes", testing_support::as_base64(pool[0])}});
    add_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    s.finish();
  }
  // The key is fetched in a scope of its own, so the Database object is gone before the first
  // child starts on the same folder.
  util::SecretBytes key;
  {
    auto database = db::Database::open(dir.path());
    ASSERT_TRUE(database);
    key = crypto::key_mgr::get_encryption_key(database.value()->lock().conn()).value();
  }
  const fs::path db_file = dir / db::kDatabaseFileName;
  std::map<std::string, int> acked;  // image id -> pool index, as acknowledged
  // The only row so far is the set-up picture, which is pool[0], hence index 0.
  for (const auto& r : rows(db_file, "SELECT id FROM cert_image")) acked[r[0]] = 0;

  int in_flight = 0;
  for (int round = 0; round < kills; ++round) {
    const auto started = Clock::now();
    // The window grows with the speed of this machine and with the four calls of a round: an add
    // of 0.05 s gives 0.2 + 4 * 0.05 = 0.4 s. It is counted from before the child starts, so
    // start-up uses up part of it.
    const double span = 0.2 + 4 * add_seconds;
    const auto kill_at =
        started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                      std::uniform_real_distribution<double>(0, span)(rng)));
    reliability::CtlChild child(dir.path());
    // Holds a delete that got no reply. It may or may not have committed, so both outcomes are
    // accepted below.
    std::set<std::string> maybe_deleted;
    for (int op = 0; op < 4; ++op) {
      // One call in three is a delete (a 0 out of 0, 1, 2), provided there is an acknowledged
      // picture to delete.
      const bool remove = !acked.empty() && std::uniform_int_distribution<int>(0, 2)(rng) == 0;
      std::string target;
      int picture = -1;
      if (remove) {
        auto it = acked.begin();
        // The distribution includes its upper bound, hence size() - 1; remove is only true when
        // acked is not empty, so this cannot wrap.
        std::advance(it, std::uniform_int_distribution<size_t>(0, acked.size() - 1)(rng));
        target = it->first;
        child.send(json{{"command", "delete_cert_image"}, {"args", {{"imageId", target}}}}.dump());
      } else {
        picture = std::uniform_int_distribution<int>(0, static_cast<int>(pool.size()) - 1)(rng);
        child.send(json{
            {"command", "add_cert_image"},
            {"args",
             {{"instanceId", cert_id}, {"imageBytes", testing_support::as_base64(pool[picture])}}}}
                       .dump());
      }
      // Each request waits for its reply before the next is sent, so a kill leaves at most one
      // call whose outcome is unknown.
      const auto reply = child.next_reply(kill_at);
      if (!reply) {
        ++in_flight;
        // A cut-off add has no id to note down; if it committed, it shows up below as a row that
        // acked does not know.
        if (remove) maybe_deleted.insert(target);
        break;
      }
      const json r = json::parse(*reply);
      ASSERT_TRUE(r.contains("ok")) << *reply;
      if (remove) {
        acked.erase(target);
      } else {
        acked[r["ok"]["id"]] = picture;
      }
    }
    // Also reached when all four calls were answered in time; such a kill hits an idle child and
    // does not count as in flight.
    child.kill_now();

    // Straight after the kill: every row's files are whole.
    std::set<std::string> present;
    // Must run before the next start-up, whose clean-up could otherwise hide what the kill left
    // behind.
    for (const auto& r : rows(db_file, "SELECT id, file_path, thumbnail_path FROM cert_image")) {
      present.insert(r[0]);
      const auto picture = open_file(dir.path(), r[1], key);
      const int index = pool_index(picture);
      EXPECT_GE(index, 0) << "round " << round << ": " << r[0] << " does not hold a whole picture";
      if (acked.count(r[0])) {
        EXPECT_EQ(index, acked[r[0]]);
      }
      const auto thumb = testing_support::decode_info(open_file(dir.path(), r[2], key));
      EXPECT_GT(thumb.width, 0) << "round " << round << ": thumbnail of " << r[0];
      if (!acked.count(r[0])) acked[r[0]] = index;  // a cut-off add that committed
    }
    // A picture without a row is legitimate only if its delete was cut off. It is dropped from
    // acked either way, so later rounds neither target it nor report it again.
    for (auto it = acked.begin(); it != acked.end();) {
      if (present.count(it->first)) {
        ++it;
        continue;
      }
      EXPECT_TRUE(maybe_deleted.count(it->first))
          << "round " << round << ": acknowledged picture " << it->first << " is gone";
      it = acked.erase(it);
    }

    // After the next start-up the folder holds exactly the named files.
    testing_support::CtlSession s(dir.path());
    // Waiting for a reply makes sure the runner is up before the folder is listed.
    s.ok("list_cert_types");
    std::set<std::string> named, files;
    for (const auto& r : rows(db_file, "SELECT file_path, thumbnail_path FROM cert_image")) {
      named.insert(r[0]);
      named.insert(r[1]);
    }
    for (const auto& e : fs::directory_iterator(dir / "images")) {
      files.insert("images/" + e.path().filename().string());
    }
    // Comparing whole sets catches both a leftover file that no row names and a row whose file is
    // missing.
    EXPECT_EQ(files, named) << "round " << round;
    s.finish();
  }
  std::cout << "image-crash-safety kills=" << kills << " in_flight=" << in_flight
            << " pictures=" << acked.size() << " seed=" << seed << "\n";
  // Without a single interrupted call the checks above would pass and show nothing.
  EXPECT_GT(in_flight, 0) << "no kill hit a call in flight";
}

}  // namespace
