/*
 * Runs zennickctl for tests in two ways. A session keeps one child alive on a pair of pipes: each
 * request is written as a line, and the next line read is taken as its reply, so calls must go one
 * at a time. Closing the child's input ends the session, after which its exit status is collected
 * once. The one-shot way goes through the shell instead, with input and output in temporary files.
 */
#include "support/ctl_session.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

// POSIX leaves this declaration to the program; it is passed on so that the child inherits the
// test's environment.
extern char** environ;

namespace testing_support {

std::filesystem::path build_dir() {
  // A macro that the build has to define as a path string.
  return ZENNICK_BUILD_DIR;
}
std::filesystem::path zennickctl_path() {
  return build_dir() / "zennickctl";
}

namespace {

// The result points into `args`, which must outlive it and stay unchanged; hence the non-const
// reference, which refuses a temporary.
std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> v;
  for (auto& a : args) v.push_back(a.data());
  v.push_back(nullptr);
  return v;
}

}  // namespace

CtlProcess spawn_ctl(const std::filesystem::path& data_dir, std::vector<std::string> extra_args,
                     bool quiet_stderr) {
  std::vector<std::string> args = {zennickctl_path().string(), "--data-dir", data_dir.string()};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  int in_pipe[2], out_pipe[2];
  // With O_CLOEXEC the child loses the original descriptors at exec, while the dup2 copies on 0
  // and 1 stay open. Otherwise it would hold the write end of its own stdin and never see end of
  // input.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  if (quiet_stderr) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto argv = argv_of(args);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so `rc` is tested, not errno.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends. If it kept the write end of stdout, reading would never
  // reach end of file after the child exits.
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    throw std::runtime_error("cannot start zennickctl");
  }
  return CtlProcess{pid, in_pipe[1], out_pipe[0]};
}

void write_line(int fd, const std::string& line) {
  const std::string msg = line + "\n";
  size_t off = 0;
  // A pipe may accept only part of the data, so the loop goes on from the first unsent byte.
  while (off < msg.size()) {
    const ssize_t n = write(fd, msg.data() + off, msg.size() - off);
    if (n <= 0) throw std::runtime_error("zennickctl closed its input");
    off += static_cast<size_t>(n);
  }
}

CtlSession::CtlSession(const std::filesystem::path& data_dir, std::vector<std::string> extra_args) {
  const CtlProcess p = spawn_ctl(data_dir, std::move(extra_args));
  pid_ = p.pid;
  to_child_ = p.to_child;
  from_child_ = fdopen(p.from_child, "r");
}

CtlSession::~CtlSession() {
  // A session already finished has pid_ at -1 and is not waited for again.
  if (pid_ > 0) {
    finish();
  }
  if (from_child_) fclose(from_child_);
}

nlohmann::json CtlSession::call_raw(const std::string& line) {
  write_line(to_child_, line);
  std::string reply;
  int c;
  while ((c = fgetc(from_child_)) != EOF && c != '\n') reply.push_back(static_cast<char>(c));
  // End of file before any character, or a blank line, counts as no reply. Text cut short by end
  // of file still goes to the parser, which throws if it is incomplete.
  if (reply.empty()) throw std::runtime_error("zennickctl gave no reply to: " + line);
  return nlohmann::json::parse(reply);
}

nlohmann::json CtlSession::call(const std::string& command, const nlohmann::json& args) {
  nlohmann::json req = {{"command", command}, {"args", args}};
  return call_raw(req.dump());
}

nlohmann::json CtlSession::ok(const std::string& command, const nlohmann::json& args) {
  auto r = call(command, args);
  // EXPECT_TRUE records the failure without stopping, so a null value is returned to let the
  // caller carry on.
  EXPECT_TRUE(r.contains("ok")) << command << " failed: " << r.dump();
  return r.contains("ok") ? r["ok"] : nlohmann::json();
}

std::string CtlSession::error(const std::string& command, const nlohmann::json& args) {
  auto r = call(command, args);
  EXPECT_TRUE(r.contains("error")) << command << " unexpectedly succeeded: " << r.dump();
  return r.contains("error") && r["error"].is_string() ? r["error"].get<std::string>() : "";
}

int CtlSession::finish() {
  if (pid_ <= 0) return -1;
  if (to_child_ >= 0) {
    // Closing comes before the wait: a child that reads until end of input would otherwise never
    // exit, and waitpid would block.
    close(to_child_);
    to_child_ = -1;
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  // Makes a second call return -1 instead of waiting on a pid that may have been reused.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CtlRun run_ctl(const std::vector<std::string>& args, const std::string& stdin_text) {
  auto dir = std::filesystem::temp_directory_path();
  // The name depends on the process id alone, so calls within one process share these files and
  // must not overlap.
  std::string base = (dir / ("zennickctl-run-" + std::to_string(getpid()))).string();
  { std::ofstream(base + ".in") << stdin_text; }
  std::string cmd = zennickctl_path().string();
  for (const auto& a : args) {
    std::string quoted = "'";
    // A quote inside an argument closes the quoted text, adds an escaped quote and reopens it: a'b
    // becomes 'a'\''b'.
    for (char ch : a) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    cmd += " " + quoted + "'";
  }
  cmd += " <" + base + ".in >" + base + ".out 2>" + base + ".err";
  int raw = std::system(cmd.c_str());
  auto slurp = [](const std::string& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  // Both outputs are read here, before the files are removed below.
  CtlRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(base + ".out"), slurp(base + ".err")};
  std::remove((base + ".in").c_str());
  std::remove((base + ".out").c_str());
  std::remove((base + ".err").c_str());
  return run;
}

}  // namespace testing_support
