// The headless runner: line protocol and fatal start-up.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "models/input_limits.hpp"
#include "support/ctl_session.hpp"
#include "support/pictures.hpp"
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

// Over the bound of a request with a picture, a line is refused unread; over the smaller bound
// of a command without one, once its command is read.
TEST(Runner, RequestsOverTheirBoundAreRefusedAndServingGoesOn) {
  TempDir tmp;
  auto with = [](std::size_t size) {
    return "{\"command\":\"get_settings\",\"args\":{\"unused\":\"" + std::string(size, 'x') +
           "\"}}\n";
  };
  auto run = run_ctl({"--data-dir", tmp.path().string()}, with(input_limits::kPictureRequestBytes) +
                                                              with(input_limits::kRequestBytes) +
                                                              "{\"command\":\"get_settings\"}\n");
  EXPECT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::vector<nlohmann::json> replies;
  for (std::string line; std::getline(lines, line);) replies.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0]["error"], "invalid request: the request is larger than 34603008 bytes");
  EXPECT_EQ(replies[1]["error"], "invalid request: the request is larger than 9437184 bytes");
  EXPECT_TRUE(replies[2].contains("ok"));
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

// Nesting is bounded while parsing, before any of it is built: 64 levels pass, 65 are refused,
// and so are 4 MiB of "[" (which once cost about a gigabyte before any command ran).
TEST(Runner, RequestsNestedDeeperThan64LevelsAreRefused) {
  TempDir tmp;
  auto nested = [](size_t depth) {
    // The request object and its "args" are two levels; the rest is an unused member.
    return "{\"command\":\"get_settings\",\"args\":{\"unused\":" + std::string(depth - 2, '[') +
           std::string(depth - 2, ']') + "}}\n";
  };
  auto run = run_ctl({"--data-dir", tmp.path().string()},
                     nested(64) + nested(65) + std::string(4 * input_limits::kMiB, '[') + "\n" +
                         "{\"command\":\"get_settings\"}\n");
  EXPECT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::vector<nlohmann::json> replies;
  for (std::string line; std::getline(lines, line);) replies.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_TRUE(replies[0].contains("ok")) << replies[0];
  EXPECT_EQ(replies[1]["error"], "invalid request: JSON nested deeper than 64 levels");
  EXPECT_EQ(replies[2]["error"], "invalid request: JSON nested deeper than 64 levels");
  EXPECT_TRUE(replies[3].contains("ok"));
}

// A second copy on the same data folder says so and leaves the folder alone: its start-up sweep
// would otherwise remove the pictures the running copy has just written (an unnamed picture
// file stands in for one here). Once the first copy ends, the folder is free again.
TEST(Runner, OneRunningCopyPerDataFolder) {
  TempDir tmp;
  const auto dir = tmp / "data";
  testing_support::CtlSession first(dir);
  first.ok("get_settings");
  const auto unnamed = dir / "images" / "0b6f7a2e-6d1c-4c7e-9c59-2f4f1a0e8d11.img";
  std::filesystem::create_directories(unnamed.parent_path());
  std::ofstream(unnamed) << "picture just written";

  for (int attempt = 0; attempt < 3; ++attempt) {
    auto second = run_ctl({"--data-dir", dir.string()}, "{\"command\":\"get_settings\"}\n");
    EXPECT_NE(second.status, 0);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "Zennick 已在运行\n");
  }
  EXPECT_TRUE(std::filesystem::exists(unnamed));
  first.ok("get_settings");
  EXPECT_EQ(first.finish(), 0);

  auto later = run_ctl({"--data-dir", dir.string()}, "{\"command\":\"get_settings\"}\n");
  EXPECT_EQ(later.status, 0) << later.err;
  EXPECT_FALSE(std::filesystem::exists(unnamed));  // swept, now that it runs alone
}

// The review's case, scaled down: pictures added by one copy while further copies keep trying to
// start on the same folder. Every attempt is refused, and every added picture still opens.
TEST(Runner, PicturesAddedWhileOtherCopiesTryToStartAreAllKept) {
  TempDir tmp;
  const auto dir = tmp / "data";
  testing_support::CtlSession first(dir);
  const auto type_id = first.ok("list_cert_types")[0]["id"];
  const auto cert_id = first.ok("create_cert", {{"typeId", type_id},
                                                {"name", "证件"},
                                                {"notes", ""},
                                                {"values", nlohmann::json::array()}})["id"];

  std::atomic<bool> adding{true};
  std::atomic<int> attempts{0}, refused{0};
  std::thread others([&] {
    while (adding) {
      auto run = run_ctl({"--data-dir", dir.string()}, "{\"command\":\"get_settings\"}\n");
      ++attempts;
      refused += run.status != 0 && run.err == "Zennick 已在运行\n";
    }
  });
  std::vector<std::string> ids;
  for (uint32_t i = 0; i < 25; ++i) {
    const auto picture = testing_support::make_picture(48, 32, "png", i + 1);
    ids.push_back(first.ok("add_cert_image", {{"instanceId", cert_id},
                                              {"imageBytes", testing_support::as_base64(picture)},
                                              {"ocrText", nullptr}})["id"]);
  }
  adding = false;
  others.join();
  EXPECT_GT(attempts.load(), 0);
  EXPECT_EQ(refused.load(), attempts.load());
  for (const std::string& id : ids) {
    for (bool thumbnail : {false, true}) {
      first.ok("get_cert_image", {{"imageId", id}, {"thumbnail", thumbnail}});
    }
  }
}

}  // namespace
