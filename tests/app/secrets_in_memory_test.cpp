// What a memory dump of the running core would show after a password and the data key have been
// used: neither, anywhere in its writable memory (heap, stacks, buffers).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/key_mgr.hpp"
#include "db/connection.hpp"
#include "support/ctl_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using testing_support::CtlSession;
using testing_support::TempDir;

struct Region {
  std::string name;
  std::vector<char> bytes;
};

// The readable, writable mappings of a live process, read through /proc (as a core dump would
// hold them).
std::vector<Region> writable_memory(pid_t pid) {
  std::vector<Region> regions;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::ifstream mem("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, dev, inode, name;
    fields >> range >> perms >> offset >> dev >> inode;
    std::getline(fields >> std::ws, name);
    if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
    const auto dash = range.find('-');
    const uint64_t from = std::stoull(range.substr(0, dash), nullptr, 16);
    const uint64_t to = std::stoull(range.substr(dash + 1), nullptr, 16);
    Region r{name.empty() ? range : name, std::vector<char>(to - from)};
    mem.clear();
    mem.seekg(static_cast<std::streamoff>(from));
    mem.read(r.bytes.data(), static_cast<std::streamsize>(r.bytes.size()));
    r.bytes.resize(static_cast<size_t>(std::max<std::streamsize>(mem.gcount(), 0)));
    regions.push_back(std::move(r));
  }
  return regions;
}

// The regions that hold `needle`.
std::vector<std::string> found_in(const std::vector<Region>& regions, std::string_view needle) {
  std::vector<std::string> where;
  for (const Region& r : regions) {
    if (std::search(r.bytes.begin(), r.bytes.end(), needle.begin(), needle.end()) !=
        r.bytes.end()) {
      where.push_back(r.name);
    }
  }
  return where;
}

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
