#pragma once
// Runs a program as a child process with empty standard input and collects its output,
// within a wall-clock limit and an address-space limit, and never outliving the caller.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace util {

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
};

// Starts the child (no shell involved) and waits for it, killing it at the time limit. The
// child is killed too if the thread that started it ends first (the process dying). The error
// is the system's description of why the program could not be started.
Result<ChildOutput> run_child(const ChildCommand& command);

}  // namespace util
