// What a memory dump of the running core would show after a password and the data key have been
// used: neither, anywhere in its writable memory (heap, stacks, buffers).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/key_mgr.hpp"
#include "db/connection.hpp"
#include "support/ctl_session.hpp"
#include "support/process_memory.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using testing_support::CtlSession;
using testing_support::found_in;
using testing_support::TempDir;
using testing_support::writable_memory;

TEST(SecretsInMemory, NoPasswordOrDataKeyStaysInTheRunningCore) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps released memory as it was";
#else
  TempDir tmp;
  CtlSession ctl(tmp / "data", {"--desktop-dir", (tmp / "desktop").string()});
  std::filesystem::create_directories(tmp / "desktop");
  // Spelled in two halves, so this test's own copy is never one of the needles in the child.
  const std::string password = std::string("Backup-Pass") + "word-q7Zt41";

  // A certificate with an encrypted number derives the data key; a backup uses the password.
  const json types = ctl.ok("list_cert_types");
  const auto idcard =
      std::find_if(types.begin(), types.end(), [](const json& t) { return t["name"] == "身份证"; });
  ASSERT_NE(idcard, types.end());
  json values = json::array();
  for (const json& f : (*idcard)["fields"]) {
    if (f["isEncrypted"] == true) {
      values.push_back({{"id", ""},
                        {"fieldId", f["id"]},
                        {"valueText", "110101199003071234"},
                        {"isEncrypted", true}});
    }
  }
  ctl.ok("create_cert",
         {{"typeId", (*idcard)["id"]}, {"name", "证件"}, {"notes", ""}, {"values", values}});
  // Last, so no later request's bytes can happen to cover what it left behind.
  ctl.ok("export_backup", {{"password", password}});

  auto database = db::Database::open(tmp / "data");
  ASSERT_TRUE(database.ok());
  auto key = crypto::key_mgr::get_encryption_key(database.value()->lock().conn());
  ASSERT_TRUE(key.ok());
  const std::string key_bytes(key.value().begin(), key.value().end());

  const auto memory = writable_memory(ctl.pid());
  ASSERT_FALSE(memory.empty()) << "cannot read the runner's memory";
  EXPECT_EQ(found_in(memory, password), std::vector<std::string>{});
  EXPECT_EQ(found_in(memory, key_bytes), std::vector<std::string>{});
  // The search itself works: what the runner keeps on purpose (its data folder) is found.
  EXPECT_FALSE(found_in(memory, (tmp / "data").string()).empty());
  ctl.finish();
#endif
}

}  // namespace
