// The app lock's writes killed at random moments: turning it on, turning it off, changing the
// password and unlocking. After every kill the folder opens with the old or the new secret and
// every certificate reads as it did before.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "ctl_child.hpp"
#include "support/ctl_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using testing_support::CtlSession;
namespace fs = std::filesystem;

const std::vector<std::string> kFastKdf = {"--app-lock-kdf", "1:8"};
constexpr int kCerts = 150;  // enough values that sealing them all takes a measurable while

std::string request(const std::string& command, const json& args) {
  return json{{"command", command}, {"args", args}}.dump();
}

// A folder of kCerts certificates with values, notes and flagged numbers; the lock on with
// "old-password" when `locked`.
json fill(const fs::path& dir, bool lock_on) {
  CtlSession ctl(dir, kFastKdf);
  json type;
  for (const json& t : ctl.ok("list_cert_types")) {
    if (t["name"] == "身份证") type = t;
  }
  for (int i = 0; i < kCerts; ++i) {
    json values = json::array();
    for (const json& f : type["fields"]) {
      values.push_back(
          {{"id", ""},
           {"fieldId", f["id"]},
           {"valueText", "v" + std::to_string(i) + "-" + f["fieldName"].get<std::string>()},
           {"isEncrypted", f["isEncrypted"]}});
    }
    ctl.ok("create_cert", {{"typeId", type["id"]},
                           {"name", "证件" + std::to_string(i)},
                           {"notes", "备注 " + std::to_string(i)},
                           {"values", values}});
  }
  json listed = ctl.ok("list_certs");
  if (lock_on) ctl.ok("enable_app_lock", {{"password", "old-password"}});
  return listed;
}

struct Operation {
  const char* name;
  bool lock_on_before;
  std::string line;
  std::vector<std::string> may_open;  // passwords one of which opens after a kill (lock on)
};

TEST(AppLockKill, EveryKilledLockWriteLeavesTheVaultOpenableWithTheOldOrTheNewSecret) {
  const Operation operations[] = {
      {"enable",
       false,
       request("enable_app_lock", {{"password", "new-password"}}),
       {"new-password"}},
      {"disable",
       true,
       request("disable_app_lock", {{"password", "old-password"}}),
       {"old-password"}},
      {"change",
       true,
       request("change_app_lock_password",
               {{"oldPassword", "old-password"}, {"newPassword", "new-password"}}),
       {"old-password", "new-password"}},
      {"unlock", true, request("unlock", {{"password", "old-password"}}), {"old-password"}},
  };
  for (const Operation& op : operations) {
    SCOPED_TRACE(op.name);
    testing_support::TempDir templ;
    const json expected = fill(templ.path(), op.lock_on_before);
    auto fresh_copy = [&](const fs::path& to) {
      fs::remove_all(to);
      fs::copy(templ.path(), to, fs::copy_options::recursive);
    };
    // A child that has started (its first reply is in), so the kills land in the operation.
    const std::string ready = request("get_app_lock", json::object());
    auto started = [&](reliability::CtlChild& child) {
      child.send(ready);
      return child.next_reply(Clock::now() + std::chrono::seconds(60)).has_value();
    };
    // How long the operation takes once started.
    testing_support::TempDir timing;
    fresh_copy(timing.path() / "d");
    double span = 0;
    {
      reliability::CtlChild child(timing.path() / "d", kFastKdf);
      ASSERT_TRUE(started(child));
      const auto t0 = Clock::now();
      child.send(op.line);
      const auto reply = child.next_reply(t0 + std::chrono::seconds(120));
      ASSERT_TRUE(reply && reply->find("\"ok\"") != std::string::npos) << reply.value_or("");
      span = std::chrono::duration<double>(Clock::now() - t0).count();
      child.finish();
    }
    int before = 0;  // rounds that ended in the old state, and in the new one
    int after = 0;
    for (const uint32_t seed : {11u, 23u, 47u}) {
      std::mt19937 rng(seed);
      for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
        testing_support::TempDir run;
        const fs::path dir = run.path() / "d";
        fresh_copy(dir);
        {
          reliability::CtlChild child(dir, kFastKdf);
          ASSERT_TRUE(started(child));
          const auto t0 = Clock::now();
          const auto kill_at =
              t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                       std::uniform_real_distribution<double>(0.0, 1.2)(rng) * span));
          child.send(op.line);
          (void)child.next_reply(kill_at);
          child.kill_now();
        }
        CtlSession ctl(dir);
        const json state = ctl.ok("get_app_lock");
        bool changed = state["enabled"].get<bool>() != op.lock_on_before;
        if (state["enabled"].get<bool>()) {
          ASSERT_TRUE(state["locked"].get<bool>()) << "a start opens locked";
          std::string opened_with;
          for (const std::string& p : op.may_open) {
            if (opened_with.empty() && ctl.call("unlock", {{"password", p}}).contains("ok")) {
              opened_with = p;
            }
          }
          ASSERT_FALSE(opened_with.empty()) << "neither the old nor the new password opens";
          changed = changed || (op.lock_on_before && opened_with == "new-password");
        }
        EXPECT_EQ(ctl.ok("list_certs"), expected);
        ++(changed ? after : before);
      }
    }
    std::cout << op.name << ": " << before << " kills left the old state, " << after
              << " the new one\n";
  }
}

}  // namespace
