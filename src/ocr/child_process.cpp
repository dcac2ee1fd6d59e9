/*
 * Starts a program with posix_spawn, gathers what it writes to standard output and standard error,
 * and reports whether it exited with status 0. run_child makes one pipe per stream, builds the
 * argument and environment arrays, spawns, closes its own write ends, drains both pipes and only
 * then reaps the child. Small owner classes release descriptors and spawn actions on every return
 * path.
 */
#include "ocr/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace ocr {
namespace {

// Owns one descriptor and closes it on destruction; -1 means none. Copying is deleted so that no
// descriptor is closed twice.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Overwrites the slot without closing what it held, so use it on an empty Fd only.
  int* receive() { return &fd_; }

 private:
  int fd_ = -1;
};

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&a_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&a_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &a_; }

 private:
  posix_spawn_file_actions_t a_;
};

Error os_error(int code) {
  return Error{std::strerror(code)};
}

// The comparison includes the "=", so an override "LANG=C" drops an inherited "LANG=en" but keeps
// "LANGUAGE=en".
std::vector<std::string> child_environment(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  auto overridden = [&](const char* entry) {
    for (const std::string& o : overrides) {
      const size_t eq = o.find('=');
      if (std::strncmp(entry, o.data(), eq + 1) == 0) return true;
    }
    return false;
  };
  for (char** e = environ; e && *e; ++e) {
    if (!overridden(*e)) env.emplace_back(*e);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

// The pointers borrow from `strings`, which must outlive the spawn call unchanged; the final null
// ends the array as exec requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> v;
  v.reserve(strings.size() + 1);
  for (std::string& s : strings) v.push_back(s.data());
  v.push_back(nullptr);
  return v;
}

// Reads both pipes until each reaches end of file.
Status<> drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    // Waiting on both pipes at once keeps the child from blocking on a full one while the other is
    // being read.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    for (int i = 0; i < 2; ++i) {
      // poll skips negative descriptors and clears their revents, so a finished pipe is passed
      // over here. A hang-up without data also gets through, and read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // end of file (or an unreadable pipe): stop polling it
        --open_count;
      }
    }
  }
  return Unit{};
}

}  // namespace

Result<ChildOutput> run_child(const ChildCommand& command) {
  Fd out_r, out_w, err_r, err_w;
  int p[2];
  // Close-on-exec keeps the pipe ends out of the child; the copies dup2 makes as 1 and 2 stay open
  // across exec.
  if (::pipe2(p, O_CLOEXEC) != 0) return os_error(errno);
  *out_r.receive() = p[0];
  *out_w.receive() = p[1];
  if (::pipe2(p, O_CLOEXEC) != 0) return os_error(errno);
  *err_r.receive() = p[0];
  *err_w.receive() = p[1];

  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out_w.get(), 1);
  posix_spawn_file_actions_adddup2(actions.get(), err_w.get(), 2);

  std::vector<std::string> argv_strings;
  argv_strings.reserve(command.args.size() + 1);
  argv_strings.push_back(command.program);
  argv_strings.insert(argv_strings.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env_strings = child_environment(command.env_overrides);
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<char*> envp = pointers(env_strings);

  pid_t pid = -1;
  const int rc = command.search_path ? ::posix_spawnp(&pid, command.program.c_str(), actions.get(),
                                                      nullptr, argv.data(), envp.data())
                                     : ::posix_spawn(&pid, command.program.c_str(), actions.get(),
                                                     nullptr, argv.data(), envp.data());
  if (rc != 0) return os_error(rc);
  // While the parent holds a write end, the pipes never reach end of file and drain would not
  // return.
  out_w.reset();
  err_w.reset();

  ChildOutput result;
  auto drained = drain(out_r.get(), err_r.get(), result.out, result.err);
  int status = 0;
  // The wait comes after draining, since a child with more output than a pipe holds cannot exit
  // until it is read.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return os_error(errno);
  }
  if (!drained) return drained.error();
  result.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

}  // namespace ocr
