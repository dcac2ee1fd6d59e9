// The headless runner: line protocol and fatal start-up.
#include <gtest/gtest.h>

#include <fstream>

#include "models/input_limits.hpp"
#include "support/ctl_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::run_ctl;
using testing_support::TempDir;

TEST(Runner, AnswersOneLinePerRequest) {
  TempDir tmp;
  auto run = run_ctl({"--data-dir", tmp.path().string()},
                     "{\"command\":\"get_settings\"}\n"
                     "not json\n"
                     "{\"command\":\"Login\",\"args\":{}}\n"
                     "{\"args\":{}}\n"
                     "{\"command\":\"save_settings\",\"args\":{\"settings\":{\"theme\":\"a\","
                     "\"theme\":\"b\",\"language\":\"x\",\"masterPasswordSet\":true}}}\n");
  EXPECT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::vector<nlohmann::json> replies;
  for (std::string line; std::getline(lines, line);) replies.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_TRUE(replies[0].contains("ok"));
  EXPECT_TRUE(replies[1]["error"].get<std::string>().starts_with("invalid request: "));
  EXPECT_EQ(replies[2]["error"], "command Login not found");
  EXPECT_TRUE(replies[3]["error"].get<std::string>().starts_with("invalid request: "));
  EXPECT_EQ(replies[4]["error"], "invalid request: duplicate member \"theme\"");
}

TEST(Runner, RequestOverTheBoundIsRefusedUnreadAndServingGoesOn) {
  TempDir tmp;
  const std::string unused(input_limits::kRequestBytes, 'x');
  auto run = run_ctl({"--data-dir", tmp.path().string()},
                     "{\"command\":\"get_settings\",\"args\":{\"unused\":\"" + unused +
                         "\"}}\n{\"command\":\"get_settings\"}\n");
  EXPECT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::vector<nlohmann::json> replies;
  for (std::string line; std::getline(lines, line);) replies.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0]["error"], "invalid request: the request is larger than 75497472 bytes");
  EXPECT_TRUE(replies[1].contains("ok"));
}

TEST(Runner, DatabaseThatCannotBeOpenedIsFatal) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "zennick.db");
  auto run = run_ctl({"--data-dir", tmp.path().string()}, "{\"command\":\"get_settings\"}\n");
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("zennick: fatal: start-up failed while opening the database"),
            std::string::npos)
      << run.err;
}

TEST(Runner, DataDirectoryThatCannotBeCreatedIsFatal) {
  TempDir tmp;
  std::ofstream(tmp / "file") << "x";
  auto run = run_ctl({"--data-dir", (tmp / "file" / "sub").string()}, "");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("start-up failed"), std::string::npos) << run.err;
}

}  // namespace
