/*
 * Talks to one child process through two descriptors: requests go out through send(), and
 * next_reply() cuts the returned byte stream back into lines. The child ends through kill_now() or
 * finish(), which both reap it and set pid_ to -1, so neither waits twice for the same process.
 */
#include "ctl_child.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/ctl_session.hpp"

namespace reliability {

CtlChild::CtlChild(const std::filesystem::path& data_dir, std::vector<std::string> extra_args) {
  const auto p = testing_support::spawn_ctl(data_dir, std::move(extra_args), /*quiet_stderr=*/true);
  pid_ = p.pid;
  to_child_ = p.to_child;
  from_child_ = p.from_child;
}

CtlChild::~CtlChild() {
  if (pid_ > 0) kill_now();
  if (to_child_ >= 0) close(to_child_);
  if (from_child_ >= 0) close(from_child_);
}

void CtlChild::send(const std::string& line) {
  testing_support::write_line(to_child_, line);
}

std::optional<std::string> CtlChild::next_reply(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Looked at before the deadline, so replies that came in one read are still handed out one per
    // call after time has run out.
    if (const size_t nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{from_child_, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r <= 0) continue;  // time-out (checked above) or EINTR
    char buf[4096];
    const ssize_t n = read(from_child_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

void CtlChild::kill_now() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

int CtlChild::finish() {
  if (pid_ <= 0) return -1;
  // Closed before the wait, because a child that reads to end of input would otherwise not exit
  // and waitpid would block.
  close(to_child_);
  to_child_ = -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace reliability
