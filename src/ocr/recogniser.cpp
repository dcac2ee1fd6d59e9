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

namespace {

// What a kept child wrote on standard error lately: the start of it, up to this much.
constexpr size_t kMaxErrorText = 64 * 1024;

}  // namespace

struct RecogniserChild::Running {
  int pid = -1;
  int channel = -1;
  int errors = -1;
  std::string error_text;  // standard error since the current request began
  bool reaped = false;
  bool killed = false;  // by finish(), having outstayed its moment
  int signal = 0;       // what ended it, once reaped
  int status = 0;       // its exit status, once reaped without a signal
  std::filesystem::path program;
  uint64_t memory = 0;

  Running() = default;
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running() {
    if (channel >= 0) ::close(channel);
    if (errors >= 0) ::close(errors);
    if (!reaped) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      reap(true);
    }
  }

  // Collects its exit status; without `wait`, only if it has already ended.
  bool reap(bool wait) {
    if (reaped) return true;
    int st = 0;
    pid_t got;
    do {
      got = ::waitpid(pid, &st, wait ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return false;
    reaped = true;
    signal = got > 0 && WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    status = got > 0 && WIFEXITED(st) ? WEXITSTATUS(st) : 0;
    return true;
  }

  // Reads what standard error holds now, without waiting; false once it is closed.
  bool read_errors() {
    char buf[4096];
    for (;;) {
      struct pollfd p = {errors, POLLIN, 0};
      if (errors < 0 || ::poll(&p, 1, 0) <= 0) return errors >= 0;
      const ssize_t n = ::read(errors, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(errors);
        errors = -1;
        return false;
      }
      error_text.append(buf, std::min(static_cast<size_t>(n),
                                      kMaxErrorText - std::min(kMaxErrorText, error_text.size())));
    }
  }

  // Ends it once it stopped answering: a dying child gets a moment to end with its own cause
  // of death and last words before it is killed.
  void finish() {
    if (channel >= 0) ::close(channel);
    channel = -1;
    for (int i = 0; i < 100 && !reap(false); ++i) {
      read_errors();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      killed = true;
      reap(true);
    }
    read_errors();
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

// Reads exactly `want` bytes of the child's answer before the deadline, taking in its standard
// error meanwhile; false on end of file or error, `timed_out` set when the deadline passed.
bool read_exactly(RecogniserChild::Running& child, char* out, size_t want,
                  std::chrono::steady_clock::time_point deadline, bool limited, bool& timed_out) {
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
    struct pollfd p[2] = {{child.channel, POLLIN, 0}, {child.errors, POLLIN, 0}};
    const int ready = ::poll(p, child.errors >= 0 ? 2 : 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (child.errors >= 0 && p[1].revents != 0) child.read_errors();
    if (p[0].revents == 0) continue;  // the deadline is checked above
    const ssize_t n = ::recv(child.channel, out + got, want - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// One request: "<request><length>\n<path>" (`request` empty for a recognition, "turn " for the
// turn alone); the answer: "ok <length>\n<output>" or "error <length>\n<message>".
Answer exchange(RecogniserChild::Running& child, const std::string& request,
                const std::string& image_path, std::chrono::milliseconds time) {
  Answer answer;
  child.error_text.clear();
  if (!send_all(child.channel, request + std::to_string(image_path.size()) + "\n" + image_path)) {
    return answer;
  }
  const bool limited = time.count() > 0;
  const auto deadline = std::chrono::steady_clock::now() + time;
  bool timed_out = false;
  std::string header;
  for (char c = 0; c != '\n';) {
    if (header.size() > 32) {
      answer.outcome = Exchange::Garbled;
      return answer;
    }
    if (!read_exactly(child, &c, 1, deadline, limited, timed_out)) {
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
  if (!read_exactly(child, answer.text.data(), length, deadline, limited, timed_out)) {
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
  return ask(recogniser, "", image_path, limits);
#endif
}

Result<std::string, RecogniserFailure> RecogniserChild::upright_turn(
    const std::filesystem::path& recogniser, const std::string& image_path,
    const RecogniserLimits& limits) {
#ifdef __APPLE__
  (void)recogniser, (void)image_path, (void)limits;
  return RecogniserFailure{RecogniserFailure::Kind::NotStarted, "本平台的识别程序不单独判断方向"};
#else
  return ask(recogniser, "turn ", image_path, limits);
#endif
}

Result<std::string, RecogniserFailure> RecogniserChild::ask(
    [[maybe_unused]] const std::filesystem::path& recogniser,
    [[maybe_unused]] const std::string& request, [[maybe_unused]] const std::string& image_path,
    [[maybe_unused]] const RecogniserLimits& limits) {
#ifdef __APPLE__
  return RecogniserFailure{RecogniserFailure::Kind::NotStarted, "no kept recogniser here"};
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
      child_->errors = started.value().errors;
      child_->program = recogniser;
      child_->memory = limits.memory;
    }
    Answer answer = exchange(*child_, request, image_path, limits.time);
    switch (answer.outcome) {
      case Exchange::Answered: return std::move(answer.text);
      case Exchange::Refused: return RecogniserFailure{Kind::Failed, to_valid_utf8(answer.text)};
      case Exchange::TimedOut: child_.reset(); return RecogniserFailure{Kind::TimedOut, ""};
      case Exchange::Lost:
      case Exchange::Garbled: break;
    }
    // It ended, or said something other than an answer (a broken program, which another
    // start would not mend). One that ended takes the request again once, freshly started.
    child_->finish();
    const std::unique_ptr<Running> ended = std::move(child_);
    if (attempt == 0 && answer.outcome == Exchange::Lost) continue;
    const std::string text = to_valid_utf8(ended->error_text);
    if (ended->signal != 0 && !ended->killed) {
      return RecogniserFailure{Kind::Killed, text, ended->signal};
    }
    if (!text.empty()) return RecogniserFailure{Kind::Failed, text};
    return RecogniserFailure{Kind::Failed, answer.outcome == Exchange::Garbled
                                               ? "识别程序的回答无法读取"
                                               : "识别程序意外退出"};
  }
#endif
}

}  // namespace ocr
