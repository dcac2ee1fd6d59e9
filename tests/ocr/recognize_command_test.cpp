// ocr_recognize with a stand-in recogniser: which path it is given and how, the private
// temporary file for image bytes, and every failure detail.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "commands/ocr_cmds.hpp"
#include "ocr/recogniser.hpp"
#include "support/files.hpp"
#include "support/pictures.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using commands::ocr_cmds::ocr_recognize;
using testing_support::slurp;
using testing_support::spit;
using testing_support::TempDir;

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is saved before the change. nullopt removes the variable, while an empty string
  // sets it to empty; EmptyTmpdirMeansSlashTmp depends on that difference.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // The value is copied into a string at once, because the pointer from getenv may stop being
    // valid after setenv or unsetenv on the same name.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  // A variable that did not exist before is removed again, not left empty. Nested scopes on one
  // name undo each other in reverse order, so an inner TMPDIR falls back to the fixture's.
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // The pointer is kept, not the text, so the name must outlive the object; the tests pass string
  // literals.
  const char* name_;
  // Empty optional means the variable was not set at all, which differs from set to "".
  std::optional<std::string> old_;
};

// A recogniser that records what it was given and answers with prepared output.
class FakeRecogniser {
 public:
  // The script first records its argument, argument count, OMP_THREAD_LIMIT and the mode and
  // contents of the file it was given, and then plays back the prepared output. The recording has
  // to happen while it runs, since a temporary image is gone once ocr_recognize returns. The
  // signal check comes after both streams are written, so a killed run has still delivered its
  // output. The directory is pasted between single quotes, so its path must not contain one.
  FakeRecogniser() {
    fs::create_directories(dir_ / "rec");
    spit(program(),
         "#!/bin/sh\n"
         "R='" +
             (dir_ / "rec").string() +
             "'\n"
             "printf '%s' \"$1\" > \"$R/arg\"\n"
             "printf '%s' \"$#\" > \"$R/argc\"\n"
             "printf '%s' \"${OMP_THREAD_LIMIT-unset}\" > \"$R/omp\"\n"
             "stat -c '%a' \"$1\" > \"$R/mode\" 2>/dev/null\n"
             "cat \"$1\" > \"$R/copy\" 2>/dev/null\n"
             "cat \"$R/stdout\" 2>/dev/null\n"
             "cat \"$R/stderr\" >&2 2>/dev/null\n"
             "[ -f \"$R/signal\" ] && kill -9 $$\n"
             "exit $(cat \"$R/status\" 2>/dev/null || echo 0)\n");
    // The script is started directly as a program, so it needs the execute bit as well as the read
    // bit that the shell needs.
    fs::permissions(program(), fs::perms::owner_all);
  }
  fs::path program() const { return dir_ / "recogniser"; }
  // The answer stays in place for every later run until the next call. All three files are
  // rewritten each time, so an error text or status from an earlier answer does not carry over;
  // the signal marker is not touched.
  void answer(const std::string& out, const std::string& err = "", int status = 0) {
    spit(dir_ / "rec" / "stdout", out);
    spit(dir_ / "rec" / "stderr", err);
    spit(dir_ / "rec" / "status", std::to_string(status));
  }
  // The script tests for the file's existence, so its content does not matter. Nothing removes it,
  // so every later run of this fake dies too.
  void die_by_signal() { spit(dir_ / "rec" / "signal", ""); }
  // Returns what the latest run recorded, as the script overwrites these files each time.
  std::string recorded(const char* what) const { return slurp(dir_ / "rec" / what); }
  // Every start writes argc, whatever argument it got, so the file shows that the script ran. It
  // stays true after the first run.
  bool ran() const { return fs::exists(dir_ / "rec" / "argc"); }

 private:
  TempDir dir_;
};

struct Fixture : ::testing::Test {
  FakeRecogniser fake;  // made before TMPDIR points at `tmp`, so it lives elsewhere
  // Must be declared before tmpdir, whose initialiser reads its path. Destruction runs the other
  // way round, so TMPDIR is restored before this directory goes.
  TempDir tmp;
  ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};

  // Counts the direct entries, including any a test planted itself; the default-constructed
  // iterator is the end of the listing.
  size_t files_in_tmp() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(tmp.path()), {}));
  }
};

using OcrRecognize = Fixture;

TEST_F(OcrRecognize, NeitherPathNorBytesIsAnOcrError) {
  auto r = ocr_recognize(fake.program(), std::nullopt, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "OCR错误: 需要提供 imagePath 或 imageBytes");
  EXPECT_FALSE(fake.ran());
}

TEST_F(OcrRecognize, PathWinsOverBytesAndNothingIsWritten) {
  fake.answer("A\t0.9\t10\t20\t300\t40\n");
  // An empty path still counts as a path given: it is passed on as an empty argument instead of
  // falling back to the bytes.
  for (const char* path : {"/some/where.png", ""}) {
    auto r = ocr_recognize(fake.program(), path, std::vector<uint8_t>{1, 2, 3});
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(fake.recorded("arg"), path);
    EXPECT_EQ(fake.recorded("argc"), "1");
    EXPECT_EQ(r.value().text, "A");
    EXPECT_EQ(files_in_tmp(), 0u);
  }
}

TEST_F(OcrRecognize, OutputBecomesTheResult) {
  // Three lines, three cases: a CRLF ending that must not reach the fields, a line with too few
  // fields that is dropped, and a height that is no number, which reads as 0 without losing the
  // block.
  fake.answer("姓名 张三\t1.0\t10\t20\t300\t40\r\nshort\t1\n性别 男\t0.5\t1\t2\t3\tx\n");
  auto r = ocr_recognize(fake.program(), "/x.png", std::nullopt);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().blocks.size(), 2u);
  EXPECT_EQ(r.value().text, "姓名 张三\n性别 男");
  // The mean of the two kept blocks, (1.0 + 0.5) / 2; the dropped line does not count.
  EXPECT_DOUBLE_EQ(r.value().confidence, 0.75);
  EXPECT_EQ(r.value().blocks[1].height, 0);
}

// A JPEG that says it is shown turned a quarter clockwise (EXIF orientation 6): an APP1
// segment with one IFD entry, put right after the start-of-image marker.
std::vector<uint8_t> turned_jpeg(int width, int height) {
  std::vector<uint8_t> jpeg = testing_support::make_picture(width, height, "jpeg");
  // The length 34 leaves out the two marker bytes: 2 for the length itself, 6 for the Exif tag, 8
  // for the TIFF header, 2 for the entry count, 12 for the entry and 4 for the next-IFD offset.
  const std::vector<uint8_t> exif = {
      0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0,    0,  // APP1, length 34
      'M',  'M',  0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,           // big-endian TIFF header
      0x00, 0x01,                                               // one entry
      0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00,  // orientation 6
      0x00, 0x00, 0x00, 0x00};                                                 // no further IFD
  // Skips the two bytes FF D8, which must stay first in a JPEG.
  jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
  return jpeg;
}

TEST_F(OcrRecognize, BoxesFromBytesArePlacedOnThePictureAsShown) {
  // x 100‰, y 500‰ from the bottom, 200‰ × 250‰ of the stored 400×200 picture: stored pixels
  // x 40–120, y 50–100; shown turned a quarter clockwise (200×400): x 100–150, y 40–120.
  fake.answer("姓名 张三\t0.9\t100\t500\t200\t250\n");
  // The picture sent, with the size and pixel box expected for it as shown, not as stored.
  struct Case {
    std::vector<uint8_t> bytes;
    int width, height;
    PixelBox box;
  };
  // The top edge comes from measuring up from the bottom: 1000 - 500 - 250 = 250‰ of 200 is 50.
  // The clockwise turn makes the new left 200 - 100 = 100 and the new top the old left, 40, and
  // swaps width and height.
  const std::vector<Case> table = {
      {testing_support::make_picture(400, 200, "png"), 400, 200, {40, 50, 80, 50}},
      {turned_jpeg(400, 200), 200, 400, {100, 40, 50, 80}},
  };
  for (const Case& c : table) {
    auto r = ocr_recognize(fake.program(), std::nullopt, c.bytes);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r.value().image_width, c.width);
    EXPECT_EQ(r.value().image_height, c.height);
    ASSERT_EQ(r.value().blocks.size(), 1u);
    // Asserted before the dereference below, which would be undefined on an empty optional.
    ASSERT_TRUE(r.value().blocks[0].box.has_value());
    const PixelBox& b = *r.value().blocks[0].box;
    // Comparing as vectors makes a failure print all four numbers of both boxes.
    EXPECT_EQ((std::vector<int>{b.left, b.top, b.width, b.height}),
              (std::vector<int>{c.box.left, c.box.top, c.box.width, c.box.height}));
  }
  // A picture named by path gets the same boxes; a missing file or bytes that are no picture,
  // none.
  TempDir pictures;
  const fs::path named = pictures / "turned.jpg";
  const std::vector<uint8_t> jpeg = turned_jpeg(400, 200);
  spit(named, std::string(jpeg.begin(), jpeg.end()));
  auto by_path = ocr_recognize(fake.program(), named.string(), std::nullopt);
  ASSERT_TRUE(by_path.ok());
  EXPECT_EQ(by_path.value().image_width, 200);
  ASSERT_TRUE(by_path.value().blocks[0].box.has_value());
  // Without the turn this would be 40, so the value shows that the orientation is read for named
  // files as well.
  EXPECT_EQ(by_path.value().blocks[0].box->left, 100);
  // The recogniser still runs and its text is kept; an unknown picture size costs the box alone
  // and leaves the image size at 0.
  for (auto r : {ocr_recognize(fake.program(), "/x.png", std::nullopt),
                 ocr_recognize(fake.program(), std::nullopt, std::vector<uint8_t>{1, 2, 3})}) {
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().image_width, 0);
    EXPECT_FALSE(r.value().blocks[0].box.has_value());
  }
}

TEST_F(OcrRecognize, BytesGoToAPrivateTemporaryFileRemovedAfterwards) {
  // The zero byte, the 255 and the newline would show up a write that stops at a terminator or
  // treats the data as text.
  const std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', 0, 255, '\n'};
  for (int status : {0, 3}) {  // removed whether recognition succeeds or fails
    fake.answer("", "", status);
    auto r = ocr_recognize(fake.program(), std::nullopt, bytes);
    EXPECT_EQ(r.ok(), status == 0);
    const std::string path = fake.recorded("arg");
    // The file lies directly in TMPDIR, with six varying characters before the extension.
    EXPECT_TRUE(std::regex_match(
        path, std::regex(tmp.path().string() + "/zennick_ocr_[A-Za-z0-9]{6}\\.png")))
        << path;
    // Taken by the script while the file existed: readable and writable by its owner and by nobody
    // else.
    EXPECT_EQ(fake.recorded("mode"), "600\n");
    EXPECT_EQ(fake.recorded("copy"), std::string(bytes.begin(), bytes.end()));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(files_in_tmp(), 0u);
  }
}

TEST_F(OcrRecognize, EachCallGetsItsOwnFileName) {
  fake.answer("");
  ASSERT_TRUE(ocr_recognize(fake.program(), std::nullopt, std::vector<uint8_t>{}).ok());
  const std::string first = fake.recorded("arg");
  EXPECT_EQ(fake.recorded("copy"), "");  // empty bytes: an empty file
  ASSERT_TRUE(ocr_recognize(fake.program(), std::nullopt, std::vector<uint8_t>{}).ok());
  // The first file is gone by the second call, so avoiding existing names would not be enough to
  // make these differ; the varying part of the name does it.
  EXPECT_NE(fake.recorded("arg"), first);
}

TEST_F(OcrRecognize, PlantedFilesAndLinksInTheTemporaryDirectoryAreNeverUsed) {
  // The old fixed name, even as a link to a file of the user's, is left alone.
  spit(tmp / "victim", "keep");
  // Writing through this link would overwrite "keep" in the victim file.
  fs::create_symlink(tmp / "victim", tmp / "zennick_ocr_tmp.png");
  fake.answer("");
  ASSERT_TRUE(ocr_recognize(fake.program(), std::nullopt, std::vector<uint8_t>{'x'}).ok());
  EXPECT_EQ(slurp(tmp / "victim"), "keep");
  EXPECT_NE(fake.recorded("arg"), (tmp / "zennick_ocr_tmp.png").string());
}

TEST_F(OcrRecognize, UnusableTemporaryDirectoryFailsCreation) {
  // Hides the fixture's TMPDIR until the end of the test; the directory it names is never created.
  ScopedEnv missing("TMPDIR", (tmp / "missing").string());
  auto r = ocr_recognize(fake.program(), std::nullopt, std::vector<uint8_t>{1});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "OCR错误: 创建临时文件失败: No such file or directory");
  EXPECT_FALSE(fake.ran());
}

TEST_F(OcrRecognize, EmptyTmpdirMeansSlashTmp) {
  // Set but empty, which must not be taken as a directory name: that would put the file at the
  // root or in the working directory.
  ScopedEnv empty("TMPDIR", std::string());
  fake.answer("");
  ASSERT_TRUE(ocr_recognize(fake.program(), std::nullopt, std::vector<uint8_t>{1}).ok());
  // With start position 0, rfind can match at the very beginning or not at all, so this is a
  // prefix test.
  EXPECT_EQ(fake.recorded("arg").rfind("/tmp/zennick_ocr_", 0), 0u);
}

TEST_F(OcrRecognize, RecogniserThatCannotStartFails) {
  auto r = ocr_recognize(tmp / "no-such-recogniser", "/x.png", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "OCR错误: 执行 swift OCR 失败: No such file or directory");

  // The file exists but has no execute bit, so starting it fails with a different system error
  // than a missing one.
  spit(tmp / "not-executable", "#!/bin/sh\n");
  r = ocr_recognize(tmp / "not-executable", "/x.png", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "OCR错误: 执行 swift OCR 失败: Permission denied");
}

TEST_F(OcrRecognize, UnsuccessfulExitReportsStandardErrorOnly) {
  // The line on standard output must not appear in the message. The byte FF is not valid UTF-8 and
  // comes back as the replacement character, EF BF BD, while the final newline is kept.
  fake.answer("ERROR: Cannot load image\n", "bad \xFF image\n", 1);
  auto r = ocr_recognize(fake.program(), "/x.png", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "OCR错误: OCR 执行错误: bad \xEF\xBF\xBD image\n");

  // Well-formed output does not rescue a non-zero exit, and an empty standard error leaves nothing
  // after the prefix.
  fake.answer("A\t1\t0\t0\t0\t0\n", "", 2);
  r = ocr_recognize(fake.program(), "/x.png", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "OCR错误: OCR 执行错误: ");
}

TEST_F(OcrRecognize, RecogniserKilledBySignalIsAFailure) {
  // The output is complete and well formed before the script kills itself, so the failure can come
  // from nothing but the signal.
  fake.answer("A\t1\t0\t0\t0\t0\n");
  fake.die_by_signal();
  auto r = ocr_recognize(fake.program(), "/x.png", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::Ocr);
}

TEST_F(OcrRecognize, PathReachesTheRecogniserByteForByte) {
  fake.answer("");
  // Quotes, backslashes, a newline, invalid UTF-8, a leading dash and shell syntax: each would
  // change if the path went through a shell, a text conversion or option parsing. An argument
  // count of 1 shows it is not split either.
  for (const std::string& path :
       {std::string("/tmp/with \"quotes\" and \\back\\slashes.png"),
        std::string("/tmp/line\nfeed.png"), std::string("/tmp/\xFF\xFEnot-utf8.png"),
        std::string("-starts-with-dash.png"), std::string("/tmp/$(touch x); `id` 'q' *.png")}) {
    ASSERT_TRUE(ocr_recognize(fake.program(), path, std::nullopt).ok());
    EXPECT_EQ(fake.recorded("arg"), path);
    EXPECT_EQ(fake.recorded("argc"), "1");
  }
}

TEST_F(OcrRecognize, RecogniserRunsWithOneOpenMpThread) {
  // With 8 in the parent, a recorded 1 must have been set for the child; an inherited value would
  // read 8 and a removed one "unset".
  ScopedEnv omp("OMP_THREAD_LIMIT", std::string("8"));
  fake.answer("");
  ASSERT_TRUE(ocr_recognize(fake.program(), "/x.png", std::nullopt).ok());
  EXPECT_EQ(fake.recorded("omp"), "1");
}

TEST_F(OcrRecognize, LargeOutputOnBothStreamsIsCollectedInFull) {
  // Both amounts are far beyond what a pipe usually holds, and the script writes all of standard
  // output before standard error. A caller that read one stream to its end before touching the
  // other would leave both processes waiting on each other.
  std::string out, err(3 << 20, 'e');
  for (int i = 0; i < 40000; ++i) out += "line " + std::to_string(i) + "\t0.5\t1\t2\t3\t4\n";
  fake.answer(out, err, 0);
  auto r = ocr_recognize(fake.program(), "/x.png", std::nullopt);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().blocks.size(), 40000u);
  EXPECT_EQ(r.value().blocks.back().text, "line 39999");
}

}  // namespace

namespace {

// A stand-in recogniser with the given shell body.
struct ScriptRecogniser {
  // Public because the scripts leave their process ids and logs beside themselves, through dirname
  // of $0, and the tests read them from here.
  TempDir dir;
  explicit ScriptRecogniser(const std::string& body) {
    spit(program(), "#!/bin/sh\n" + body);
    fs::permissions(program(), fs::perms::owner_all);
  }
  fs::path program() const { return dir / "recogniser"; }
};

// Reads the state letter from /proc, so it relies on Linux.
bool process_gone(pid_t pid) {
  // Gone, or a zombie nobody has reaped yet (no init in some containers).
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // No such entry means that the process has ended and been reaped.
  if (!std::getline(stat, line)) return true;
  // The process name stands in parentheses and may itself contain spaces or a ")", so the last one
  // is searched for. In "123 (sh) Z 1" it is at index 7 and the state at 9.
  const size_t close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// Polls up to 200 times, 50 ms apart, about 10 seconds, as a killed process may take a moment to
// disappear. Returning false lets the test fail instead of hanging.
bool wait_until_gone(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    if (process_gone(pid)) return true;
    usleep(50 * 1000);
  }
  return false;
}

TEST_F(OcrRecognize, OnlyRegularFilesAreRead) {
  fake.answer("");
  const fs::path fifo = tmp / "photo.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Reading a FIFO without a writer would block, and /dev/zero never ends. Both are refused before
  // the recogniser is started, as the check on ran() below confirms.
  for (const fs::path& p : {fifo, tmp.path(), fs::path("/dev/zero")}) {
    auto r = ocr_recognize(fake.program(), p.string(), std::nullopt);
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_EQ(r.error().message(), "OCR错误: 图片路径不是普通文件") << p;
  }
  EXPECT_FALSE(fake.ran());
  // A link to a regular file is one.
  spit(tmp / "real.png", "x");
  // The check follows links and judges the target.
  fs::create_symlink(tmp / "real.png", tmp / "link.png");
  EXPECT_TRUE(ocr_recognize(fake.program(), (tmp / "link.png").string(), std::nullopt).ok());
}

TEST_F(OcrRecognize, TimeLimitEndsTheRecogniserAndWhatItStarted) {
  // The shell starts a sleep in the background and waits for it, writing down both process ids.
  // Killing the shell alone would leave the sleep running for its 30 seconds.
  ScriptRecogniser slow(
      "echo $$ > \"$(dirname \"$0\")/pid\"\nsleep 30 &\necho $! > \"$(dirname "
      "\"$0\")/child\"\nwait\n");
  ocr::RecogniserLimits limits;
  limits.time = std::chrono::milliseconds(500);
  auto r = commands::ocr_cmds::ocr_recognize_within(slow.program(), "/x.png", std::nullopt, limits);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "OCR错误: 识别超时: 超过 500 毫秒仍未完成");
  EXPECT_TRUE(wait_until_gone(std::stoi(slurp(slow.dir / "pid"))));
  EXPECT_TRUE(wait_until_gone(std::stoi(slurp(slow.dir / "child"))));

  // A recogniser that finishes in time is unaffected by the limit.
  fake.answer("A\t1\t0\t0\t0\t0\n");
  EXPECT_TRUE(
      commands::ocr_cmds::ocr_recognize_within(fake.program(), "/x.png", std::nullopt, limits)
          .ok());
}

TEST_F(OcrRecognize, RecogniserRunsUnderTheMemoryLimit) {
  // The limit is printed to standard error and the script exits with 1, because a failed run puts
  // that text into the message, where the test can read it.
  ScriptRecogniser report("printf 'A\\t1\\t0\\t0\\t0\\t0\\n'\nulimit -v >&2\nexit 1\n");
  ocr::RecogniserLimits limits;
  // 512 MiB in bytes; ulimit -v reports it divided by 1024, hence 524288 below.
  limits.memory = uint64_t{512} << 20;
  auto r =
      commands::ocr_cmds::ocr_recognize_within(report.program(), "/x.png", std::nullopt, limits);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "OCR错误: OCR 执行错误: 524288\n");  // in KiB
  // The default leaves a photo room and still bounds the child (not in sanitizer builds).
  r = ocr_recognize(report.program(), "/x.png", std::nullopt);
  // 3145728 KiB is 3 GiB. A kRecogniserMemory of zero means that no limit is set.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), ocr::kRecogniserMemory ? "OCR错误: OCR 执行错误: 3145728\n"
                                                        : "OCR错误: OCR 执行错误: unlimited\n");
}

TEST_F(OcrRecognize, RecogniserDiesWithTheProcessThatStartedIt) {
  // The id is written to another name and then renamed, so the polling test never reads a
  // half-written file. exec keeps the process id, so the recorded one is that of the sleep itself.
  ScriptRecogniser slow(
      "echo $$ > \"$(dirname \"$0\")/pid.tmp\"\nmv \"$(dirname \"$0\")/pid.tmp\" \"$(dirname "
      "\"$0\")/pid\"\nexec sleep 30\n");
  // The forked copy plays the process that owns the recogniser, so that it can be killed without
  // ending the test run.
  const pid_t core = fork();
  ASSERT_GE(core, 0);
  if (core == 0) {
    (void)ocr::run_recogniser(slow.program(), "/x.png");
    // Skips destructors and exit handlers, which would otherwise delete the parent's temporary
    // directories and carry on the test program in the copy.
    _exit(0);
  }
  const fs::path pid_file = slow.dir / "pid";
  // Waits up to 400 × 25 ms, 10 seconds, for the recogniser to be running before its owner is
  // killed.
  for (int i = 0; i < 400 && !fs::exists(pid_file); ++i) usleep(25 * 1000);
  ASSERT_TRUE(fs::exists(pid_file));
  const pid_t recogniser = std::stoi(slurp(pid_file));
  // SIGKILL cannot be caught, so the owner gets no chance to stop its recogniser itself.
  kill(core, SIGKILL);
  // Reaps the forked copy so that it does not stay behind as a zombie.
  waitpid(core, nullptr, 0);
  EXPECT_TRUE(wait_until_gone(recogniser));
}

// The kept recogniser, played by scripts speaking its protocol: requests "<length>\n<path>",
// answers "ok <length>\n<text>" or "error <length>\n<text>".
TEST_F(OcrRecognize, KeptRecogniserServesRequestsInTurnAndIsReplacedOnceWhenItDies) {
  // Answers each request with the path it was given and how many it has served; writes its
  // process id on every start.
  ScriptRecogniser serving(
      "D=\"$(dirname \"$0\")\"\necho \"$1 $2\" > \"$D/args\"\necho $$ >> \"$D/starts\"\nn=0\n"
      "while read len; do\n  p=$(dd bs=1 count=\"$len\" 2>/dev/null)\n"
      "  [ -f \"$D/die\" ] && rm \"$D/die\" && kill -9 $$\n  n=$((n+1))\n"
      "  a=\"$n:$p\"\n  printf 'ok %d\\n%s' \"${#a}\" \"$a\"\ndone\n");
  // The 30 seconds reach the program as "--serve 30". The script reads exactly the announced
  // number of bytes, since a path has no terminator of its own, and answers the first request with
  // "ok 8" and the eight characters "1:/a.png".
  ocr::RecogniserChild child(std::chrono::seconds(30));
  auto first = child.recognise(serving.program(), "/a.png");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), "1:/a.png");
  EXPECT_EQ(slurp(serving.dir / "args"), "--serve 30\n");
  const int pid = child.pid();
  auto second = child.recognise(serving.program(), "/b c.png");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value(), "2:/b c.png");  // the same process, which keeps count
  EXPECT_EQ(child.pid(), pid);

  // Killed between requests: the next request starts a fresh one without an error.
  kill(pid, SIGKILL);
  // Makes sure the death falls between the requests and not during the next one.
  ASSERT_TRUE(wait_until_gone(pid));
  auto third = child.recognise(serving.program(), "/c.png");
  ASSERT_TRUE(third.ok());
  // The count starts again at 1, which shows a new process.
  EXPECT_EQ(third.value(), "1:/c.png");
  EXPECT_NE(child.pid(), pid);

  // Dying on a request: the request goes to a fresh one, which then serves the next.
  spit(serving.dir / "die", "");
  // The script deletes the marker before killing itself, so the replacement does not find it and
  // answers the same request.
  auto fourth = child.recognise(serving.program(), "/d.png");
  ASSERT_TRUE(fourth.ok());
  EXPECT_EQ(fourth.value(), "1:/d.png");
  auto fifth = child.recognise(serving.program(), "/e.png");
  ASSERT_TRUE(fifth.ok());
  EXPECT_EQ(fifth.value(), "2:/e.png");

  // Ending with its owner.
  const int last = child.pid();
  // Replacing the object must end the process it held; the id was saved above because the new
  // object no longer knows it.
  child = ocr::RecogniserChild();
  EXPECT_TRUE(wait_until_gone(last));
}

TEST_F(OcrRecognize, KeptRecogniserThatKeepsDyingIsRestartedOnceThenTheError) {
  // Reads the request's length and dies without answering, adding one line to the log on every
  // start.
  ScriptRecogniser dying("echo $$ >> \"$(dirname \"$0\")/starts\"\nread len\nkill -9 $$\n");
  ocr::RecogniserChild child;
  auto r = child.recognise(dying.program(), "/x.png");
  ASSERT_FALSE(r.ok());
  // After the second death the caller learns how it died, including the signal.
  EXPECT_EQ(r.error().kind, ocr::RecogniserFailure::Kind::Killed);
  EXPECT_EQ(r.error().signal, SIGKILL);
  std::istringstream starts(slurp(dying.dir / "starts"));
  int count = 0;
  for (std::string line; std::getline(starts, line);) ++count;
  EXPECT_EQ(count, 2);

  // An answer that is not the protocol's is a broken program: the error, without a second start.
  ScriptRecogniser babbling("read len\necho 'A\t1\t0\t0\t0\t0'\nsleep 30\n");
  // The same object is given another program here. The script sleeps on after its bad line, so the
  // failure need not wait for it to exit.
  r = child.recognise(babbling.program(), "/x.png");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ocr::RecogniserFailure::Kind::Failed);

  // The announced length does not fit in 32 bits and no text follows it.
  ScriptRecogniser huge("read len\necho 'ok 99999999999'\nsleep 30\n");
  r = child.recognise(huge.program(), "/x.png");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ocr::RecogniserFailure::Kind::Failed);

  // A program that cannot be started has its own kind, even on an object whose earlier requests
  // failed.
  r = child.recognise(tmp / "missing", "/x.png");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ocr::RecogniserFailure::Kind::NotStarted);
}

TEST_F(OcrRecognize, KeptRecogniserRefusalsAndTimeLimitsAreThoseOfEachRequest) {
  // One script for three outcomes, chosen by the start of the path: a refusal, a wait beyond the
  // limit, and a two-byte answer whose newline is counted. The background sleep shows whether
  // descendants are ended too.
  ScriptRecogniser slow(
      "D=\"$(dirname \"$0\")\"\necho $$ > \"$D/pid\"\nsleep 30 &\necho $! > \"$D/child\"\n"
      "while read len; do\n  p=$(dd bs=1 count=\"$len\" 2>/dev/null)\n"
      "  case \"$p\" in\n    /bad*) printf 'error 7\\nno good' ;;\n"
      "    /slow*) wait ;;\n    *) printf 'ok 2\\nA\\n' ;;\n  esac\ndone\n");
  ocr::RecogniserChild child;
  ocr::RecogniserLimits limits;
  limits.time = std::chrono::milliseconds(500);
  auto refused = child.recognise(slow.program(), "/bad.png", limits);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ocr::RecogniserFailure::Kind::Failed);
  EXPECT_EQ(refused.error().text, "no good");
  // Read now, because the process started for the last request overwrites the file.
  const pid_t pid = std::stoi(slurp(slow.dir / "pid"));
  EXPECT_EQ(child.pid(), pid);  // a refused image leaves it running

  // Goes through the command instead of the child directly, to check that a kept recogniser gives
  // the same timeout message as a single run.
  auto late = commands::ocr_cmds::ocr_recognize_within(child, slow.program(), "/slow.png",
                                                       std::nullopt, limits);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message(), "OCR错误: 识别超时: 超过 500 毫秒仍未完成");
  EXPECT_TRUE(wait_until_gone(pid));  // with what it started
  EXPECT_TRUE(wait_until_gone(std::stoi(slurp(slow.dir / "child"))));
  // -1 stands for no running process; the timeout leaves none behind.
  EXPECT_EQ(child.pid(), -1);

  // The same object starts a new process by itself, so one timeout does not spoil later requests.
  auto next = child.recognise(slow.program(), "/fine.png", limits);
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next.value(), "A\n");
}

}  // namespace
