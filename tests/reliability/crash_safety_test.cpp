// Kills zennickctl with SIGKILL at random moments of a stream of certificate and résumé writes
// and checks the database after every kill (see crash_harness.hpp). CI runs 15 kills;
// bench/run runs 200 through ZENNICK_CRASH_KILLS. ZENNICK_CRASH_SEED repeats a run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "crash_harness.hpp"
#include "support/temp_dir.hpp"

namespace {

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

TEST(CrashSafety, KillsMidStreamLeaveEveryCertificateWholeAndLoseNothingAcknowledged) {
  const int kills = env_int("ZENNICK_CRASH_KILLS", 15);
  const auto seed = static_cast<uint32_t>(env_int(
      "ZENNICK_CRASH_SEED",
      static_cast<int>(std::chrono::system_clock::now().time_since_epoch().count() & 0x7fffffff)));
  testing_support::TempDir dir;
  const auto report = reliability::run_crash_safety(dir.path(), {kills, seed});
  std::cout << reliability::summary_line(report) << " seed=" << seed << "\n";

  EXPECT_EQ(report.kills, kills);
  for (const std::string& v : report.violations) ADD_FAILURE() << v;
  // Some kills must have hit calls in flight, or the run proved nothing.
  EXPECT_GT(report.in_flight_applied + report.in_flight_lost, 0);
}

}  // namespace
