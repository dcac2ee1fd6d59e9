#include "standin_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/ctl_session.hpp"

extern char** environ;

namespace auth_test {
namespace {

// The process id keeps test programs running side by side apart, and the counter keeps several
// children of one program apart.
std::filesystem::path fresh_err_file() {
  static int counter = 0;
  return std::filesystem::temp_directory_path() /
         ("zennick-standin-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".err");
}

pid_t spawn(const std::vector<std::string>& args, int out_fd, const std::filesystem::path& err) {
  std::vector<std::string> all = {standin_path().string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into `all`, which therefore must not change or go out of scope before
  // posix_spawn returns.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves descriptor 1 without close-on-exec, so the child keeps it while the original pipe
  // ends close at exec. A negative out_fd leaves stdout inherited.
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + all[0]);
  return pid;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int wait_status(pid_t pid) {
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  // A child ended by a signal maps to 128 plus its number, as in a shell: SIGTERM (15) gives 143.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace

std::filesystem::path standin_path() {
  return testing_support::build_dir() / "zennick-account-service";
}

StandIn::StandIn(std::vector<std::string> args) : err_file_(fresh_err_file()) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = spawn(args, fds[1], err_file_);
  // The parent must drop its write end, or reads would never reach end of file once the child
  // exits.
  close(fds[1]);
  out_fd_ = fds[0];
  auto line = next_line(std::chrono::seconds(10));
  const std::string prefix = "listening ";
  if (!line || line->rfind(prefix, 0) != 0) {
    // The destructor does not run when a constructor throws, so the child is stopped here; that
    // also completes stderr for the message.
    stop();
    throw std::runtime_error("the stand-in did not start: " + stderr_text());
  }
  base_url_ = line->substr(prefix.size());
}

StandIn::~StandIn() {
  stop();
  std::error_code ec;
  std::filesystem::remove(err_file_, ec);
}

std::optional<std::string> StandIn::next_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    if (out_fd_ < 0) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, so the total wait stays
    // bounded by `timeout`.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[1024];
    ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) {
      close(out_fd_);
      out_fd_ = -1;
      // Going round again after end of file still finds a complete line in the buffer; an
      // unterminated rest is not returned.
      continue;
    }
    buffer_.append(buf, static_cast<size_t>(n));
    seen_.append(buf, static_cast<size_t>(n));
  }
}

std::optional<std::string> StandIn::code_for(const std::string& phone) {
  // The trailing space stops a match on a longer number that begins with `phone`. Each skipped
  // line restarts next_line's default timeout.
  const std::string prefix = "code " + phone + " ";
  while (auto line = next_line()) {
    if (line->rfind(prefix, 0) == 0) return line->substr(prefix.size());
  }
  return std::nullopt;
}

int StandIn::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    status_ = wait_status(pid_);
    // Clearing the pid makes a second stop, such as the destructor's, return the stored status
    // without signalling again.
    pid_ = -1;
  }
  if (out_fd_ >= 0) {
    // Keep what was still buffered for stdout_seen().
    char buf[1024];
    ssize_t n;
    while ((n = read(out_fd_, buf, sizeof buf)) > 0) seen_.append(buf, static_cast<size_t>(n));
    close(out_fd_);
    out_fd_ = -1;
  }
  return status_;
}

std::string StandIn::stderr_text() const {
  return read_file(err_file_);
}

Exit run_standin_expecting_exit(const std::vector<std::string>& args) {
  const auto err = fresh_err_file();
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = spawn(args, devnull, err);
  close(devnull);
  int st = 0;
  // 500 polls of 10 ms make the 5 seconds; after SIGKILL the second waitpid reaps the child.
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, &st, WNOHANG) == pid) {
      Exit e{WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), read_file(err)};
      std::filesystem::remove(err);
      return e;
    }
    usleep(10'000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
  std::filesystem::remove(err);
  return Exit{-1, "still running after 5 s"};
}

}  // namespace auth_test
