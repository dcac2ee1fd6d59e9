// Crafted backup files, as an attacker who knows the password would write them: each is refused
// by inspect_backup and import_backup with its own message, before anything is written, by a
// zennickctl child whose address space is limited (so a reader that allocated what the file
// asks would fail with an out-of-memory error instead of the expected message). Files whose
// encryption flags disagree with the field definitions are taken, stored as the fields say.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "backup/container.hpp"
#include "backup/format.hpp"
#include "support/ctl_session.hpp"
#include "support/files.hpp"
#include "support/pictures.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using testing_support::TempDir;

constexpr const char* kPassword = "hostile-backup-password";
constexpr backup::kdf::Params kFastKdf{1, 64};
constexpr uint64_t kMiB = uint64_t{1} << 20;

// The child's address space: the runner with its libraries takes well under 256 MiB; a
// refused file may cost the reader at most the bounds of the backup reader (a 64 MiB payload
// and its copy) on top. Anything that allocates what these files ask (gigabytes) fails.
constexpr uint64_t kAddressSpace = 768 * kMiB;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCanLimitAddressSpace = false;  // the sanitizer reserves terabytes of shadow
#else
constexpr bool kCanLimitAddressSpace = true;
#endif

std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// ---- Writing crafted files ----

json field(const std::string& id, const std::string& name, bool encrypted) {
  return {
      {"id", id},       {"fieldName", name},       {"fieldType", "text"}, {"optionsJson", nullptr},
      {"sortOrder", 0}, {"isEncrypted", encrypted}};
}

json type(const std::string& id, const std::string& name, const std::string& icon, bool preset,
          json fields) {
  return {{"id", id},
          {"name", name},
          {"icon", icon},
          {"isPreset", preset},
          {"userId", ""},
          {"createdAt", "2026-01-01 00:00:00"},
          {"updatedAt", "2026-01-01 00:00:00"},
          {"fields", std::move(fields)}};
}

// Each range is [offset, length] within the blob area; a length of 0 means there is no thumbnail.
// The inner pair becomes a JSON array because nlohmann makes an object of a braced list only when
// its elements are pairs that start with a string.
json image(const std::string& id, std::pair<uint64_t, uint64_t> picture,
           std::pair<uint64_t, uint64_t> thumbnail) {
  return {{"id", id},
          {"sortOrder", 0},
          {"ocrText", nullptr},
          {"image", {picture.first, picture.second}},
          {"thumbnail", {thumbnail.first, thumbnail.second}}};
}

// A picture at [0, n) of the blob area with its scan and the scan's thumbnail after it (as
// `scanned_blobs` lays them out), and `changes` to its members.
json scanned_image(size_t picture, size_t scan, size_t scan_thumbnail, const json& changes = {}) {
  // The empty thumbnail sits where the scan begins and takes no bytes from it. With parts of 100,
  // 80 and 60 bytes the scan is [100, 80] and its thumbnail [180, 60].
  json out = image("i1", {0, picture}, {picture, 0});
  out["scan"] = {picture, scan};
  out["scanThumbnail"] = {picture + scan, scan_thumbnail};
  // Fractions of the picture, so the 1.5 in a case below lies outside it. The order goes round the
  // outline, not row by row.
  out["corners"] = json::array({{{"x", 0.1}, {"y", 0.1}},
                                {{"x", 0.9}, {"y", 0.1}},
                                {{"x", 0.9}, {"y", 0.9}},
                                {{"x", 0.1}, {"y", 0.9}}});
  out["rotation"] = 270;
  out["side"] = "page:2";
  // A case without changes passes `{}`, which is a null value here, and update() throws on
  // anything but an object. A member in `changes` replaces the whole old one: a rotation of 45
  // takes the place of 270 and leaves corners and side alone.
  if (changes.is_object()) out.update(changes);
  return out;
}

// The order must stay the one in which `scanned_image` adds up its offsets, or the ranges would
// name the wrong bytes.
std::vector<uint8_t> scanned_blobs(const std::vector<uint8_t>& picture,
                                   const std::vector<uint8_t>& scan,
                                   const std::vector<uint8_t>& scan_thumbnail) {
  std::vector<uint8_t> out = picture;
  out.insert(out.end(), scan.begin(), scan.end());
  out.insert(out.end(), scan_thumbnail.begin(), scan_thumbnail.end());
  return out;
}

json cert(const std::string& type_id, json values, json images, const std::string& notes = "") {
  return {{"id", "c1"},
          {"typeId", type_id},
          {"name", "卡"},
          {"notes", notes},
          {"isDeleted", false},
          {"createdAt", "2026-01-01 00:00:00"},
          {"updatedAt", "2026-01-01 00:00:00"},
          {"values", std::move(values)},
          {"images", std::move(images)}};
}

// `encrypted` is the value's own flag, independent of the field's, so a case can make the two
// disagree.
json value(const std::string& field_id, const std::string& text, bool encrypted) {
  return {{"id", "v-" + field_id},
          {"fieldId", field_id},
          {"valueText", text},
          {"isEncrypted", encrypted},
          {"sealed", false}};
}

// A user type with one encrypted field; certificates refer to it.
json member_card() {
  return type("t1", "会员卡", "", false, json::array({field("f1", "卡号", true)}));
}

// Résumés and settings stay empty, so a refusal can be traced to the types or certificates a case
// passes in.
json manifest(json types, json certs) {
  return {{"createdAt", "2026-01-01 00:00:00"}, {"appVersion", "0"},
          {"types", std::move(types)},          {"certs", std::move(certs)},
          {"resumes", json::array()},           {"settings", json::array()}};
}

// The manifest's length in four bytes, low byte first, then the JSON text, then the blobs. A text
// of 300 bytes (0x12C) starts with 2C 01 00 00; the cast keeps the low eight bits of each shift.
std::vector<uint8_t> payload(const json& m, const std::vector<uint8_t>& blobs) {
  const std::string text = m.dump();
  std::vector<uint8_t> out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(text.size() >> (8 * i)));
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), blobs.begin(), blobs.end());
  return out;
}

// Sealed as the program seals, except that the writer's own payload bound is lifted.
std::string sealed(const std::vector<uint8_t>& plain) {
  backup::container::Limits anything;
  // These limits hold for this writer alone; the child reads with its own. Without them the 80 MiB
  // payload of the decompression bomb could not be written.
  anything.max_payload = SIZE_MAX;
  anything.slack = UINT64_MAX;
  auto file = backup::container::seal(plain, bytes_of(kPassword), kFastKdf, anything);
  EXPECT_TRUE(file.ok()) << file.error().text;
  // After a failed sealing the EXPECT above has already failed the test; the empty string avoids
  // reading a value that is not there.
  return file ? std::string(file.value().begin(), file.value().end()) : std::string();
}

// A valid header asking for Argon2id's largest settings, in front of a body of the length it
// states.
std::string maximum_cost_header() {
  backup::format::Header h;
  h.params = {UINT32_MAX, UINT32_MAX};
  // The body is as long as stated, tag included, so the file is neither cut short nor too long and
  // the derivation settings are what is left to object to. The zeros would not decrypt, so the
  // refusal has to come before that step.
  h.ciphertext_length = 64;
  const auto head = backup::format::encode_header(h);
  std::string file(head.begin(), head.end());
  file.append(64 + backup::format::kTagLength, '\0');
  return file;
}

// ---- Running the reader under a memory limit ----

struct ChildRun {
  // -1 stands for a child that was not started or not waited for. WIFEXITED(-1) is false, since
  // the low seven bits are 0x7F and not 0, so the test stops on it as it does on a killed runner.
  int status = -1;
  std::vector<json> replies;
};

// Runs zennickctl on `data_dir` with one request per line, its address space limited.
ChildRun run_limited(const std::filesystem::path& data_dir, const std::vector<json>& requests,
                     const std::filesystem::path& scratch) {
  std::string input;
  // dump() without an indent writes line breaks inside strings as escapes, so a request stays on
  // one line.
  for (const json& r : requests) input += r.dump() + "\n";
  testing_support::spit(scratch / "requests", input);
  // Paths are turned into strings before the fork, so that the child only makes system calls on
  // ready memory until exec replaces it.
  const std::string ctl = testing_support::zennickctl_path().string();
  const std::string dir = data_dir.string();
  const std::string in_path = (scratch / "requests").string();
  const std::string out_path = (scratch / "replies").string();
  const pid_t pid = fork();
  if (pid == 0) {
    if (kCanLimitAddressSpace) {
      // Soft and hard limit are equal, so an unprivileged runner cannot raise its own again, and
      // exec keeps both. On failure _exit leaves without running the test process's exit handlers
      // or flushing its copied buffers a second time.
      const rlimit limit{kAddressSpace, kAddressSpace};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    const int in = open(in_path.c_str(), O_RDONLY);
    // Replies go to a file, not a pipe: the parent reads them only after the child has ended, and
    // a full pipe would block the child for good.
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || null < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(null, 2);
    // The null pointer ends the argument list and needs the cast in a variadic call. execl returns
    // only on failure; that child exits normally with 127, and the test notices it by the missing
    // replies.
    execl(ctl.c_str(), ctl.c_str(), "--data-dir", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ChildRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) run.status = status;
  std::istringstream lines(testing_support::slurp(out_path));
  for (std::string line; std::getline(lines, line);) {
    // With exceptions off, a line that is not JSON becomes a discarded value. It still counts as a
    // reply, and contains() is false on it, so the test fails on it instead of ending in a parse
    // exception.
    run.replies.push_back(json::parse(line, nullptr, false));
  }
  return run;
}

// Returns the first column of the first row. A missing database, a bad query or no row gives -1,
// which cannot be mistaken for a true count of 0. Opening read-only means a missing database is
// not created here.
int64_t count(const std::filesystem::path& data_dir, const std::string& query) {
  sqlite3* db = nullptr;
  int64_t n = -1;
  if (sqlite3_open_v2((data_dir / "zennick.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      n = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed on both paths;
  // closing null does nothing.
  sqlite3_close(db);
  return n;
}

size_t files_under(const std::filesystem::path& dir) {
  // The iterator throws on a folder that does not exist, and a refused import need not have made
  // one.
  if (!std::filesystem::exists(dir)) return 0;
  size_t n = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

// ---- The table ----

struct Case {
  const char* name;
  std::function<void(const std::filesystem::path&)> write;  // writes the file at the path
  // Refused: both commands answer an error holding this text. Empty: the import succeeds and
  // `check` looks at what was stored.
  std::string refused_with;
  // Must be set when `refused_with` is empty, since calling an empty std::function throws; refused
  // cases leave it out.
  std::function<void(const std::filesystem::path& data_dir)> check = {};
};

// The `write` functions run later, one at a time inside the test, so a large payload exists only
// while its own case writes it.
std::vector<Case> cases() {
  std::vector<Case> table;

  // One 32 MiB blob of zeros (a few KB compressed) named by 64 pictures: 2 GiB asked.
  table.push_back(
      {"shared ranges",
       [](const auto& path) {
         json images = json::array();
         // images[0] takes the range first, so the overlap shows at images[1], before 64 * 32 MiB
         // = 2 GiB could be copied out.
         for (int i = 0; i < 64; ++i) {
           images.push_back(image("i" + std::to_string(i), {0, 32 * kMiB}, {32 * kMiB, 0}));
         }
         const json m = manifest(json::array({member_card()}),
                                 json::array({cert("t1", json::array(), images)}));
         testing_support::spit(path, sealed(payload(m, std::vector<uint8_t>(32 * kMiB))));
       },
       "certs[0].images[1].image: overlaps"});

  table.push_back({"range past the end",
                   [](const auto& path) {
                     // 4000 MiB asked of a 16-byte data area: the range has to be compared with
                     // the area before anything of that length is allocated.
                     const json m = manifest(
                         json::array({member_card()}),
                         json::array({cert("t1", json::array(),
                                           json::array({image("i1", {0, 4000 * kMiB}, {0, 0})}))}));
                     testing_support::spit(path, sealed(payload(m, std::vector<uint8_t>(16))));
                   },
                   "certs[0].images[0].image: outside the data area"});

  table.push_back({"overlapping ranges",
                   [](const auto& path) {
                     // For a PNG of n bytes the area holds 2n, so both ranges lie inside it and
                     // only their overlap is wrong. With n = 100 the picture is bytes 0 to 99 and
                     // the thumbnail bytes 50 to 149, of 200.
                     const auto png = testing_support::make_picture(8, 8, "png");
                     const json m = manifest(
                         json::array({member_card()}),
                         json::array({cert("t1", json::array(),
                                           json::array({image("i1", {0, png.size()},
                                                              {png.size() / 2, png.size()})}))}));
                     auto blobs = png;
                     blobs.insert(blobs.end(), png.begin(), png.end());
                     testing_support::spit(path, sealed(payload(m, blobs)));
                   },
                   "图片数据位置无效"});

  table.push_back({"24 MB text",
                   [](const auto& path) {
                     // 24 MiB fits the 64 MiB payload bound, so the file unpacks and the limit on
                     // a single text has to refuse it.
                     const json m = manifest(json::array({member_card()}),
                                             json::array({cert("t1", json::array(), json::array(),
                                                               std::string(24 * kMiB, 'a'))}));
                     testing_support::spit(path, sealed(payload(m, {})));
                   },
                   "超过 1 MB 的上限：certs[0].notes"});

  table.push_back({"picture over the dimension limits",
                   [](const auto& path) {
                     // The data stays small while 20000 by 20000 is declared. At four bytes a
                     // pixel, decoding would take 1.6 GB, more than the child's address space, so
                     // the dimensions must be judged first.
                     const auto png = testing_support::png_declaring(
                         testing_support::make_picture(8, 8, "png"), 20000, 20000);
                     const json m = manifest(
                         json::array({member_card()}),
                         json::array({cert("t1", json::array(),
                                           json::array({image("i1", {0, png.size()}, {0, 0})}))}));
                     testing_support::spit(path, sealed(payload(m, png)));
                   },
                   "图片尺寸过大"});

  table.push_back({"bytes that are not a picture",
                   [](const auto& path) {
                     // The range is right and the data complete, so only a look at the bytes
                     // themselves can refuse this file.
                     const std::vector<uint8_t> junk(1000, 0x42);
                     const json m = manifest(
                         json::array({member_card()}),
                         json::array({cert("t1", json::array(),
                                           json::array({image("i1", {0, junk.size()}, {0, 0})}))}));
                     testing_support::spit(path, sealed(payload(m, junk)));
                   },
                   "不是 PNG、JPEG 或 WebP 图片"});

  // A picture's scan, its corners, turn and side are held to the rules of the commands that set
  // them; each case below is a picture that is fine on its own.
  struct ScanCase {
    const char* name;
    // Functions rather than buffers, so that the 21 MiB scan below is built only when its file is
    // written.
    std::function<std::vector<uint8_t>()> scan, scan_thumbnail;
    json changes;
    std::string refused_with;
  };
  const auto png = [] { return testing_support::make_picture(8, 8, "png"); };
  const std::vector<ScanCase> scans = {
      {"scan that is not a picture",
       [] { return std::vector<uint8_t>(1000, 0x42); },
       png,
       {},
       "第 1 张图片的扫描件：不是 PNG、JPEG 或 WebP 图片"},
      {"scan over the size limit",
       [] {
         // A PNG's first bytes, then zeros: a few KB once compressed.
         auto big = testing_support::make_picture(8, 8, "png");
         // resize() fills up with zeros. 21 MiB is over the 20 MB limit, and the PNG signature in
         // front keeps the refusal from being about the format.
         big.resize(21 * kMiB);
         return big;
       },
       png,
       {},
       "第 1 张图片的扫描件：图片超过 20 MB"},
      {"scan thumbnail over the dimension limits",
       png,
       [] {
         return testing_support::png_declaring(testing_support::make_picture(8, 8, "png"), 20000,
                                               20000);
       },
       {},
       "第 1 张图片的扫描件缩略图：图片尺寸过大"},
      {"scan without its thumbnail",
       png,
       [] { return std::vector<uint8_t>(); },
       {},
       "第 1 张图片的扫描件不完整"},
      {"corners outside the picture",
       png,
       png,
       {{"corners", json::array({{{"x", 0.1}, {"y", 0.1}},
                                 {{"x", 1.5}, {"y", 0.1}},
                                 {{"x", 0.9}, {"y", 0.9}},
                                 {{"x", 0.1}, {"y", 0.9}}})}},
       "第 1 张图片的四个角位置无效"},
      {"three corners",
       png,
       png,
       {{"corners",
         json::array(
             {{{"x", 0.1}, {"y", 0.1}}, {{"x", 0.9}, {"y", 0.1}}, {{"x", 0.9}, {"y", 0.9}}})}},
       "第 1 张图片的四个角位置无效"},
      {"corners as text",
       png,
       png,
       {{"corners", "0.1,0.1,0.9,0.1,0.9,0.9,0.1,0.9"}},
       "certs[0].images[0].corners: expected an array"},
      {"a turn that is not a quarter turn",
       png,
       png,
       {{"rotation", 45}},
       "第 1 张图片的旋转角度无效（45）"},
      {"an unknown side", png, png, {{"side", "page:100"}}, "第 1 张图片的正反面标记无效"},
      {"scan range over its picture",
       png,
       png,
       {{"scan", {0, 8}}},
       "certs[0].images[0].scan: overlaps"},
      {"a scan, corners, turn and side as a current build writes them", png, png, {}, ""},
  };
  for (const ScanCase& c : scans) {
    // `write` captures its case by value because `scans` is gone once this function returns,
    // before the test calls it.
    table.push_back(
        {c.name,
         [c](const auto& path) {
           const auto picture = testing_support::make_picture(8, 8, "png", 7);
           // Each part is built once and gives both its length for the manifest and its bytes for
           // the payload, so the two agree. A scan thumbnail of no bytes gets a range of length 0,
           // which is how the incomplete scan is written.
           const auto scan = c.scan(), scan_thumbnail = c.scan_thumbnail();
           const json m = manifest(
               json::array({member_card()}),
               json::array({cert("t1", json::array(),
                                 json::array({scanned_image(picture.size(), scan.size(),
                                                            scan_thumbnail.size(), c.changes)}))}));
           testing_support::spit(path,
                                 sealed(payload(m, scanned_blobs(picture, scan, scan_thumbnail))));
         },
         c.refused_with,
         [](const auto& dir) {
           // Runs for the last scan case alone, the one without a refusal text. It also pins the
           // stored form of the corners: x and y in turn with six decimals, so 0.1 becomes
           // 0.100000.
           EXPECT_EQ(count(dir,
                           "SELECT COUNT(*) FROM cert_image WHERE scan_path != '' AND "
                           "scan_thumbnail_path != '' AND rotation = 270 AND side = 'page:2' AND "
                           "corners = '0.100000,0.100000,0.900000,0.100000,0.900000,0.900000,"
                           "0.100000,0.900000'"),
                     1);
           EXPECT_EQ(files_under(dir / "images"), 3u);  // no thumbnail came with the picture
         }});
  }

  // 80 MiB of zeros in a file of a few KB: more than the file's size lets it unpack to.
  table.push_back({"decompression bomb",
                   [](const auto& path) {
                     // An empty manifest leaves nothing else to object to, so the unpacked size
                     // decides.
                     const json m = manifest(json::array(), json::array());
                     testing_support::spit(path,
                                           sealed(payload(m, std::vector<uint8_t>(80 * kMiB))));
                   },
                   "备份文件超出本程序能读取的大小"});

  // A reader that tried these settings would run out of memory or time, so the message about them
  // shows that they were judged first.
  table.push_back({"maximum-cost header",
                   [](const auto& path) { testing_support::spit(path, maximum_cost_header()); },
                   "密钥派生参数超出上限"});

  // Sparse: 2 GiB of zeros that take no room on disk.
  table.push_back({"2 GiB file that is not a backup",
                   [](const auto& path) {
                     testing_support::spit(path, "not a backup");
                     // 2 GiB is more than the child's 768 MiB of address space, so a reader that
                     // loaded the whole file before looking at its first bytes would fail here.
                     std::filesystem::resize_file(path, 2048 * kMiB);
                   },
                   "这不是 Zennick 备份文件"});

  // The identity card preset with its number's encryption turned off: the catalogue's flag wins.
  table.push_back(
      {"preset flag flip",
       [](const auto& path) {
         // Field and value both say unencrypted, so the file agrees with itself; only the
         // program's own catalogue can tell that the number must be encrypted.
         const json id_card =
             type("p1", "身份证", "id-card", true,
                  json::array({field("pf1", "姓名", false), field("pf2", "身份证号", false)}));
         const json m = manifest(
             json::array({id_card}),
             json::array({cert("p1", json::array({value("pf2", "110101199001011234", false)}),
                               json::array())}));
         testing_support::spit(path, sealed(payload(m, {})));
       },
       "",
       [](const auto& dir) {
         // The number's flag comes back as 1 while the name's stays 0, which rules out an import
         // that flags all fields of a preset.
         EXPECT_EQ(count(dir, "SELECT is_encrypted FROM cert_field WHERE id = 'pf2'"), 1);
         EXPECT_EQ(count(dir, "SELECT is_encrypted FROM cert_field WHERE id = 'pf1'"), 0);
         // The stored text must differ from the plain number too: the flag alone would leave plain
         // text marked as encrypted.
         EXPECT_EQ(count(dir,
                         "SELECT COUNT(*) FROM cert_field_value WHERE field_id = 'pf2' "
                         "AND is_encrypted = 1 AND value_text != '110101199001011234'"),
                   1);
       }});

  table.push_back(
      {"plain value for a flagged field",
       [](const auto& path) {
         // The type flags the field and the value denies it; the import has to follow the field
         // and encrypt the text.
         const json m =
             manifest(json::array({member_card()}),
                      json::array({cert("t1", json::array({value("f1", "6222020200001234", false)}),
                                        json::array())}));
         testing_support::spit(path, sealed(payload(m, {})));
       },
       "",
       [](const auto& dir) {
         EXPECT_EQ(count(dir,
                         "SELECT COUNT(*) FROM cert_field_value WHERE field_id = 'f1' AND "
                         "is_encrypted = 1 AND value_text != '6222020200001234'"),
                   1);
       }});
  return table;
}

TEST(HostileBackups, EachIsRefusedWithItsOwnMessageWithinBoundedMemoryAndNothingWritten) {
  TempDir tmp;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // Case names hold spaces, so folder names use their hash. Separate folders keep the rows and
    // pictures of an accepted import out of the zero counts of other cases.
    const std::string slug = std::to_string(std::hash<std::string>{}(c.name));
    const auto dir = tmp / ("data-" + slug);
    const auto file = tmp / ("file-" + slug + ".zkbak");
    c.write(file);
    std::filesystem::create_directories(tmp / ("run-" + slug));
    const json args = {{"path", file.string()}, {"password", kPassword}};
    json import_args = args;
    import_args["mode"] = "merge";
    // One child answers all three in order. list_cert_types comes last to show that the runner
    // still works after dealing with the file twice.
    const ChildRun run = run_limited(dir,
                                     {{{"command", "inspect_backup"}, {"args", args}},
                                      {{"command", "import_backup"}, {"args", import_args}},
                                      {{"command", "list_cert_types"}, {"args", json::object()}}},
                                     tmp / ("run-" + slug));
    ASSERT_TRUE(WIFEXITED(run.status)) << "the runner was killed: " << run.status;
    // Also catches a runner that never started, which exits normally with 126 or 127; the indexes
    // below rely on three replies.
    ASSERT_EQ(run.replies.size(), 3u);
    EXPECT_TRUE(run.replies[2].contains("ok")) << run.replies[2].dump();
    if (!c.refused_with.empty()) {
      // Inspecting must give the same reason as importing, so that a bad file is already known
      // before an import is tried.
      for (const json& reply : {run.replies[0], run.replies[1]}) {
        ASSERT_TRUE(reply.contains("error")) << reply.dump().substr(0, 300);
        EXPECT_NE(reply["error"].get<std::string>().find(c.refused_with), std::string::npos)
            << reply["error"].get<std::string>();
      }
      // A count of 0 also proves that the database opened and has the table, since a failed query
      // would give -1.
      EXPECT_EQ(count(dir, "SELECT COUNT(*) FROM cert_instance"), 0);
      EXPECT_EQ(files_under(dir / "images"), 0u);
    } else {
      ASSERT_TRUE(run.replies[1].contains("ok")) << run.replies[1].dump();
      // The child has ended by now, so the check reads the database and picture folder as the
      // import left them.
      c.check(dir);
    }
  }
}

}  // namespace
