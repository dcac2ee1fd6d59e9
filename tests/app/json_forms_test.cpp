// The JSON forms of the records, written from their descriptions: keys in their fixed order,
// byte for byte as the page has always received them.
#include "models/json_forms.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/backup_cmds.hpp"

namespace {

// The two fields differ wherever a form can: no options against options, no aliases against two.
// The two times are a second apart, so swapping createdAt and updatedAt would show.
CertType sample_type() {
  CertFieldDef a{"f1", "证件号码", "text", std::nullopt, 0, true, {}};
  // The options are JSON kept as text. They come out as a string with escaped quotes, not as a
  // nested array.
  CertFieldDef b{"f2", "Kind", "select", std::string("[\"a\",\"b\"]"), 1, false, {"类别", "Type"}};
  return CertType{
      "t1", "身份证", "id-card", true, {a, b}, "2024-01-02 03:04:05", "2024-01-02 03:04:06"};
}

// Quotes in the name and a line break in the notes make the expected text depend on JSON escaping.
CertInstance sample_cert() {
  CertInstance c;
  c.id = "c1";
  c.type_id = "t1";
  c.type_name = "身份证";
  c.name = "Mine \"quoted\"";
  c.notes = "line\nbreak";
  c.field_values = {{"v1", "f1", "1234", true}, {"v2", "f2", "", false}};
  // The first image has a thumbnail and recognised text, the second has neither: its empty path is
  // written as "" and its absent text as null. The values are positional, and the two empty
  // strings after the sort order have no key in the expected text, so a member added to the struct
  // must be matched here by place.
  c.images = {
      {"i1", "c1", "images/a.zki", "images/a_t.zki", std::string("文字"), 0, "", "", false,
       std::nullopt, 0, ""},
      {"i2", "c1", "images/b.zki", "", std::nullopt, 1, "", "", false, std::nullopt, 0, ""}};
  c.is_deleted = false;
  c.created_at = "2024-01-01 00:00:00";
  c.updated_at = "2024-01-01 00:00:01";
  return c;
}

// The header, style and certLinks are not set here, so the expected text pins what a fresh Resume
// holds, such as style.templateId "clean" beside the résumé's own "classic". Changing one of those
// defaults breaks the comparison.
Resume sample_resume() {
  Resume r;
  r.id = "r1";
  r.title = "简历";
  r.template_id = "classic";
  r.status = "draft";
  r.blocks = {{"b1", "r1", "basic", "基本信息", "{\"a\":1}", 0, true, "text", {}},
              {"b2", "r1", "certs", "证书", "[]", 1, false, "text", {}}};
  r.linked_certs = {"c1", "c2"};
  r.created_at = "2024-02-02 00:00:00";
  r.updated_at = "2024-02-02 00:00:02";
  return r;
}

// One block has a box and an uncertain span, the other has neither and must show null for both.
// The span {3, 1} becomes start 3, length 1; counted in characters from 0, that is the one right
// after the space. The confidences 0.5 and 0.875 are exact in binary, and 1.0 keeps its decimal
// point.
OcrResult sample_ocr() {
  OcrBlock with_box{
      "姓名 张三", 0.875, 10, 20, 300, 40, PixelBox{1, 2, 3, 4}, std::vector<CharSpan>{{3, 1}}};
  OcrBlock without{"x", 1.0, 0, 0, 0, 0, std::nullopt, std::nullopt};
  return OcrResult{"姓名 张三\nx", 0.5, {with_box, without}, 640, 480, std::nullopt, 90};
}

// 0.9 has no exact binary form, yet must print as 0.9: dump() writes a short decimal that reads
// back as the same double. Passed through a float on the way, it would come out with a long tail
// of digits.
FieldMatchResult sample_matches() {
  return FieldMatchResult{{{"f1", "姓名", "张三", 0.9, 0, std::vector<CharSpan>{{0, 1}}},
                           {"f2", "号码", "1", 0.25, 3, std::nullopt}},
                          {"无关", "其他"}};
}

// The comparison is between texts, not parsed values, since parsed objects could compare equal
// with their keys in another order. A key added, renamed or moved in a form therefore has to be
// changed here too.
TEST(JsonForms, EveryRecordIsWrittenByteForByteInItsKeyOrder) {
  const std::pair<ojson, std::string> cases[] = {
      {to_json(sample_type()),
       R"({"id":"t1","name":"身份证","icon":"id-card","isPreset":true,"fields":[{"id":"f1","fieldName":"证件号码","fieldType":"text","optionsJson":null,"sortOrder":0,"isEncrypted":true,"aliases":[]},{"id":"f2","fieldName":"Kind","fieldType":"select","optionsJson":"[\"a\",\"b\"]","sortOrder":1,"isEncrypted":false,"aliases":["类别","Type"]}],"createdAt":"2024-01-02 03:04:05","updatedAt":"2024-01-02 03:04:06"})"},
      {to_json(sample_cert()),
       R"({"id":"c1","typeId":"t1","typeName":"身份证","name":"Mine \"quoted\"","notes":"line\nbreak","fieldValues":[{"id":"v1","fieldId":"f1","valueText":"1234","isEncrypted":true},{"id":"v2","fieldId":"f2","valueText":"","isEncrypted":false}],"images":[{"id":"i1","instanceId":"c1","filePath":"images/a.zki","thumbnailPath":"images/a_t.zki","ocrText":"文字","sortOrder":0,"hasScan":false,"corners":null,"rotation":0,"side":""},{"id":"i2","instanceId":"c1","filePath":"images/b.zki","thumbnailPath":"","ocrText":null,"sortOrder":1,"hasScan":false,"corners":null,"rotation":0,"side":""}],"isDeleted":false,"createdAt":"2024-01-01 00:00:00","updatedAt":"2024-01-01 00:00:01"})"},
      {to_json(ResumeEntry{"e1", "2020-09", "", true, "某公司", "工程师", "北京", {"要点"}}),
       R"({"id":"e1","start":"2020-09","end":"","current":true,"organisation":"某公司","role":"工程师","location":"北京","bullets":["要点"]})"},
      {to_json(sample_resume()),
       R"({"id":"r1","title":"简历","templateId":"classic","status":"draft","blocks":[{"id":"b1","resumeId":"r1","blockType":"basic","title":"基本信息","contentJson":"{\"a\":1}","sortOrder":0,"isVisible":true,"kind":"text","entries":[]},{"id":"b2","resumeId":"r1","blockType":"certs","title":"证书","contentJson":"[]","sortOrder":1,"isVisible":false,"kind":"text","entries":[]}],"linkedCerts":["c1","c2"],"createdAt":"2024-02-02 00:00:00","updatedAt":"2024-02-02 00:00:02","header":{"name":"","targetRole":"","phone":"","email":"","city":"","links":[],"hasPhoto":false},"style":{"templateId":"clean","accent":"#2563eb","fontSize":10,"onePage":false},"certLinks":[]})"},
      {to_json(sample_ocr()),
       R"({"text":"姓名 张三\nx","confidence":0.5,"blocks":[{"text":"姓名 张三","confidence":0.875,"x":10,"y":20,"width":300,"height":40,"box":{"left":1,"top":2,"width":3,"height":4},"uncertain":[{"start":3,"length":1}]},{"text":"x","confidence":1.0,"x":0,"y":0,"width":0,"height":0,"box":null,"uncertain":null}],"imageWidth":640,"imageHeight":480,"quality":null,"rotation":90})"},
      {to_json(sample_matches()),
       R"({"matches":[{"fieldId":"f1","fieldName":"姓名","matchedText":"张三","confidence":0.9,"line":0,"uncertain":[{"start":0,"length":1}]},{"fieldId":"f2","fieldName":"号码","matchedText":"1","confidence":0.25,"line":3,"uncertain":null}],"unmatchedText":["无关","其他"]})"},
      {to_json(UserInfo{"u1", "13800000000", "小明"}),
       R"({"id":"u1","phone":"13800000000","nickname":"小明"})"},
      {to_json(AppSettings{"dark", "zh-CN", true}),
       R"({"theme":"dark","language":"zh-CN","masterPasswordSet":true})"},
  };
  for (const auto& [form, text] : cases) EXPECT_EQ(form.dump(), text);
}

// The counts run from 1 to 16 without a repeat, so two counters written under each other's keys
// cannot pass unnoticed.
TEST(JsonForms, BackupSummariesAreWrittenInTheirKeyOrder) {
  services::backups::BackupSummary s;
  s.format_version = 1;
  s.created_at = "2024-03-03 10:00:00";
  s.app_version = "1.0.0";
  // The order is types, certs, images, resumes, as the expected text shows: 1, 2, 3, 4. The local
  // and localOnly groups follow the same order.
  s.contents = {1, 2, 3, 4};
  s.deleted_certs = 5;
  s.settings = 6;
  s.unreadable_values = 7;
  s.unreadable_images = 8;
  s.local = {9, 10, 11, 12};
  s.local_only = {13, 14, 15, 16};
  // The adjacent literals are joined with nothing between them, so each piece carries its own
  // trailing comma.
  EXPECT_EQ(to_json(s).dump(),
            R"({"formatVersion":1,"createdAt":"2024-03-03 10:00:00","appVersion":"1.0.0",)"
            R"("contents":{"types":1,"certs":2,"images":3,"resumes":4},"deletedCerts":5,)"
            R"("settings":6,"unreadableValues":7,"unreadableImages":8,)"
            R"("local":{"types":9,"certs":10,"images":11,"resumes":12},)"
            R"("localOnly":{"types":13,"certs":14,"images":15,"resumes":16}})");

  // kept is not set, and must still be written in full with five zeros rather than left out.
  services::backups::ImportSummary i;
  i.changes.mode = backup::restore::Mode::Replace;
  i.changes.added = {1, 2, 3, 4, 5};
  // The only non-zero count is the last one, so it must land under settings.
  i.changes.removed = {0, 0, 0, 0, 1};
  EXPECT_EQ(
      to_json(i).dump(),
      R"({"mode":"replace","added":{"types":1,"certs":2,"images":3,"resumes":4,"settings":5},)"
      R"("kept":{"types":0,"certs":0,"images":0,"resumes":0,"settings":0},)"
      R"("removed":{"types":0,"certs":0,"images":0,"resumes":0,"settings":1}})");
  // The same summary is reused with its counts unchanged; just the mode's lower-case word is
  // looked at.
  i.changes.mode = backup::restore::Mode::Merge;
  EXPECT_EQ(to_json(i)["mode"], "merge");
}

// An empty list stays a list, while an absent value and Unit both become null. A value that is
// present is written bare: 150, with no wrapper around it.
TEST(JsonForms, ListsAndAbsentValuesTakeTheFormsOfTheirItems) {
  EXPECT_EQ(to_json(std::vector<UserInfo>{}).dump(), "[]");
  EXPECT_EQ(to_json(std::optional<UserInfo>{}).dump(), "null");
  EXPECT_EQ(to_json(std::optional<int32_t>{150}).dump(), "150");
  EXPECT_EQ(to_json(Unit{}).dump(), "null");
}

}  // namespace
