#pragma once
// Runs a program as a child process with empty standard input and collects its output.
#include <string>
#include <vector>

#include "util/result.hpp"

namespace ocr {

struct ChildOutput {
  bool succeeded = false;  // exited with status 0 (not ended by a signal)
  std::string out;
  std::string err;
};

struct ChildCommand {
  std::string program;                     // absolute path, or a bare name looked up through PATH
  std::vector<std::string> args;           // arguments after the program name, passed as they are
  std::vector<std::string> env_overrides;  // "NAME=value" entries replacing inherited ones
  bool search_path = false;
};

// Starts the child (no shell involved) and waits for it; no time limit. The error is the
// system's description of why the program could not be started.
Result<ChildOutput> run_child(const ChildCommand& command);

}  // namespace ocr
