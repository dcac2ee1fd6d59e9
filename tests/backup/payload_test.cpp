// The payload inside the encryption: every row kind survives encoding, and a malformed manifest
// is refused with a message naming where.
#include "backup/payload.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace {

// Builds the backup that the tests here encode or alter, with lists both filled and empty and
// optional texts both set and null, so a part that is dropped or defaulted shows up in the final
// comparison. Each call returns a new value, so a test may edit its copy freely.
backup::Contents sample() {
  backup::Contents c;
  c.created_at = "2026-12-15 09:00:00";
  c.app_version = "0.1.0";
  c.types.push_back({"t1",
                     "身份证",
                     "id-card",
                     true,
                     "",
                     "2026-01-01 00:00:00",
                     "2026-02-01 00:00:00",
                     {{"f1", "姓名", "text", std::nullopt, 0, false, {"名字", "姓 名"}},
                      {"f2", "号码", "select", R"(["a","b"])", 1, true, {}}}});
  backup::CertRow cert{
      "c1", "t1", "我的证件", "备注\n第二行", true, "2026-03-01 00:00:00", "2026-03-02 00:00:00",
      {},   {}};
  // The two flags appear as false/false, true/false and true/true, so an encoder that swaps or
  // loses one of them changes the result.
  cert.values = {{"v1", "f1", "张三", false, false},
                 {"v2", "f2", "110101199001011234", true, false},
                 {"v3", "f2", "c3RvcmVkIGZvcm0=", true, true}};
  // The bytes include 0 and 255, which would be cut off or refused if picture data were handled as
  // text instead of going to the blob area.
  backup::ImageRow scanned{"i1", 0, "识别的文字", {1, 2, 3, 0, 255}, {9, 9}, {}, {}, {}, 0, ""};
  scanned.scan = {4, 5, 6};
  scanned.scan_thumbnail = {7};
  // 0.125 is exact in binary but 0.1 and 1e-7 are not, so the corners must survive being written
  // as JSON numbers and read back.
  scanned.corners = {{0.125, 0.0}, {1.0, 0.1}, {0.875, 0.95}, {1e-7, 0.9}};
  scanned.rotation = 270;
  scanned.side = "page:2";
  // No bytes at all: its empty ranges must be accepted and must not shift the ranges of the
  // picture after it.
  backup::ImageRow plain{"i2", 1, std::nullopt, {}, {}, {}, {}, {}, 0, ""};
  backup::ImageRow front{"i3", 2, std::nullopt, {8, 8}, {}, {10, 11}, {12}, {}, 90, "front"};
  cert.images = {scanned, plain, front};
  c.certs.push_back(cert);
  c.resumes.push_back({"r1",
                       "简历",
                       "classic",
                       "draft",
                       "2026-04-01 00:00:00",
                       "2026-04-02 00:00:00",
                       {{"b1", "basic", "基本信息", R"({"name":"x"})", 0, true, "entries",
                         R"([{"id":"e1","bullets":[]}])"},
                        {"b2", "hobby", "兴趣", "", 6, false, std::nullopt, std::nullopt}},
                       {{"l1", "c1", "显示名", R"(["f1"])"}},
                       R"({"name":"张三"})",
                       std::nullopt});
  c.settings = {{"theme", "dark"}, {"language", "zh-CN"}};
  c.unreadable_images = 2;
  return c;
}

// Frames any text the way decode expects it: a four-byte length, low byte first, then the
// manifest, then the blob area. A 300-byte manifest starts with 44, 1, 0, 0. The JSON is not
// checked, so broken manifests can be framed too.
std::vector<uint8_t> with_manifest(const std::string& json, std::vector<uint8_t> area = {}) {
  std::vector<uint8_t> out;
  const auto m = static_cast<uint32_t>(json.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(m >> (8 * i)));
  out.insert(out.end(), json.begin(), json.end());
  out.insert(out.end(), area.begin(), area.end());
  return out;
}

// A new member of Contents is covered here only once sample() gives it a value other than its
// default and the == of Contents compares it.
TEST(BackupPayload, EveryRowKindRoundTrips) {
  const auto c = sample();
  auto bytes = backup::payload::encode(c);
  ASSERT_TRUE(bytes.ok()) << bytes.error().text;
  auto back = backup::payload::decode(bytes.value());
  ASSERT_TRUE(back.ok()) << back.error().text;
  EXPECT_EQ(back.value(), c);
}

TEST(BackupPayload, ABackupWithoutUnreadablePicturesKeepsTheEarlierManifest) {
  // Readers that predate the count never see it unless there is something to say.
  auto c = sample();
  c.unreadable_images = 0;
  auto bytes = backup::payload::encode(c).value();
  // The string is built from the whole byte range, zeros included, so the search covers the
  // manifest and the blob area alike.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("unreadableImages"), std::string::npos);
  EXPECT_EQ(backup::payload::decode(bytes).value(), c);
}

TEST(BackupPayload, ABackupWrittenBeforeAliasesReadsAsFieldsWithoutAny) {
  auto c = sample();
  // Only the first type is cleared because sample() has just one; a second type with aliases would
  // make the search below fail.
  for (auto& f : c.types[0].fields) f.aliases.clear();
  auto bytes = backup::payload::encode(c).value();
  // Fields without aliases are written as before, and read back as such.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("aliases"), std::string::npos);
  EXPECT_EQ(backup::payload::decode(bytes).value(), c);
}

// Sets the newer members to null, encodes, then cuts the null keys out of the manifest text.
// Decoding must therefore read a missing key exactly as it reads a null one.
TEST(BackupPayload, ABackupWrittenBeforeResumeEntriesReadsAsPlainSections) {
  auto c = sample();
  auto& r = c.resumes[0];
  r.header_json = r.style_json = std::nullopt;
  for (auto& b : r.blocks) b.kind = b.entries_json = std::nullopt;
  for (auto& l : r.links) l.field_ids_json = std::nullopt;
  const auto bytes = backup::payload::encode(c).value();
  // Reads the length back low byte first. The top byte is widened to uint32_t before the shift,
  // because as an int a value of 128 or more would be shifted into the sign bit.
  const uint32_t m = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t{bytes[3]} << 24);
  std::string manifest(bytes.begin() + 4, bytes.begin() + 4 + m);
  // The manifest as files from before these keys were written hold it.
  for (const std::string key : {R"(,"kind":null)", R"(,"entries":null)", R"(,"fieldIds":null)",
                                R"(,"header":null)", R"(,"style":null)"}) {
    // Each pattern starts with the comma before its key, so erasing it leaves valid JSON. The
    // search starts over after each cut until no occurrence is left.
    for (size_t at; (at = manifest.find(key)) != std::string::npos;) manifest.erase(at, key.size());
  }
  // If the encoder's spacing or key order changed, the patterns would match nothing and the test
  // would quietly decode the current form; this check catches that for one of the keys.
  ASSERT_EQ(manifest.find("\"kind\""), std::string::npos);
  auto back =
      backup::payload::decode(with_manifest(manifest, {bytes.begin() + 4 + m, bytes.end()}));
  ASSERT_TRUE(back.ok()) << back.error().text;
  EXPECT_EQ(back.value(), c);
}

TEST(BackupPayload, ABackupWrittenBeforeScansReadsAsPicturesWithoutThem) {
  const auto c = sample();
  const auto bytes = backup::payload::encode(c).value();
  const uint32_t m = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t{bytes[3]} << 24);
  auto manifest = nlohmann::json::parse(bytes.begin() + 4, bytes.begin() + 4 + m);
  // The first picture as files from before scans hold it; the scan bytes it named stay in the
  // blob area, named by nothing. The others keep theirs, read from their own ranges.
  for (const char* key : {"scan", "scanThumbnail", "corners", "rotation", "side"}) {
    // erase returns how many keys it removed, so a renamed key stops the test here instead of
    // leaving the manifest unchanged.
    ASSERT_EQ(manifest["certs"][0]["images"][0].erase(key), 1u) << key;
  }
  auto back =
      backup::payload::decode(with_manifest(manifest.dump(), {bytes.begin() + 4 + m, bytes.end()}));
  ASSERT_TRUE(back.ok()) << back.error().text;
  auto expected = c;
  auto& first = expected.certs[0].images[0];
  first.scan.clear();
  first.scan_thumbnail.clear();
  first.corners.clear();
  first.rotation = 0;
  first.side.clear();
  EXPECT_EQ(back.value(), expected);
}

// The bytes 0xFF and 0xFE never occur in UTF-8, which JSON text requires. encode has to report
// this through its result; an exception would fail the test as well.
TEST(BackupPayload, TextThatIsNotUtf8CannotBeWritten) {
  auto c = sample();
  c.certs[0].notes = std::string("\xff\xfe");
  EXPECT_FALSE(backup::payload::encode(c).ok());
}

TEST(BackupPayload, MalformedManifestsAreRefusedWithTheirPlace) {
  // Holds every required top-level key except certs, without the outer braces, so each case can
  // add its own certs and close the object.
  const std::string empty_lists =
      R"("createdAt":"x","appVersion":"1","types":[],"resumes":[],"settings":[])";
  struct Case {
    std::vector<uint8_t> bytes;
    const char* expect_in_error;
  };
  // Each row pairs a payload with text its error must contain. The first has two bytes where the
  // length needs four; the second claims 65535 bytes and brings two. 2147483648 is one more than a
  // 32-bit signed integer holds. Range [2,3] ends at 5 in a four-byte area. Ranges [0,2] and [1,2]
  // both lie inside the area but share byte 1, so only the overlap is wrong.
  const std::vector<Case> table = {
      {{1, 0}, "shorter"},
      {{0xFF, 0xFF, 0, 0, '{', '}'}, "longer"},
      {with_manifest("{"), "manifest"},
      {with_manifest("[]"), "expected an object"},
      {with_manifest(R"({"createdAt":"x"})"), "appVersion: missing"},
      {with_manifest("{" + empty_lists + R"(,"certs":{}})"), "certs: expected an array"},
      {with_manifest("{" + empty_lists + R"(,"certs":[{"id":""}]})"),
       "certs[0].id: not a valid id"},
      {with_manifest("{" + empty_lists + R"(,"certs":[],"certs":[]})"), "duplicate"},
      {with_manifest(R"({"createdAt":"x","appVersion":"1","types":[{"id":"t","name":"n","icon":"",
          "isPreset":true,"userId":"","createdAt":"","updatedAt":"","fields":[{"id":"f",
          "fieldName":"a","fieldType":"text","optionsJson":null,"sortOrder":0,
          "isEncrypted":false,"aliases":["b",2]}]}],"certs":[],"resumes":[],"settings":[]})"),
       "types[0].fields[0].aliases: expected an array of texts"},
      {with_manifest("{" + empty_lists + R"(,"certs":[],"unreadableImages":-1})"),
       "unreadableImages: expected a count"},
      {with_manifest(R"({"createdAt":"x","appVersion":"1","types":[{"id":"t","name":"n","icon":"",
          "isPreset":1}],"certs":[],"resumes":[],"settings":[]})"),
       "types[0].isPreset: expected true or false"},
      {with_manifest(R"({"createdAt":"x","appVersion":"1","types":[{"id":"t","name":"n","icon":"",
          "isPreset":true,"userId":"","createdAt":"","updatedAt":"","fields":[{"id":"f",
          "fieldName":"a","fieldType":"text","optionsJson":null,"sortOrder":2147483648,
          "isEncrypted":false}]}],"certs":[],"resumes":[],"settings":[]})"),
       "types[0].fields[0].sortOrder: integer out of range"},
      {with_manifest(R"({"createdAt":"x","appVersion":"1","types":[],"certs":[{"id":"c",
          "typeId":"t","name":"","notes":"","isDeleted":false,"createdAt":"","updatedAt":"",
          "values":[],"images":[{"id":"i","sortOrder":0,"ocrText":null,"image":[2,3],
          "thumbnail":[0,0]}]}],"resumes":[],"settings":[]})",
                     {1, 2, 3, 4}),
       "certs[0].images[0].image: outside the data area"},
      {with_manifest(R"({"createdAt":"x","appVersion":"1","types":[],"certs":[{"id":"c",
          "typeId":"t","name":"","notes":"","isDeleted":false,"createdAt":"","updatedAt":"",
          "values":[],"images":[{"id":"i","sortOrder":0,"ocrText":null,"image":[-1,1],
          "thumbnail":[0,0]}]}],"resumes":[],"settings":[]})"),
       "expected [offset, length]"},
      {with_manifest(R"({"createdAt":"x","appVersion":"1","types":[],"certs":[{"id":"c",
          "typeId":"t","name":"","notes":"","isDeleted":false,"createdAt":"","updatedAt":"",
          "values":[],"images":[{"id":"i","sortOrder":0,"ocrText":null,"image":[0,2],
          "thumbnail":[0,0],"scan":[1,2],"scanThumbnail":[3,1]}]}],"resumes":[],
          "settings":[]})",
                     {1, 2, 3, 4}),
       "certs[0].images[0].scan: overlaps"},
      {with_manifest(R"({"createdAt":"x","appVersion":"1","types":[],"certs":[{"id":"c",
          "typeId":"t","name":"","notes":"","isDeleted":false,"createdAt":"","updatedAt":"",
          "values":[],"images":[{"id":"i","sortOrder":0,"ocrText":null,"image":[0,0],
          "thumbnail":[0,0],"corners":[{"x":0.5,"y":"0.5"}]}]}],"resumes":[],
          "settings":[]})"),
       "certs[0].images[0].corners[0].y: expected a number"},
      {with_manifest(R"({"createdAt":"x","appVersion":"1","types":[],"certs":[{"id":"c",
          "typeId":"t","name":"","notes":"","isDeleted":false,"createdAt":"","updatedAt":"",
          "values":[],"images":[{"id":"i","sortOrder":0,"ocrText":null,"image":[0,0],
          "thumbnail":[0,0],"rotation":90.5}]}],"resumes":[],"settings":[]})"),
       "certs[0].images[0].rotation: expected an integer"},
  };
  for (const Case& c : table) {
    auto r = backup::payload::decode(c.bytes);
    // An accepted payload has no error to read, so the test stops there; a wrong message is only
    // recorded and the remaining rows still run.
    ASSERT_FALSE(r.ok()) << c.expect_in_error;
    EXPECT_NE(r.error().text.find(c.expect_in_error), std::string::npos) << r.error().text;
  }
}

}  // namespace
