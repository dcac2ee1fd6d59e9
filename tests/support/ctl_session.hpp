#pragma once
// Drives build/zennickctl as a child process: one JSON request line in, one reply line out.
#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace testing_support {

std::filesystem::path build_dir();
std::filesystem::path zennickctl_path();

// A started zennickctl (--data-dir DIR plus `extra_args`) with pipes on its stdin and stdout;
// its stderr goes to /dev/null when `quiet_stderr`. Throws when it cannot start.
struct CtlProcess {
  pid_t pid;
  int to_child;    // write end of its stdin
  int from_child;  // read end of its stdout
};
CtlProcess spawn_ctl(const std::filesystem::path& data_dir, std::vector<std::string> extra_args,
                     bool quiet_stderr = false);
// Writes `line` and a line feed in full; throws when the child closed its input.
void write_line(int fd, const std::string& line);

class CtlSession {
 public:
  // Starts zennickctl with `--data-dir data_dir` plus `extra_args`.
  explicit CtlSession(const std::filesystem::path& data_dir,
                      std::vector<std::string> extra_args = {});
  ~CtlSession();
  CtlSession(const CtlSession&) = delete;
  CtlSession& operator=(const CtlSession&) = delete;

  // Sends one request and returns the parsed reply object ({"ok": ...} or {"error": ...}).
  nlohmann::json call(const std::string& command,
                      const nlohmann::json& args = nlohmann::json::object());
  // Sends a raw line (for malformed requests).
  nlohmann::json call_raw(const std::string& line);
  // The "ok" value; fails the current test when the reply is an error.
  nlohmann::json ok(const std::string& command,
                    const nlohmann::json& args = nlohmann::json::object());
  // The "error" text; fails the current test when the call succeeded.
  std::string error(const std::string& command,
                    const nlohmann::json& args = nlohmann::json::object());

  // Closes stdin and waits; returns the exit status (or -1).
  int finish();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  FILE* from_child_ = nullptr;
};

// Runs zennickctl once with `stdin_text`; returns exit status, stdout and stderr.
struct CtlRun {
  int status;
  std::string out;
  std::string err;
};
CtlRun run_ctl(const std::vector<std::string>& args, const std::string& stdin_text);

}  // namespace testing_support
