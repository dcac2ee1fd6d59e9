// Writes of many statements killed part-way: a résumé with all its sections or none, the preset
// catalogue whole or not yet there. The runner is killed at random moments of its expected run.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "ctl_child.hpp"
#include "support/ctl_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
namespace fs = std::filesystem;

// One integer from a query on the file, or -1 when the file or table is not there yet.
int64_t count(const fs::path& dir, const char* sql) {
  sqlite3* db = nullptr;
  // Stays -1 unless a row is read, so an unreadable database cannot be mistaken for a count of 0.
  int64_t n = -1;
  // Opened without the create flag, so a missing file stays missing instead of being made here.
  // Write access lets SQLite finish any recovery that a killed writer left to the next connection.
  if (sqlite3_open_v2((dir / "zennick.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      n = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return n;
}

std::string request(const std::string& command, const json& args) {
  return json{{"command", command}, {"args", args}}.dump();
}

// Printed so that the draws of a failed run are known.
uint32_t seed() {
  const auto s = static_cast<uint32_t>(Clock::now().time_since_epoch().count());
  std::cout << "seed=" << s << "\n";
  return s;
}

// One full batch is timed first, then twelve more are killed somewhere between a fifth and the
// whole of that time. All rounds share one data folder, so the totals build up from round to
// round.
TEST(MultiStepKill, KilledCreateResumeLeavesEveryResumeWithAllItsSections) {
  testing_support::TempDir dir;
  constexpr int kBatch = 10;
  const std::string create =
      request("create_resume", {{"title", "断电"}, {"templateId", "classic"}});
  // How long a batch takes, start-up included.
  double span = 0;
  {
    const auto t0 = Clock::now();
    reliability::CtlChild child(dir.path());
    // All ten requests are queued before the first reply is read, so the child has work waiting
    // when the kill comes.
    for (int i = 0; i < kBatch; ++i) child.send(create);
    for (int i = 0; i < kBatch; ++i) ASSERT_TRUE(child.next_reply(t0 + std::chrono::seconds(60)));
    span = std::chrono::duration<double>(Clock::now() - t0).count();
    ASSERT_EQ(child.finish(), 0);
  }
  std::mt19937 rng(seed());
  // The ten résumés of the timed batch are already in the database.
  int64_t acknowledged = kBatch;
  int cut_off = 0;
  for (int round = 0; round < 12; ++round) {
    const auto t0 = Clock::now();
    // With a span of 2 s the kill falls between 0.4 s and 2 s after the round began.
    const auto kill_at =
        t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                 std::uniform_real_distribution<double>(0.2, 1.0)(rng) * span));
    reliability::CtlChild child(dir.path());
    for (int i = 0; i < kBatch; ++i) child.send(create);
    int replies = 0;
    while (replies < kBatch && child.next_reply(kill_at)) ++replies;
    child.kill_now();
    // Replies give only a lower bound, since a résumé can be committed before its reply is read.
    // After 3 replies in the first round the bound is 13, while the table may hold 14; hence the
    // "at least" check below.
    acknowledged += replies;
    cut_off += replies < kBatch;

    // Counts résumés that do not have exactly seven sections. A query that fails gives -1, which
    // is not 0 either, so it cannot pass unnoticed.
    EXPECT_EQ(count(dir.path(),
                    "SELECT COUNT(*) FROM resume r WHERE (SELECT COUNT(*) FROM resume_block b "
                    "WHERE b.resume_id = r.id) <> 7"),
              0)
        << "round " << round << " after " << replies << " replies";
    EXPECT_GE(count(dir.path(), "SELECT COUNT(*) FROM resume"), acknowledged);
  }
  EXPECT_GT(cut_off, 0);  // or no kill landed in a batch, and the run proved nothing
}

// Each round uses a new folder, so the start that gets killed is a first start with the catalogue
// still to be written.
TEST(MultiStepKill, KilledFirstStartLeavesTheCatalogueWholeOrAbsent) {
  testing_support::TempDir root;
  const std::string list = request("list_cert_types", json::object());
  double span = 0;
  {
    const auto t0 = Clock::now();
    reliability::CtlChild child(root / "measure");
    child.send(list);
    ASSERT_TRUE(child.next_reply(t0 + std::chrono::seconds(60)));
    span = std::chrono::duration<double>(Clock::now() - t0).count();
    ASSERT_EQ(child.finish(), 0);
  }
  std::mt19937 rng(seed());
  for (int round = 0; round < 10; ++round) {
    const fs::path dir = root / std::to_string(round);
    {
      reliability::CtlChild child(dir);
      child.send(list);
      // The kill can come straight after the request is sent or as late as a whole measured run; a
      // reply that arrives sooner ends the wait early.
      const auto kill_at =
          Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                             std::uniform_real_distribution<double>(0.0, 1.0)(rng) * span));
      (void)child.next_reply(kill_at);
      child.kill_now();
    }
    const int64_t types = count(dir, "SELECT COUNT(*) FROM cert_type WHERE is_preset = 1");
    const int64_t fields = count(dir, "SELECT COUNT(*) FROM cert_field");
    // Passing pairs are -1 and -1 (no file or tables yet), 0 and 0 (tables still empty), and 5 and
    // 31 (all written). Five types with no fields, for example, would be a catalogue cut in half.
    EXPECT_TRUE((types <= 0 && fields <= 0) || (types == 5 && fields == 31))
        << "round " << round << ": " << types << " types, " << fields << " fields";

    // The next start completes what the killed one did not.
    testing_support::CtlSession ctl(dir);
    const json listed = ctl.ok("list_cert_types");
    size_t listed_fields = 0;
    for (const json& t : listed) listed_fields += t["fields"].size();
    EXPECT_EQ(listed.size(), 5u) << "round " << round;
    EXPECT_EQ(listed_fields, 31u) << "round " << round;
  }
}

}  // namespace
