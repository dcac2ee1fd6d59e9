// Start-up of the window executable: the start-up hook runs before the display is opened, and
// any failure ends the process with a message on stderr and a non-zero status, no window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ctl_session.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using testing_support::slurp;
using testing_support::TempDir;

namespace {

// The defaults are what a failed fork returns: status -1 and no output.
struct ProcessRun {
  int status = -1;  // exit status; -1 when killed or not started
  std::string out;
  std::string err;
};

// Runs build/zennick with exactly `env` (no display unless given), killing it after 30 s.
ProcessRun run_zennick(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, const TempDir& scratch) {
  // argv_s and env_s own the text, while argv and envp only point into it. Both string vectors are
  // filled before the first pointer is taken, because a later push_back could move the strings and
  // leave the pointers dangling.
  std::vector<std::string> argv_s{(testing_support::build_dir() / "zennick").string()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s;
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& s : argv_s) argv.push_back(s.data());
  for (auto& s : env_s) envp.push_back(s.data());
  // execve finds the end of each array by its null entry.
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  // Output goes to files rather than pipes: the loop below only polls for the end, and a child
  // writing to an undrained pipe could block on it.
  const fs::path out = scratch / "stdout", err = scratch / "stderr";

  pid_t pid = fork();
  // The child leaves through _exit, so the exit handlers and unflushed stdio buffers copied from
  // the test process do not run a second time. 126 (no output file) and 127 (execve failed) differ
  // from the 1 and 2 the cases expect, so neither can pass for a real refusal.
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0) _exit(126);
    dup2(o, 1);
    dup2(e, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ProcessRun r;
  if (pid < 0) return r;
  int wstatus = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // With WNOHANG, waitpid returns 0 while the child still runs and its pid once it has ended,
  // which also reaps it.
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      // SIGKILL cannot be caught, so the blocking wait that follows returns soon and leaves no
      // zombie.
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << "zennick did not end (did it open a window?)";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A child ended by a signal has no exit status, so -1 stays.
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

constexpr const char* kFatal = "zennick: fatal: start-up failed while ";

// One way for start-up to fail. `setup` is a plain function pointer, so its lambdas can capture
// nothing and get the folder as an argument. A `status` of 1 also switches on the test's checks of
// the error line; 2 is for refused arguments.
struct Case {
  const char* name;
  // Prepares the folders and returns the environment (no DISPLAY: nothing may need one).
  std::map<std::string, std::string> (*setup)(const TempDir& dir);
  std::vector<std::string> args;
  int status;
  const char* stderr_start;  // what stderr begins with
  // Whether a regular file must stand at data/com.zennick.app/zennick.db after the run.
  bool database_created;
};

// The cases with status 1 break or pass one start-up step after another; those with status 2 are
// refused for their arguments and must leave no database behind.
const Case kCases[] = {
    {"database path is a directory",
     [](const TempDir& d) {
       // A directory takes the place of the database file, so the folder can be used but the open
       // fails. The test looks for a regular file, so this directory does not count as a created
       // database.
       fs::create_directories(d / "data/com.zennick.app/zennick.db");
       return std::map<std::string, std::string>{{"XDG_DATA_HOME", (d / "data").string()},
                                                 {"HOME", d.path().string()}};
     },
     {},
     1,
     "zennick: fatal: start-up failed while opening the database",
     false},
    {"no data directory can be resolved",
     [](const TempDir&) { return std::map<std::string, std::string>{}; },
     {},
     1,
     "zennick: fatal: start-up failed while resolving the data directory",
     false},
    {"data directory cannot be created",
     [](const TempDir& d) {
       // The data home is an ordinary file, so no folder can be made beneath it.
       std::ofstream(d / "file") << "x";
       return std::map<std::string, std::string>{{"XDG_DATA_HOME", (d / "file").string()},
                                                 {"HOME", d.path().string()}};
     },
     {},
     1,
     // The folder is made by the first step, which locks it for this copy alone.
     "zennick: fatal: start-up failed while locking the data directory",
     false},
    // Start-up succeeds, then the display fails: the database exists, still no window.
    {"no display after a good start-up",
     [](const TempDir& d) {
       // The data folder does not exist yet. Start-up has to make it, and the database found
       // afterwards shows that the failure came later.
       return std::map<std::string, std::string>{{"XDG_DATA_HOME", (d / "data").string()},
                                                 {"HOME", d.path().string()}};
     },
     {},
     1,
     "zennick: fatal: start-up failed while opening the display",
     true},
    {"unknown argument",
     [](const TempDir& d) {
       // The folders are usable here, so the argument alone can be the reason for the refusal.
       return std::map<std::string, std::string>{{"XDG_DATA_HOME", (d / "data").string()},
                                                 {"HOME", d.path().string()}};
     },
     {"--no-such-flag"},
     2,
     "zennick: unknown argument: --no-such-flag",
     false},
    // Pointing sign-in elsewhere is for window tests only.
    {"account service without automation",
     [](const TempDir& d) {
       return std::map<std::string, std::string>{{"XDG_DATA_HOME", (d / "data").string()},
                                                 {"HOME", d.path().string()}};
     },
     {"--account-url=http://127.0.0.1:9"},
     2,
     "zennick: --account-url is only accepted with --automation",
     false},
    // So is a short auto-lock interval; and it must be a plain number of seconds.
    {"short auto-lock without automation",
     [](const TempDir& d) {
       // 3 lies within the accepted range of 1 to 86400, so only the missing --automation can
       // cause this refusal.
       return std::map<std::string, std::string>{{"XDG_DATA_HOME", (d / "data").string()},
                                                 {"HOME", d.path().string()}};
     },
     {"--auto-lock-seconds=3"},
     2,
     "zennick: --auto-lock-seconds is only accepted with --automation",
     false},
    {"auto-lock seconds that are not a number",
     [](const TempDir& d) {
       // --automation is given, so the value itself is judged: "3s" starts with a digit but must
       // not be read as 3.
       return std::map<std::string, std::string>{{"XDG_DATA_HOME", (d / "data").string()},
                                                 {"HOME", d.path().string()}};
     },
     {"--automation", "--auto-lock-seconds=3s"},
     2,
     "zennick: --auto-lock-seconds needs a number of seconds from 1 to 86400",
     false},
    {"no auto-lock seconds",
     [](const TempDir& d) {
       // 0 is a number, but one below the lower bound.
       return std::map<std::string, std::string>{{"XDG_DATA_HOME", (d / "data").string()},
                                                 {"HOME", d.path().string()}};
     },
     {"--automation", "--auto-lock-seconds=0"},
     2,
     "zennick: --auto-lock-seconds needs a number of seconds from 1 to 86400",
     false},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Failure messages then show the case's name instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class StartupFailure : public ::testing::TestWithParam<Case> {};

TEST_P(StartupFailure, EndsWithMessageAndStatus) {
  const Case& c = GetParam();
  TempDir dir;
  TempDir scratch;
  // `c.setup(dir)` runs while the arguments are evaluated, so the folders are ready before the
  // process starts. `scratch` keeps the captured output out of the folder under test.
  ProcessRun r = run_zennick(c.args, c.setup(dir), scratch);
  EXPECT_EQ(r.status, c.status) << r.err;
  // rfind with position 0 can match only at the start, which makes this a "begins with" check.
  EXPECT_EQ(r.err.rfind(c.stderr_start, 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(fs::is_regular_file(dir / "data/com.zennick.app/zennick.db"), c.database_created);
  if (c.status == 1) {
    // One line naming the step and carrying that step's error text after it.
    ASSERT_FALSE(r.err.empty());
    // The first line feed is also the last character, so there is exactly one line and it is
    // terminated.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_GT(r.err.size(), std::string(c.stderr_start).size() + 3) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupFailure, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) {
                           // GoogleTest takes only letters, digits and underscores in a parameter
                           // name, and the names must differ within the suite. "unknown argument"
                           // becomes "unknown_argument"; two cases that differ only in punctuation
                           // would clash.
                           std::string n = param_info.param.name;
                           for (char& ch : n) {
                             // isalnum is undefined for negative values, which a plain char may
                             // hold, hence the cast.
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

}  // namespace
