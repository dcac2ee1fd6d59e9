// JSON Resume out and in: a résumé taken out and brought back in is the same résumé, and a file
// written by another tool lands in the right places.
#include <gtest/gtest.h>

#include "support/ctl_session.hpp"
#include "support/files.hpp"
#include "support/pictures.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::CtlSession;
using testing_support::TempDir;

std::vector<uint8_t> bytes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

// Builds an entry without an id. A job that goes on is given as an empty end with current set to
// true.
json entry(const std::string& start, const std::string& end, bool current, const std::string& org,
           const std::string& role, const std::string& location, json bullets) {
  return {{"start", start},
          {"end", end},
          {"current", current},
          {"organisation", org},
          {"role", role},
          {"location", location},
          {"bullets", std::move(bullets)}};
}

// The parts of a résumé a JSON Resume carries (ids, times and links aside).
json content(json r) {
  // The résumé was passed by value, so erasing ids here leaves the caller's copy intact. Blocks
  // stay in their order, which makes the order of sections part of the comparison.
  json blocks = json::array();
  for (json& b : r["blocks"]) {
    for (json& e : b["entries"]) e.erase("id");
    blocks.push_back({{"type", b["blockType"]},
                      {"title", b["title"]},
                      {"kind", b["kind"]},
                      {"text", b["contentJson"]},
                      {"entries", b["entries"]}});
  }
  return {
      {"title", r["title"]}, {"header", r["header"]}, {"style", r["style"]}, {"blocks", blocks}};
}

// Members are initialised in the order declared and each needs the one before it: the folder, then
// the desktop path, then the session. On the way out the session ends before its folder is
// removed.
struct JsonResume : ::testing::Test {
  TempDir tmp;
  fs::path desktop = tmp / "desktop";
  CtlSession ctl{tmp / "data", {"--desktop-dir", desktop.string()}};

  // Goes through ok, so it is for files that must be accepted; the refused ones use ctl.call. The
  // result is the new résumé.
  json import(const std::string& text) {
    return ctl.ok("import_resume_json",
                  {{"jsonBytes", testing_support::as_base64(bytes_of(text))}});
  }
};

TEST_F(JsonResume, ExportThenImportGivesTheSameResume) {
  json r = ctl.ok("create_resume", {{"title", "我的简历"}, {"templateId", "classic"}});
  // Captures r by reference and looks up a block by position. The résumé starts with seven blocks,
  // 0 to 6; added sections follow at 7 and 8.
  const auto id = [&](int i) { return r["blocks"][i]["id"]; };
  ctl.ok("set_resume_header",
         {{"resumeId", r["id"]},
          {"header",
           {{"name", "张三"},
            {"targetRole", "前端工程师"},
            {"phone", "13800000000"},
            {"email", "z@example.com"},
            {"city", "北京"},
            {"links", {{{"label", "GitHub"}, {"url", "https://github.com/zs"}}}}}}});
  // Picks another template than the one the résumé was created with, so a style lost on the way
  // would show in the comparison.
  ctl.ok(
      "set_resume_style",
      {{"resumeId", r["id"]},
       {"style",
        {{"templateId", "sidebar"}, {"accent", "#0f766e"}, {"fontSize", 11}, {"onePage", true}}}});
  ctl.ok("update_resume_block", {{"blockId", id(0)}, {"content", "1995 年生\n党员"}});
  ctl.ok("add_resume_entry", {{"blockId", id(1)},
                              {"entry", entry("2013-09", "2017-06", false, "北京大学", "本科",
                                              "北京", {"主修课程：算法"})}});
  ctl.ok("add_resume_entry", {{"blockId", id(2)},
                              {"entry", entry("2017-07", "", true, "甲公司", "工程师", "北京",
                                              {"负责前端", "带领小组"})}});
  // Leaves the location and the bullets empty, so that empty values have to survive the round trip
  // as well.
  ctl.ok("add_resume_entry",
         {{"blockId", id(2)},
          {"entry", entry("2016-07", "2016-09", false, "乙公司", "实习生", "", json::array())}});
  ctl.ok("add_resume_entry",
         {{"blockId", id(3)},
          {"entry", entry("2019-01", "2019-12", false, "组件库", "负责人", "", {"发布 1.0"})}});
  // Each line of this text becomes a skill of its own in the exported file, as the check on
  // "skills" below shows.
  ctl.ok("update_resume_block", {{"blockId", id(4)}, {"content", "TypeScript\nReact"}});
  ctl.ok("update_resume_block", {{"blockId", id(5)}, {"content", "英语六级"}});
  ctl.ok("update_resume_block", {{"blockId", id(6)}, {"content", "认真负责"}});
  // The reply is the whole résumé with the new section at its end, so the section's id can be read
  // from index 7.
  const json custom =
      ctl.ok("add_resume_section", {{"resumeId", r["id"]}, {"title", "获奖"}, {"kind", "entries"}});
  ctl.ok("add_resume_entry",
         {{"blockId", custom["blocks"][7]["id"]},
          {"entry", entry("", "2018-05", false, "学校", "一等奖学金", "", json::array())}});
  ctl.ok("add_resume_section", {{"resumeId", r["id"]}, {"title", "兴趣"}, {"kind", "text"}});
  // Read again because r still dates from the creation and lacks both added sections; the second
  // one is now at index 8.
  r = ctl.ok("list_resumes")[0];
  ctl.ok("update_resume_block", {{"blockId", r["blocks"][8]["id"]}, {"content", "摄影"}});
  // Read once more so that r also holds the text just written; it is the reference for the
  // comparison after the import.
  r = ctl.ok("list_resumes")[0];

  const std::string path = ctl.ok("export_resume_json", {{"resumeId", r["id"]}});
  // The file is named after the header's name and target role, not after the résumé's title.
  EXPECT_EQ(fs::path(path).filename(), "张三_前端工程师_简历.json");
  const std::string text = testing_support::slurp(path);
  const json exported = json::parse(text);
  EXPECT_EQ(exported["basics"]["name"], "张三");
  EXPECT_EQ(exported["work"][0]["name"], "甲公司");
  // The empty end of the current job must be left out, not written as an empty string.
  EXPECT_FALSE(exported["work"][0].contains("endDate")) << "a job that goes on has no end";
  EXPECT_EQ(exported["skills"], json::parse(R"([{"name":"TypeScript"},{"name":"React"}])"));

  const json back = import(text);
  // Importing adds a résumé next to the old one and does not overwrite it.
  EXPECT_NE(back["id"], r["id"]);
  EXPECT_EQ(content(back), content(r));
  // And out again, the same file.
  const std::string again = ctl.ok("export_resume_json", {{"resumeId", back["id"]}});
  // Parsed values are compared, so spacing and key order play no part.
  EXPECT_EQ(json::parse(testing_support::slurp(again)), exported);
}

TEST_F(JsonResume, AHandWrittenFileLandsInItsPlaces) {
  const json r =
      import(testing_support::slurp(fs::path(ZENNICK_TEST_FIXTURES) / "json_resume_sample.json"));
  EXPECT_EQ(r["title"], "王小明的简历");
  // The header is compared as a whole, so a missing or additional key fails too. The links show
  // different labels: the address itself, a site's name, and the bare "xm".
  EXPECT_EQ(r["header"],
            json::parse(R"({"name":"王小明","targetRole":"后端工程师","phone":"+86 139 0000 0000",
              "email":"xiaoming@example.com","city":"上海","links":[
              {"label":"https://xiaoming.example.com","url":"https://xiaoming.example.com"},
              {"label":"GitHub","url":"https://github.com/xiaoming"},
              {"label":"xm","url":"https://gitlab.com/xm"}],"hasPhoto":false})"));
  // The seven standard sections come first, even when empty like the first one, and the rest
  // follow as custom sections. Months are kept as "2014-09"; a certificate or an award has its
  // date in "end" with an empty "start". The certificate section holds an entry and a line of text
  // side by side, and a skill with level and keywords becomes one line, such as 后端（熟练）：Go、Java.
  const json expected = json::parse(R"([
    {"type":"basic","title":"基本信息","kind":"text","text":"","entries":[]},
    {"type":"education","title":"教育背景","kind":"entries","text":"","entries":[
      {"start":"2014-09","end":"2018-06","current":false,"organisation":"某某大学",
       "role":"本科 计算机科学","location":"","bullets":["数据结构","操作系统"]}]},
    {"type":"work","title":"工作经历","kind":"entries","text":"","entries":[
      {"start":"2021-03","end":"","current":true,"organisation":"某某科技有限公司",
       "role":"高级工程师","location":"上海","bullets":["负责支付系统","吞吐量提升三倍","带领五人小组"]},
      {"start":"2018-07","end":"2021-02","current":false,"organisation":"某某网络公司",
       "role":"工程师","location":"","bullets":[]}]},
    {"type":"project","title":"项目经验","kind":"entries","text":"","entries":[
      {"start":"2022-01","end":"2022-08","current":false,"organisation":"支付网关",
       "role":"负责人、开发","location":"","bullets":["统一的支付接入层","日均百万笔"]}]},
    {"type":"skill","title":"技能特长","kind":"text","text":"后端（熟练）：Go、Java\n数据库","entries":[]},
    {"type":"cert","title":"证书资质","kind":"entries","text":"英语六级","entries":[
      {"start":"","end":"2020-05","current":false,"organisation":"工业和信息化部",
       "role":"系统架构设计师","location":"","bullets":[]}]},
    {"type":"eval","title":"自我评价","kind":"text","text":"五年后端开发经验，熟悉分布式系统。","entries":[]},
    {"type":"custom","title":"获奖情况","kind":"entries","text":"","entries":[
      {"start":"","end":"2022-12","current":false,"organisation":"某某科技有限公司",
       "role":"年度优秀员工","location":"","bullets":["全公司十人"]}]},
    {"type":"custom","title":"志愿经历","kind":"entries","text":"","entries":[
      {"start":"2019-01","end":"2020-12","current":false,"organisation":"开源社区",
       "role":"维护者","location":"","bullets":["审阅补丁"]}]},
    {"type":"custom","title":"语言能力","kind":"text","text":"英语（流利）","entries":[]},
    {"type":"custom","title":"兴趣爱好","kind":"text","text":"摄影：风光、人像","entries":[]},
    {"type":"custom","title":"出版物","kind":"text","text":"分布式事务实践，某出版社，2023-01-01","entries":[]}
  ])");
  const json got = content(r)["blocks"];
  // Stops here on a different count, because the loop below would otherwise index past the end of
  // the shorter list. Comparing block by block then names the section that differs.
  ASSERT_EQ(got.size(), expected.size()) << got.dump(1);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << i;
  // Referees' names stay out: the résumé has no place for them.
  EXPECT_EQ(r.dump().find("李经理"), std::string::npos);
}

TEST_F(JsonResume, BadFilesAreRefusedAndChangeNothing) {
  // Forty nested arrays are valid JSON, as is the object with "a" twice, of which nlohmann's
  // parser would by default just keep the last value. Being well-formed is therefore not enough to
  // be accepted.
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  for (const std::string& text :
       {std::string("not json"), std::string("[1,2]"), deep, std::string(R"({"a":1,"a":2})")}) {
    const json reply =
        ctl.call("import_resume_json", {{"jsonBytes", testing_support::as_base64(bytes_of(text))}});
    // The default value turns a reply without a "kind" into a failed comparison instead of an
    // exception.
    EXPECT_EQ(reply.value("kind", ""), "storage") << text.substr(0, 20) << reply.dump();
  }
  // One byte more than 2 MiB: 2097152 + 1 = 2097153.
  const std::string big(2 * 1024 * 1024 + 1, ' ');
  const json reply =
      ctl.call("import_resume_json", {{"jsonBytes", testing_support::as_base64(bytes_of(big))}});
  EXPECT_TRUE(reply.contains("error")) << reply.dump().substr(0, 200);
  // None of the five refused files may leave a résumé behind, not even an empty one.
  EXPECT_EQ(ctl.ok("list_resumes"), json::array());
  // Wrong kinds of values are skipped, not trusted.
  const json odd = import(R"({"basics":{"name":7,"profiles":"x"},"work":[1,{"name":["x"]}]})");
  // The name is a number and so gives no title, which leaves the default one.
  EXPECT_EQ(odd["title"], "导入的简历");
  // Block 2 is the work section. The bare 1 is dropped, while the object still makes an entry
  // although its name is a list, hence one entry and not two or none.
  EXPECT_EQ(odd["blocks"][2]["entries"].size(), 1u);
}

}  // namespace
