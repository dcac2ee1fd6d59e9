#include "ocr/recogniser.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <thread>

#include "ocr/text_lines.hpp"
#include "util/child_process.hpp"

#ifdef __APPLE__
#include "ocr/swift_script.hpp"
#endif

namespace ocr {
namespace {

util::ChildCommand recogniser_command([[maybe_unused]] const std::filesystem::path& recogniser,
                                      const std::string& image_path,
                                      const RecogniserLimits& limits) {
  util::ChildCommand command;
  command.time_limit = limits.time;
#ifdef __APPLE__
  // The script is source text, so the path goes in as text.
  command.program = "swift";
  command.search_path = true;
  command.args = {"-e", build_swift_script(escape_for_script(to_valid_utf8(image_path)))};
#else
  command.program = recogniser.string();
  command.args = {image_path};
  command.memory_limit = limits.memory;  // swift's compiler needs more; the time limit serves there
  // Worker threads only add overhead on small machines, and OpenMP reads its limit when the
  // runtime loads, so it must be in the environment the program starts with.
  command.env_overrides = {"OMP_THREAD_LIMIT=1"};
#endif
  return command;
}

}  // namespace

Result<std::string, RecogniserFailure> run_recogniser(const std::filesystem::path& recogniser,
                                                      const std::string& image_path,
                                                      const RecogniserLimits& limits) {
  auto ran = util::run_child(recogniser_command(recogniser, image_path, limits));
  if (!ran) return RecogniserFailure{RecogniserFailure::Kind::NotStarted, ran.error().text};
  util::ChildOutput& child = ran.value();
  if (child.timed_out) return RecogniserFailure{RecogniserFailure::Kind::TimedOut, ""};
  if (child.signal != 0) {
    return RecogniserFailure{RecogniserFailure::Kind::Killed, to_valid_utf8(child.err),
                             child.signal};
  }
  if (!child.succeeded) {
    return RecogniserFailure{RecogniserFailure::Kind::Failed, to_valid_utf8(child.err)};
  }
  return std::move(child.out);
}

struct RecogniserChild::Running {
  int pid = -1;
  int channel = -1;
  bool reaped = false;
  int signal = 0;  // what ended it, once reaped
  std::filesystem::path program;
  uint64_t memory = 0;

  Running() = default;
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running() {
    if (channel >= 0) ::close(channel);
    if (!reaped) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      reap(true);
    }
  }

  // Collects its exit status; without `wait`, only if it has already ended.
  bool reap(bool wait) {
    if (reaped) return true;
    int status = 0;
    pid_t got;
    do {
      got = ::waitpid(pid, &status, wait ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return false;
    reaped = true;
    signal = got > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return true;
  }

  // Ends it after it closed its end: a dying child gets a moment to be reaped with its own
  // cause of death before it is killed.
  void finish() {
    for (int i = 0; i < 100 && !reap(false); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      reap(true);
    }
  }
};

namespace {

#ifndef __APPLE__

// Lost: it closed the channel (ended); Garbled: it said something else than an answer.
enum class Exchange { Answered, Refused, TimedOut, Lost, Garbled };

struct Answer {
  Exchange outcome = Exchange::Lost;
  std::string text;
};

bool send_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly `want` bytes before the deadline; false on end of file or error, `timed_out`
// set when the deadline passed.
bool read_exactly(int fd, char* out, size_t want, std::chrono::steady_clock::time_point deadline,
                  bool limited, bool& timed_out) {
  size_t got = 0;
  while (got < want) {
    int wait_ms = -1;
    if (limited) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timed_out = true;
        return false;
      }
      wait_ms = static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
    }
    struct pollfd p = {fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) continue;  // the deadline is checked above
    const ssize_t n = ::recv(fd, out + got, want - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// One request: "<length>\n<path>"; the answer: "ok <length>\n<output>" or
// "error <length>\n<message>".
Answer exchange(int fd, const std::string& image_path, std::chrono::milliseconds time) {
  Answer answer;
  if (!send_all(fd, std::to_string(image_path.size()) + "\n" + image_path)) return answer;
  const bool limited = time.count() > 0;
  const auto deadline = std::chrono::steady_clock::now() + time;
  bool timed_out = false;
  std::string header;
  for (char c = 0; c != '\n';) {
    if (header.size() > 32) {
      answer.outcome = Exchange::Garbled;
      return answer;
    }
    if (!read_exactly(fd, &c, 1, deadline, limited, timed_out)) {
      answer.outcome = timed_out ? Exchange::TimedOut : Exchange::Lost;
      return answer;
    }
    header += c;
  }
  answer.outcome = Exchange::Garbled;
  const size_t space = header.find(' ');
  if (space == std::string::npos) return answer;
  const std::string status = header.substr(0, space);
  size_t length = 0;
  const char* first = header.data() + space + 1;
  const char* last = header.data() + header.size() - 1;
  const auto [end, ec] = std::from_chars(first, last, length);
  if (ec != std::errc() || end != last || first == last || length > kMaxRecogniserAnswer ||
      (status != "ok" && status != "error")) {
    return answer;
  }
  answer.text.resize(length);
  if (!read_exactly(fd, answer.text.data(), length, deadline, limited, timed_out)) {
    answer.outcome = timed_out ? Exchange::TimedOut : Exchange::Lost;
    answer.text.clear();
    return answer;
  }
  answer.outcome = status == "ok" ? Exchange::Answered : Exchange::Refused;
  return answer;
}

#endif

}  // namespace

RecogniserChild::RecogniserChild(std::chrono::seconds idle) : idle_(idle) {}
RecogniserChild::~RecogniserChild() = default;
RecogniserChild::RecogniserChild(RecogniserChild&&) noexcept = default;
RecogniserChild& RecogniserChild::operator=(RecogniserChild&&) noexcept = default;

int RecogniserChild::pid() const {
  return child_ && !child_->reaped ? child_->pid : -1;
}

Result<std::string, RecogniserFailure> RecogniserChild::recognise(
    const std::filesystem::path& recogniser, const std::string& image_path,
    const RecogniserLimits& limits) {
#ifdef __APPLE__
  return run_recogniser(recogniser, image_path, limits);
#else
  using Kind = RecogniserFailure::Kind;
  for (int attempt = 0;; ++attempt) {
    // One that ended itself (idle, or after a failure it reported) or runs another program or
    // under another limit is replaced without counting as a crash.
    if (child_ &&
        (child_->reap(false) || child_->program != recogniser || child_->memory != limits.memory)) {
      child_.reset();
    }
    if (!child_) {
      util::ChildCommand command = recogniser_command(recogniser, "--serve", limits);
      command.args.push_back(std::to_string(idle_.count()));
      auto started = util::start_child(command);
      if (!started) return RecogniserFailure{Kind::NotStarted, started.error().text};
      child_ = std::make_unique<Running>();
      child_->pid = started.value().pid;
      child_->channel = started.value().channel;
      child_->program = recogniser;
      child_->memory = limits.memory;
    }
    Answer answer = exchange(child_->channel, image_path, limits.time);
    switch (answer.outcome) {
      case Exchange::Answered: return std::move(answer.text);
      case Exchange::Refused: return RecogniserFailure{Kind::Failed, to_valid_utf8(answer.text)};
      case Exchange::TimedOut: child_.reset(); return RecogniserFailure{Kind::TimedOut, ""};
      case Exchange::Garbled:
        child_.reset();
        return RecogniserFailure{Kind::Failed, "识别程序的回答无法读取"};
      case Exchange::Lost: break;
    }
    ::close(child_->channel);
    child_->channel = -1;
    child_->finish();
    const int signal = child_->signal;
    child_.reset();
    if (attempt == 0) continue;  // a crashed child is replaced once
    if (signal != 0) return RecogniserFailure{Kind::Killed, "", signal};
    return RecogniserFailure{Kind::Failed, "识别程序意外退出"};
  }
#endif
}

}  // namespace ocr
