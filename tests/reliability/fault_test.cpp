// Faults of the machine and of the peers, each with the exact text the user would see and a
// check that nothing half-written is left: a read-only data directory, a full disk, a database
// locked by another process, a missing or failing recogniser, an account service that refuses
// connections or never answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

#include "app/dispatch.hpp"
#include "app/startup.hpp"
#include "support/ctl_session.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::CtlSession;
using testing_support::TempDir;
using Clock = std::chrono::steady_clock;

// A small tmpfs mounted on a folder for the test's lifetime. Mounting needs root with the
// mount capability (CI runs as root; a container may still refuse it).
class Tmpfs {
 public:
  // A refused mount is kept as a state, not thrown: errno is turned into text at once, and the
  // tests skip with that reason.
  Tmpfs(const fs::path& dir, const std::string& options) : dir_(dir) {
    fs::create_directories(dir);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  ~Tmpfs() {
    // MNT_DETACH takes the mount out of the tree even while something still holds a file open on
    // it. Each test declares its Tmpfs after its TempDir, so the mount goes before the TempDir is
    // destroyed.
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_; }
  // MS_REMOUNT changes the flags of the existing mount and keeps its files. The kernel refuses it
  // while a file there is open for writing.
  bool make_read_only() {
    return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  fs::path dir_;
  bool mounted_ = false;
  std::string why_;
};

// One value read from the file; `immutable` reads a file on a read-only file system, where the
// write-ahead log's shared-memory file cannot be made.
std::string scalar(const fs::path& file, const std::string& sql, bool immutable = false) {
  // Gives the first column of the first row as text. A query that cannot be prepared or finds
  // nothing yields "<no row>", and an SQL NULL yields an empty string, so a problem shows up as a
  // readable mismatch in the test.
  sqlite3* db = nullptr;
  const std::string name = immutable ? "file:" + file.string() + "?immutable=1" : file.string();
  sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  sqlite3_stmt* st = nullptr;
  std::string out = "<no row>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    // The text belongs to the statement, so it is copied into `out` before sqlite3_finalize frees
    // it.
    const unsigned char* t = sqlite3_column_text(st, 0);
    out = t ? reinterpret_cast<const char*>(t) : "";
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

fs::path db_file(const fs::path& dir) {
  return dir / "zennick.db";
}

// ---- Read-only data directory ----

TEST(ReadOnlyDataDirectory, StartUpStopsWithTheFatalMessageAndTouchesNothing) {
  TempDir tmp;
  const fs::path data = tmp / "data";
  Tmpfs fs_(data, "size=4m");
  if (!fs_.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << fs_.why_not();
  {
    // The session lives in its own block and must have finished before the remount, which would
    // fail while the database was still open for writing.
    CtlSession s(data);
    s.ok("create_resume", {{"title", "只读"}, {"templateId", "classic"}});
    ASSERT_EQ(s.finish(), 0);
  }
  ASSERT_TRUE(fs_.make_read_only()) << std::strerror(errno);

  const auto run =
      testing_support::run_ctl({"--data-dir", data.string()}, R"({"command":"list_resumes"})"
                                                              "\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");  // no command is served
  EXPECT_EQ(run.err, "zennick: fatal: start-up failed while opening the database in " +
                         data.string() + ": unable to open database file\n");
  EXPECT_EQ(scalar(db_file(data), "SELECT count(*) FROM resume", true), "1");
}

TEST(ReadOnlyDataDirectory, FirstStartInAReadOnlyFolderCreatesNoFile) {
  TempDir tmp;
  const fs::path data = tmp / "data";
  Tmpfs fs_(data, "size=1m");
  if (!fs_.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << fs_.why_not();
  // The remount comes before the first start here, so there is no database to open and start-up
  // would have to create one.
  ASSERT_TRUE(fs_.make_read_only()) << std::strerror(errno);

  const auto run = testing_support::run_ctl({"--data-dir", data.string()}, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "zennick: fatal: start-up failed while opening the database in " +
                         data.string() + ": unable to open database file\n");
  EXPECT_TRUE(fs::is_empty(data));
}

// ---- Full disk ----

// Fills the file system of `dir` until a write fails, so the next database write cannot grow.
void fill(const fs::path& dir) {
  // Each chunk is flushed at once, because a stream may hold data back and report the full disk
  // later than it happens. On a 3 MiB mount at most 768 chunks of 4096 bytes fit, fewer by
  // whatever the database already takes.
  std::ofstream filler(dir / "filler", std::ios::binary);
  const std::string chunk(4096, 'x');
  while (filler.write(chunk.data(), chunk.size()) && filler.flush()) {
  }
}

// Builds one value for each field of the type, all with the same text. The encryption flag is
// copied from the field, so encrypted and plain fields are both filled the way the type asks.
json values_for(const json& type, const std::string& text) {
  json values = json::array();
  for (const json& f : type["fields"]) {
    values.push_back(
        {{"id", ""}, {"fieldId", f["id"]}, {"valueText", text}, {"isEncrypted", f["isEncrypted"]}});
  }
  return values;
}

// Works in two rounds. The first fills the disk before a data key exists, so create_cert fails at
// the key; the second fills it after a certificate is stored, so the updates fail at the database
// write. The filler is removed after each round to show that the same session recovers.
TEST(FullDisk, WritesFailWithTheirErrorTextsAndKeepThePreviousState) {
  TempDir tmp;
  const fs::path data = tmp / "data";
  Tmpfs fs_(data, "size=3m");
  if (!fs_.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << fs_.why_not();

  CtlSession s(data);
  const json resume = s.ok("create_resume", {{"title", "满盘"}, {"templateId", "classic"}});
  const std::string block = resume["blocks"][0]["id"];
  s.ok("update_resume_block", {{"blockId", block}, {"content", "旧内容"}});
  const json idcard = s.ok("list_cert_types")[0];
  // 1 << 20 is 1,048,576 bytes, a third of the 3 MiB mount.
  const std::string big(1 << 20, 'y');  // needs pages the full disk cannot give

  // No salt yet: storing it is part of getting the data key, so the key request fails.
  fill(data);
  EXPECT_EQ(s.error("create_cert", {{"typeId", idcard["id"]},
                                    {"name", "满盘"},
                                    {"notes", ""},
                                    {"values", values_for(idcard, "旧")}}),
            "加密错误: database or disk is full");
  // The read below finds no salt row, so the create_cert that follows has to set up the key from
  // the beginning and now succeeds.
  fs::remove(data / "filler");
  EXPECT_EQ(scalar(db_file(data), "SELECT count(*) FROM settings WHERE key = 'encryption_salt'"),
            "0");
  const json cert = s.ok("create_cert", {{"typeId", idcard["id"]},
                                         {"name", "旧"},
                                         {"notes", ""},
                                         {"values", values_for(idcard, "旧")}});

  // The salt is stored by now, so these failures carry the database prefix instead of the
  // encryption one used above.
  fill(data);
  EXPECT_EQ(s.error("update_resume_block", {{"blockId", block}, {"content", big}}),
            "数据库错误: database or disk is full");
  EXPECT_EQ(
      s.error(
          "update_cert",
          {{"id", cert["id"]}, {"name", "新"}, {"notes", ""}, {"values", values_for(idcard, big)}}),
      "数据库错误: database or disk is full");

  // The failed calls left nothing behind, and the file recovers once there is room again.
  fs::remove(data / "filler");
  const json resumes = s.ok("list_resumes");
  ASSERT_EQ(resumes.size(), 1u);
  // A résumé can hold several blocks; the one that was edited is picked out by its id.
  for (const json& b : resumes[0]["blocks"]) {
    if (b["id"] == block) {
      EXPECT_EQ(b["contentJson"], "旧内容");
    }
  }
  const json certs = s.ok("list_certs");
  ASSERT_EQ(certs.size(), 1u);
  EXPECT_EQ(certs[0]["name"], "旧");
  // The count is compared first, because the loop below would pass unnoticed over missing values.
  ASSERT_EQ(certs[0]["fieldValues"].size(), idcard["fields"].size());
  for (const json& v : certs[0]["fieldValues"]) EXPECT_EQ(v["valueText"], "旧");
  s.ok("update_resume_block", {{"blockId", block}, {"content", "新内容"}});
  // The session ends before the integrity check, so the check reads the file as the finished
  // process left it.
  EXPECT_EQ(s.finish(), 0);
  EXPECT_EQ(scalar(db_file(data), "PRAGMA integrity_check"), "ok");
}

// ---- A second process holding the database ----

TEST(LockedDatabase, WritesWaitFiveSecondsThenFailAndChangeNothing) {
  TempDir tmp;
  CtlSession s(tmp.path());
  const json resume = s.ok("create_resume", {{"title", "锁"}, {"templateId", "classic"}});
  const json idcard = s.ok("list_cert_types")[0];
  // Kept in a variable because the update below sends the same fields again with only their texts
  // changed.
  json values = json::array();
  for (const json& f : idcard["fields"]) {
    values.push_back(
        {{"id", ""}, {"fieldId", f["id"]}, {"valueText", "旧"}, {"isEncrypted", f["isEncrypted"]}});
  }
  const json cert = s.ok(
      "create_cert", {{"typeId", idcard["id"]}, {"name", "旧"}, {"notes", ""}, {"values", values}});

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db_file(tmp.path()).c_str(), &other), SQLITE_OK);
  // EXCLUSIVE takes the write lock at once, whereas a plain BEGIN would take no lock until its
  // first statement.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  const auto t0 = Clock::now();
  EXPECT_EQ(s.error("create_resume", {{"title", "新"}, {"templateId", "classic"}}),
            "数据库错误: database is locked");
  // The limit is half a second under the five seconds in the test's name, so slightly early timing
  // does not fail the test. A write that gave up at once would.
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(4500));  // the busy wait was honoured

  // Every text differs from the stored one, so even a single value written by the failed update
  // would show in the final loop.
  for (json& v : values) v["valueText"] = "新";
  EXPECT_EQ(s.error("update_cert",
                    {{"id", cert["id"]}, {"name", "新"}, {"notes", ""}, {"values", values}}),
            "数据库错误: database is locked");

  // This connection wrote nothing, so the rollback just lets go of the lock, and the checks below
  // see what the session itself stored.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  // Reads still work, the résumé was not created, the certificate kept all its old values.
  const json resumes = s.ok("list_resumes");
  ASSERT_EQ(resumes.size(), 1u);
  EXPECT_EQ(resumes[0]["id"], resume["id"]);
  const json certs = s.ok("list_certs");
  ASSERT_EQ(certs.size(), 1u);
  EXPECT_EQ(certs[0]["name"], "旧");
  ASSERT_EQ(certs[0]["fieldValues"].size(), values.size());
  for (const json& v : certs[0]["fieldValues"]) EXPECT_EQ(v["valueText"], "旧");
  EXPECT_EQ(s.finish(), 0);
}

// ---- Recogniser ----

app::Context start(const fs::path& dir, const fs::path& recogniser,
                   const std::string& account_url) {
  // Starts the application inside the test process, so the recogniser and the account address can
  // be chosen per test. A failed start throws with the fatal message, which fails the test at that
  // point.
  app::PlatformPaths paths;
  paths.data_dir = dir / "data";
  paths.desktop_dir = dir;
  paths.recogniser = recogniser;
  paths.account_base_url = account_url;
  auto started = app::start_up(paths);
  if (!started) throw std::runtime_error(app::fatal_startup_message(started.error()));
  return std::move(started).value();
}

// Returns the error text of a command that is expected to fail. An unknown command or an
// unexpected success becomes a marker in angle brackets, so the comparison fails and prints what
// happened instead.
std::string rejection(app::Context& ctx, const std::string& command, const json& args) {
  auto reply = app::dispatch(ctx, command, args);
  if (!reply) return "<not in the table>";
  if (reply->ok) return "<succeeded: " + reply->value.dump() + ">";
  return reply->value.get<std::string>();
}

TEST(Recogniser, MissingProgramIsTheOcrErrorWithTheSystemsText) {
  TempDir tmp;
  app::Context ctx = start(tmp.path(), tmp / "no-such-recogniser", "http://127.0.0.1:9");
  // The image file is not created either, so the expected text also shows that the missing program
  // is what gets reported. The second call sends the image as bytes and must end in the same
  // error.
  EXPECT_EQ(rejection(ctx, "ocr_recognize", {{"imagePath", (tmp / "a.png").string()}}),
            "OCR错误: 执行 swift OCR 失败: No such file or directory");
  EXPECT_EQ(rejection(ctx, "ocr_recognize", {{"imageBytes", "iVBORw=="}}),
            "OCR错误: 执行 swift OCR 失败: No such file or directory");
}

TEST(Recogniser, FailingProgramIsTheOcrErrorWithItsStandardError) {
  TempDir tmp;
  const fs::path program = tmp / "broken-recogniser";
  {
    // The inner block closes the stream before the script is run, since Linux refuses to execute a
    // file that is open for writing.
    std::ofstream out(program);
    // The script prints a plausible result line before it fails with status 3. The expected error
    // holds just the standard error text, with its line break, so the partial output must not be
    // taken as a result.
    out << "#!/bin/sh\necho 'partial line\t0.5' \necho '无法读取图像' >&2\nexit 3\n";
  }
  // A file made by a stream has no execute permission, so it is added here.
  fs::permissions(program, fs::perms::owner_all);
  app::Context ctx = start(tmp.path(), program, "http://127.0.0.1:9");
  EXPECT_EQ(rejection(ctx, "ocr_recognize", {{"imagePath", (tmp / "a.png").string()}}),
            "OCR错误: OCR 执行错误: 无法读取图像\n");
}

// ---- Account service ----

// A loopback port that refuses connections: bound once to learn a free number, then closed.
int closed_port() {
  // The zeroed address leaves the port at 0, which makes the kernel choose a free one; getsockname
  // then reads the chosen number back in network byte order.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST(AccountService, DownIsTheAuthorisationErrorAndSignsNobodyIn) {
  TempDir tmp;
  const int port = closed_port();
  app::Context ctx = start(tmp.path(), tmp / "r", "http://127.0.0.1:" + std::to_string(port));
  // A pattern is needed because the elapsed milliseconds vary and the last part has two accepted
  // wordings. The dots of the address are escaped to match literally.
  const std::regex refused(
      "授权错误: 无法连接授权服务: Failed to connect to 127\\.0\\.0\\.1 port " +
      std::to_string(port) + " after [0-9]+ ms: (Couldn't connect to server|Connection refused)");
  const std::string code = rejection(ctx, "request_code", {{"phone", "13800000000"}});
  EXPECT_TRUE(std::regex_match(code, refused)) << code;
  const std::string login = rejection(ctx, "login", {{"phone", "13800000000"}, {"code", "123456"}});
  EXPECT_TRUE(std::regex_match(login, refused)) << login;
  // The lookup itself must succeed and give null, which shows that the failed login stored no
  // user.
  auto user = app::dispatch(ctx, "get_local_user", json::object());
  ASSERT_TRUE(user && user->ok);
  EXPECT_TRUE(user->value.is_null());
}

TEST(AccountService, StallingIsCutOffAfterTenSecondsWithTheTimeOutText) {
  // Accepts connections and never answers.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes connections for a listening socket without a call to accept(), so the
  // client connects and then waits for a reply, which makes this a time-out and not a refusal.
  ASSERT_EQ(::listen(fd, 4), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  TempDir tmp;
  CtlSession s(tmp.path(), {"--account-url", url});
  const auto t0 = Clock::now();
  const std::string text = s.error("login", {{"phone", "13800000000"}, {"code", "123456"}});
  const auto waited = Clock::now() - t0;
  // 1[0-9]{4} accepts 10000 to 19999 milliseconds, so a cut-off at 9999 would not match.
  EXPECT_TRUE(std::regex_match(
      text, std::regex("授权错误: 无法连接授权服务: Operation timed out after 1[0-9]{4} "
                       "milliseconds with 0 bytes received")))
      << text;
  EXPECT_GE(waited, std::chrono::seconds(10));
  // Asked in the same session, so it also shows that commands are still served after the time-out.
  EXPECT_TRUE(s.ok("get_local_user").is_null());
  EXPECT_EQ(s.finish(), 0);
  ::close(fd);
}

}  // namespace
