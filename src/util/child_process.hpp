#pragma once
// Runs a program as a child process with empty standard input (or a file's bytes) and collects
// its output,
// within a wall-clock limit and an address-space limit, and never outliving the caller.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace util {

// AddressSanitizer reserves terabytes of address space for its shadow memory, so a child built
// with it cannot start under an address-space limit: `bytes` in ordinary builds, none (0) there.
constexpr uint64_t address_space_limit(uint64_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  static_cast<void>(bytes);
  return 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  static_cast<void>(bytes);
  return 0;
#else
  return bytes;
#endif
#else
  return bytes;
#endif
}

struct ChildOutput {
  bool succeeded = false;        // exited with status 0 (not ended by a signal)
  bool timed_out = false;        // killed on reaching the time limit
  bool too_much_output = false;  // killed on passing the output limit
  int signal = 0;                // the signal that ended it, 0 if it exited
  std::string out;
  std::string err;
};

struct ChildCommand {
  std::string program;                     // absolute path, or a bare name looked up through PATH
  std::vector<std::string> args;           // arguments after the program name, passed as they are
  std::vector<std::string> env_overrides;  // "NAME=value" entries replacing inherited ones
  bool search_path = false;
  std::chrono::milliseconds time_limit{0};  // wall clock; 0: none
  uint64_t memory_limit = 0;                // address space in bytes (RLIMIT_AS); 0: none
  size_t output_limit = 0;                  // bytes of standard output and error together; 0: none
  std::string stdin_path;  // a file read as standard input (never through a link); empty: none
};

// A child left running to serve requests: its standard input and output are one end of a
// local stream socket, the other end is `channel`; its standard error is a pipe read through
// `errors`. The caller closes both (close-on-exec) and reads `errors` often enough that the
// child never blocks on it.
struct RunningChild {
  int pid = -1;
  int channel = -1;
  int errors = -1;
};

// Starts the child as run_child does (its own process group, the address-space limit, killed
// when the starting thread ends) and returns at once; `time_limit` and `output_limit` are the
// caller's to enforce. The caller reaps it.
Result<RunningChild> start_child(const ChildCommand& command);

// Starts the child (no shell involved) and waits for it, killing it at the time limit. The
// child is killed too if the thread that started it ends first (the process dying). The error
// is the system's description of why the program could not be started.
Result<ChildOutput> run_child(const ChildCommand& command);

}  // namespace util
