/*
 * Copies the readable, writable memory of a process region by region, then searches those copies
 * for a string. The search touches only the copies, so it still works after the process has moved
 * on or ended.
 */
#include "support/process_memory.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace testing_support {

std::vector<Region> writable_memory(pid_t pid) {
  std::vector<Region> regions;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::ifstream mem("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, dev, inode, name;
    fields >> range >> perms >> offset >> dev >> inode;
    // The rest of the line is taken whole, since a mapped path may hold spaces; std::ws drops the
    // padding before it. Anonymous mappings have no name and are reported by their address range.
    std::getline(fields >> std::ws, name);
    if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
    const auto dash = range.find('-');
    const uint64_t from = std::stoull(range.substr(0, dash), nullptr, 16);
    const uint64_t to = std::stoull(range.substr(dash + 1), nullptr, 16);
    Region r{name.empty() ? range : name, std::vector<char>(to - from)};
    // A region that could not be read in full leaves the stream failed, and every later seek and
    // read would then fail too.
    mem.clear();
    mem.seekg(static_cast<std::streamoff>(from));
    mem.read(r.bytes.data(), static_cast<std::streamsize>(r.bytes.size()));
    // Keep only the bytes that arrived, so that zero filling is not taken for memory content.
    r.bytes.resize(static_cast<size_t>(std::max<std::streamsize>(mem.gcount(), 0)));
    regions.push_back(std::move(r));
  }
  return regions;
}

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

}  // namespace testing_support
