#include "util/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstring>

extern char** environ;

namespace util {
namespace {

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
  int* receive() { return &fd_; }

 private:
  int fd_ = -1;
};

Error os_error(int code) {
  return Error{std::strerror(code)};
}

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

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> v;
  v.reserve(strings.size() + 1);
  for (std::string& s : strings) v.push_back(s.data());
  v.push_back(nullptr);
  return v;
}

Status<> make_pipe(Fd& read_end, Fd& write_end) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return os_error(errno);
  *read_end.receive() = p[0];
  *write_end.receive() = p[1];
  return Unit{};
}

// The program file as execvp would find it; empty when no PATH entry holds it.
std::vector<std::string> candidates(const ChildCommand& command) {
  if (!command.search_path || command.program.find('/') != std::string::npos) {
    return {command.program};
  }
  std::vector<std::string> out;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = dirs.substr(start, end - start);
    out.push_back((dir.empty() ? "." : dir) + "/" + command.program);
    start = end + 1;
  }
  return out;
}

// Between fork and exec only async-signal-safe calls: the child of a threaded process.
// `in_fd` -1: standard input reads /dev/null.
[[noreturn]] void exec_child(const ChildCommand& command, pid_t parent, int in_fd, int out_fd,
                             int err_fd, int report_fd, const std::vector<std::string>& programs,
                             char* const* argv, char* const* envp) {
  auto die = [&](int code) {
    (void)!::write(report_fd, &code, sizeof code);
    ::_exit(127);
  };
#ifdef __linux__
  // Killed when the starting thread ends, which includes the whole process dying.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) die(errno);
  if (::getppid() != parent) ::_exit(127);  // it died before the line above took effect
#else
  (void)parent;
#endif
  // Its own process group, so that the time limit ends whatever it started as well.
  if (::setpgid(0, 0) != 0) die(errno);
  if (command.memory_limit > 0) {
    const struct rlimit limit = {command.memory_limit, command.memory_limit};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) die(errno);
  }
  const int in = in_fd >= 0 ? in_fd : ::open("/dev/null", O_RDONLY);
  if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) die(errno);
  int last = ENOENT;
  for (const std::string& program : programs) {
    ::execve(program.c_str(), argv, envp);
    if (errno != ENOENT || last == ENOENT) last = errno;
  }
  die(last);
  ::_exit(127);  // not reached: die() exits
}

enum class Drained { Ended, TimeUp, TooMuch };

// Reads both pipes until each reaches end of file, the deadline passes or the output grows
// past `output_limit` (0: no limit).
Result<Drained> drain(int out_fd, int err_fd, std::string& out, std::string& err,
                      std::chrono::steady_clock::time_point deadline, bool limited,
                      size_t output_limit) {
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    int wait_ms = -1;
    if (limited) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Drained::TimeUp;
      wait_ms = static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
    }
    const int ready = ::poll(fds, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
        if (output_limit > 0 && out.size() + err.size() > output_limit) return Drained::TooMuch;
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // end of file (or an unreadable pipe): stop polling it
        --open_count;
      }
    }
  }
  return Drained::Ended;
}

// Everything the child needs to exec, prepared before fork: between fork and exec it may not
// allocate. Built in place and never moved, so the pointers stay on their strings.
struct ExecPlan {
  explicit ExecPlan(const ChildCommand& command)
      : argv_strings(argument_strings(command)),
        env_strings(child_environment(command.env_overrides)),
        argv(pointers(argv_strings)),
        envp(pointers(env_strings)),
        programs(candidates(command)) {}
  ExecPlan(const ExecPlan&) = delete;
  ExecPlan& operator=(const ExecPlan&) = delete;

  static std::vector<std::string> argument_strings(const ChildCommand& command) {
    std::vector<std::string> out;
    out.reserve(command.args.size() + 1);
    out.push_back(command.program);
    out.insert(out.end(), command.args.begin(), command.args.end());
    return out;
  }

  std::vector<std::string> argv_strings;
  std::vector<std::string> env_strings;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::vector<std::string> programs;
};

// The report pipe closes on a successful exec, or carries the errno of the failed step; on
// failure the child is reaped.
Status<> await_exec(int report_fd, pid_t pid) {
  int start_error = 0;
  ssize_t got;
  do {
    got = ::read(report_fd, &start_error, sizeof start_error);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof start_error)) return Unit{};
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return os_error(start_error);
}

}  // namespace

Result<RunningChild> start_child(const ChildCommand& command) {
  Fd report_r, report_w, err_r, err_w, ours, theirs;
  if (auto made = make_pipe(report_r, report_w); !made) return made.error();
  if (auto made = make_pipe(err_r, err_w); !made) return made.error();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return os_error(errno);
  *ours.receive() = pair[0];
  *theirs.receive() = pair[1];

  const ExecPlan plan(command);
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) return os_error(errno);
  if (pid == 0) {
    exec_child(command, parent, theirs.get(), theirs.get(), err_w.get(), report_w.get(),
               plan.programs, plan.argv.data(), plan.envp.data());
  }
  ::setpgid(pid, pid);
  theirs.reset();
  err_w.reset();
  report_w.reset();
  if (auto started = await_exec(report_r.get(), pid); !started) return started.error();
  RunningChild child{pid, ours.get(), err_r.get()};
  *ours.receive() = -1;  // both handed to the caller
  *err_r.receive() = -1;
  return child;
}

Result<ChildOutput> run_child(const ChildCommand& command) {
  Fd out_r, out_w, err_r, err_w, report_r, report_w, in;
  if (!command.stdin_path.empty()) {
    *in.receive() = ::open(command.stdin_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in.get() < 0) return os_error(errno);
  }
  for (auto [r, w] : {std::pair{&out_r, &out_w}, {&err_r, &err_w}, {&report_r, &report_w}}) {
    if (auto made = make_pipe(*r, *w); !made) return made.error();
  }

  const ExecPlan plan(command);
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) return os_error(errno);
  if (pid == 0) {
    exec_child(command, parent, in.get(), out_w.get(), err_w.get(), report_w.get(), plan.programs,
               plan.argv.data(), plan.envp.data());
  }
  ::setpgid(pid, pid);  // also here, so the group exists whichever side runs first
  out_w.reset();
  err_w.reset();
  report_w.reset();
  in.reset();

  auto reap = [pid]() -> Result<int> {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return os_error(errno);
    }
    return status;
  };

  if (auto started = await_exec(report_r.get(), pid); !started) return started.error();

  const bool limited = command.time_limit.count() > 0;
  const auto deadline = std::chrono::steady_clock::now() + command.time_limit;
  ChildOutput result;
  auto drained = drain(out_r.get(), err_r.get(), result.out, result.err, deadline, limited,
                       command.output_limit);
  if (!drained || drained.value() != Drained::Ended) {
    // The time is up, it says too much, or nobody reads its output any more.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    result.timed_out = drained.ok() && drained.value() == Drained::TimeUp;
    result.too_much_output = drained.ok() && drained.value() == Drained::TooMuch;
  }
  auto status = reap();
  if (!status) return status.error();
  if (!drained) return drained.error();
  const int s = status.value();
  result.signal = WIFSIGNALED(s) ? WTERMSIG(s) : 0;
  result.succeeded =
      !result.timed_out && !result.too_much_output && WIFEXITED(s) && WEXITSTATUS(s) == 0;
  return result;
}

}  // namespace util
