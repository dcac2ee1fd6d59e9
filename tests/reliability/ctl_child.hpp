#pragma once
// A zennickctl child whose replies are awaited with a deadline, so it can be killed at a
// chosen moment while requests are in flight.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace reliability {

class CtlChild {
 public:
  CtlChild(const std::filesystem::path& data_dir, std::vector<std::string> extra_args = {});
  ~CtlChild();
  CtlChild(const CtlChild&) = delete;
  CtlChild& operator=(const CtlChild&) = delete;

  // Queues request lines without waiting for their replies.
  void send(const std::string& line);
  // The next reply line, or nothing when `deadline` passes first or the child has gone.
  std::optional<std::string> next_reply(std::chrono::steady_clock::time_point deadline);
  // SIGKILL and reap.
  void kill_now();
  // Closes stdin and waits for the exit status (-1 when it did not exit normally).
  int finish();

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
};

}  // namespace reliability
