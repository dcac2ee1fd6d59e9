#pragma once
// Runs build/zennick-account-service as a child process and reads its stdout lines
// ("listening URL", "code PHONE CODE").
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace auth_test {

std::filesystem::path standin_path();

class StandIn {
 public:
  // Starts the service with `args` and waits for its "listening" line; throws when it exits
  // or stays silent instead.
  explicit StandIn(std::vector<std::string> args);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  const std::string& base_url() const { return base_url_; }
  // The next stdout line, or none after `timeout`.
  std::optional<std::string> next_line(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The code of the next "code PHONE CODE" line for `phone` (other lines are skipped).
  std::optional<std::string> code_for(const std::string& phone);
  // Stops the service (SIGTERM) and returns its exit status; then stderr_text() is complete.
  int stop();
  std::string stderr_text() const;
  std::string stdout_seen() const { return seen_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string buffer_;
  std::string seen_;
  std::filesystem::path err_file_;
  std::string base_url_;
  int status_ = -1;
};

struct Exit {
  int status;
  std::string err;
};
// Runs the service to its end (for arguments it must refuse); kills it after 5 seconds.
Exit run_standin_expecting_exit(const std::vector<std::string>& args);

}  // namespace auth_test
