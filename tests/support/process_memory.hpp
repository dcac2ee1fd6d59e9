#pragma once
// What a memory dump of a running child would show: its readable, writable mappings (heap,
// stacks, buffers), read through /proc.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct Region {
  std::string name;
  std::vector<char> bytes;
};

std::vector<Region> writable_memory(pid_t pid);

// The names of the regions that hold `needle`.
std::vector<std::string> found_in(const std::vector<Region>& regions, std::string_view needle);

}  // namespace testing_support
