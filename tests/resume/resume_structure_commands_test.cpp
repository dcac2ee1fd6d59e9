// Sections, entries, the header, the style and the photo of a résumé, through the runner as the
// page drives them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/ctl_session.hpp"
#include "support/pictures.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::CtlSession;
using testing_support::TempDir;

// Drives the commands that change a résumé's sections, entries, header, style and photo, and
// checks the JSON they answer with. For each test the fixture starts a session on a fresh data
// folder, creates one résumé and keeps the creation reply as the state to compare with. Most
// checks read the résumé returned by a command, and some list again to show that the same state
// was stored. The small helpers build an entry or reduce a reply to its names, so a test can
// compare a whole order at once.
json entry(const std::string& org, const std::string& role = "工程师") {
  return {{"start", "2020-09"},
          {"end", "2022-01"},
          {"current", false},
          {"organisation", org},
          {"role", role},
          {"location", "北京"},
          {"bullets", json::array({"  负责前端  ", "", "带领三人小组"})}};
}

std::vector<std::string> orgs(const json& block) {
  std::vector<std::string> out;
  for (const json& e : block["entries"]) out.push_back(e["organisation"]);
  return out;
}

std::vector<std::string> titles(const json& resume) {
  std::vector<std::string> out;
  for (const json& b : resume["blocks"]) out.push_back(b["title"]);
  return out;
}

// The order of the members matters: each initializer uses the ones above it. Destruction runs the
// other way, so the session ends before its folder is removed.
struct ResumeStructure : ::testing::Test {
  TempDir tmp;
  CtlSession ctl{tmp / "data"};
  // A snapshot from creation time. Later commands do not update it, so tests can use it to show
  // that nothing changed.
  json r = ctl.ok("create_resume", {{"title", "简历"}, {"templateId", "classic"}});
  // Index 2 is the work section, which takes entries from the start.
  std::string work = r["blocks"][2]["id"];
};

TEST_F(ResumeStructure, NewResumesWriteSchoolsJobsAndProjectsAsEntries) {
  std::vector<std::string> kinds;
  for (const json& b : r["blocks"]) kinds.push_back(b["kind"]);
  // Only positions 1 to 3 hold entries; the other four sections start as plain text.
  EXPECT_EQ(kinds, (std::vector<std::string>{"text", "entries", "entries", "entries", "text",
                                             "text", "text"}));
  EXPECT_EQ(r["style"]["templateId"], "classic");
  EXPECT_EQ(r["templateId"], "classic");
  EXPECT_EQ(r["header"]["hasPhoto"], false);
  EXPECT_EQ(r["certLinks"], json::array());
}

TEST_F(ResumeStructure, EntriesAreAddedEditedMovedAndDeletedWithUndo) {
  json a = ctl.ok("add_resume_entry", {{"blockId", work}, {"entry", entry("甲公司")}});
  // Refers into a, so a must stay alive and unassigned while this is used; later replies go into
  // variables of their own.
  const json& first = a["blocks"][2]["entries"][0];
  // entry() sends three bullets, one padded with spaces and one empty. The padding is cut and the
  // empty one dropped, which leaves two.
  EXPECT_EQ(first["bullets"], json::array({"负责前端", "带领三人小组"}));
  EXPECT_EQ(first["id"].get<std::string>().size(), 36u);
  ctl.ok("add_resume_entry", {{"blockId", work}, {"entry", entry("乙公司")}});
  // Index 0 puts the entry in front. The two calls without an index append, so the order becomes
  // third, first, second.
  json c =
      ctl.ok("add_resume_entry", {{"blockId", work}, {"entry", entry("丙公司")}, {"index", 0}});
  EXPECT_EQ(orgs(c["blocks"][2]), (std::vector<std::string>{"丙公司", "甲公司", "乙公司"}));

  const std::string id = first["id"];
  json current = entry("甲集团", "组长");
  // entry() also fills in the end 2022-01, so the empty end checked below shows that the flag wins
  // over a date sent with it.
  current["current"] = true;
  json updated = ctl.ok("update_resume_entry", {{"entryId", id}, {"entry", current}});
  EXPECT_EQ(updated["blocks"][2]["entries"][1]["organisation"], "甲集团");
  EXPECT_EQ(updated["blocks"][2]["entries"][1]["end"], "") << "an entry that goes on has no end";
  // An update keeps the entry's id and its place at index 1, which the moves below rely on.
  EXPECT_EQ(updated["blocks"][2]["entries"][1]["id"], id);

  // Moves clamp into the list.
  struct Move {
    int to;
    std::vector<std::string> order;
  };
  // Each move starts from the order the last one left. With three entries, 2 is the last place, -5
  // clamps to 0 and 99 clamps to 2, so the first and third cases end alike.
  for (const Move& m :
       {Move{2, {"丙公司", "乙公司", "甲集团"}}, Move{-5, {"甲集团", "丙公司", "乙公司"}},
        Move{99, {"丙公司", "乙公司", "甲集团"}}}) {
    json moved = ctl.ok("move_resume_entry", {{"entryId", id}, {"toIndex", m.to}});
    EXPECT_EQ(orgs(moved["blocks"][2]), m.order) << m.to;
  }

  // Delete, then undo by adding it back at its place with its id.
  const json removed = ctl.ok("list_resumes")[0]["blocks"][2]["entries"][2];
  json after = ctl.ok("delete_resume_entry", {{"entryId", id}});
  EXPECT_EQ(orgs(after["blocks"][2]), (std::vector<std::string>{"丙公司", "乙公司"}));
  // Unlike what entry() builds, the removed entry carries an id, and that id is kept. An undo
  // therefore gives back the very same entry, and later commands can still address it.
  json undone = ctl.ok("add_resume_entry", {{"blockId", work}, {"entry", removed}, {"index", 2}});
  EXPECT_EQ(undone["blocks"][2]["entries"][2], removed);
  // The reply must match what is stored, not just what was asked for.
  EXPECT_EQ(ctl.ok("list_resumes")[0], undone);
}

TEST_F(ResumeStructure, SectionsAreAddedRenamedMovedHiddenAndDeleted) {
  json added = ctl.ok("add_resume_section",
                      {{"resumeId", r["id"]}, {"title", " 获奖情况 "}, {"kind", "entries"}});
  ASSERT_EQ(added["blocks"].size(), 8u);
  // The new section goes to the end, index 7 after the seven built-in ones, and its title loses
  // the spaces around it.
  const json& custom = added["blocks"][7];
  EXPECT_EQ(custom["title"], "获奖情况");
  EXPECT_EQ(custom["blockType"], "custom");
  EXPECT_EQ(custom["kind"], "entries");

  // Index 1 is the place after the move, so the sections from 教育背景 on each shift down by one.
  json moved = ctl.ok("move_resume_section", {{"blockId", custom["id"]}, {"toIndex", 1}});
  EXPECT_EQ(titles(moved),
            (std::vector<std::string>{"基本信息", "获奖情况", "教育背景", "工作经历", "项目经验",
                                      "技能特长", "证书资质", "自我评价"}));
  // Positions are numbered again from 0 without gaps after a move, so sortOrder equals the index.
  for (size_t i = 0; i < moved["blocks"].size(); ++i) EXPECT_EQ(moved["blocks"][i]["sortOrder"], i);
  // A built-in section can be renamed although it cannot be deleted. It sits at index 3 now,
  // behind the moved one.
  json renamed = ctl.ok("rename_resume_section", {{"blockId", work}, {"title", "实习经历"}});
  EXPECT_EQ(renamed["blocks"][3]["title"], "实习经历");

  json gone = ctl.ok("delete_resume_section", {{"blockId", custom["id"]}});
  EXPECT_EQ(titles(gone), (std::vector<std::string>{"基本信息", "教育背景", "实习经历", "项目经验",
                                                    "技能特长", "证书资质", "自我评价"}));
  // Deleting closes the gap: the last section had position 7 and is back at 6.
  EXPECT_EQ(gone["blocks"][6]["sortOrder"], 6);
}

TEST_F(ResumeStructure, TextBecomesEntriesOnlyWhenAsked) {
  const std::string skills = r["blocks"][4]["id"];
  ctl.ok("update_resume_block",
         {{"blockId", skills}, {"content", "JavaScript\n\n  TypeScript \n"}});
  // Saving text with several lines leaves the kind alone; only the convert command below changes
  // it.
  EXPECT_EQ(ctl.ok("list_resumes")[0]["blocks"][4]["kind"], "text");
  json converted = ctl.ok("convert_resume_section_to_entries", {{"blockId", skills}});
  const json& block = converted["blocks"][4];
  EXPECT_EQ(block["kind"], "entries");
  // The text is emptied once its lines have become bullets, so the same content is not held twice.
  EXPECT_EQ(block["contentJson"], "");
  // All lines go into one entry, not one entry per line. Blank lines vanish and the rest are
  // trimmed.
  ASSERT_EQ(block["entries"].size(), 1u);
  EXPECT_EQ(block["entries"][0]["bullets"], json::array({"JavaScript", "TypeScript"}));
}

TEST_F(ResumeStructure, RefusalsNameTheirKind) {
  const std::string builtin = r["blocks"][0]["id"];
  const std::string text_block = r["blocks"][4]["id"];
  // The shape is right but there is no month 13, so the month's range has to be checked as well as
  // the pattern.
  json bad_month = entry("x");
  bad_month["start"] = "2020-13";
  // Removes the key altogether. A missing field is an error of its own, other than an empty list
  // of bullets.
  json no_bullets = entry("x");
  no_bullets.erase("bullets");
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"delete_resume_section", {{"blockId", builtin}}, "数据库错误: 内置栏目不能删除，可以隐藏"},
      {"delete_resume_section", {{"blockId", "nope"}}, "未找到: 内容块不存在"},
      {"add_resume_section",
       {{"resumeId", r["id"]}, {"title", "\u3000"}, {"kind", "text"}},
       "数据库错误: 栏目标题不能为空"},
      {"add_resume_section",
       {{"resumeId", r["id"]}, {"title", "x"}, {"kind", "table"}},
       "数据库错误: 栏目类型只能是文字或条目"},
      {"add_resume_section",
       {{"resumeId", "nope"}, {"title", "x"}, {"kind", "text"}},
       "未找到: 简历不存在"},
      {"rename_resume_section",
       {{"blockId", work}, {"title", " "}},
       "数据库错误: 栏目标题不能为空"},
      {"add_resume_entry",
       {{"blockId", text_block}, {"entry", entry("x")}},
       "数据库错误: 这个栏目不是条目形式"},
      {"convert_resume_section_to_entries",
       {{"blockId", work}},
       "数据库错误: 这个栏目已经是条目形式"},
      {"update_resume_entry", {{"entryId", "nope"}, {"entry", entry("x")}}, "未找到: 条目不存在"},
      {"move_resume_entry", {{"entryId", "nope"}, {"toIndex", 0}}, "未找到: 条目不存在"},
      {"add_resume_entry",
       {{"blockId", work}, {"entry", bad_month}},
       "invalid args `entry` for command `add_resume_entry`: invalid value for `start`: expected "
       "YYYY-MM or empty"},
      {"add_resume_entry",
       {{"blockId", work}, {"entry", no_bullets}},
       "invalid args `entry` for command `add_resume_entry`: missing field `bullets`"},
      {"set_resume_style",
       {{"resumeId", r["id"]},
        {"style",
         {{"templateId", "fancy"}, {"accent", "#123456"}, {"fontSize", 10}, {"onePage", false}}}},
       "invalid args `style` for command `set_resume_style`: invalid value for `templateId`: "
       "expected clean, sidebar or classic"},
      {"set_resume_style",
       {{"resumeId", r["id"]},
        {"style",
         {{"templateId", "clean"}, {"accent", "blue"}, {"fontSize", 10}, {"onePage", false}}}},
       "invalid args `style` for command `set_resume_style`: invalid value for `accent`: expected "
       "#rrggbb"},
      {"set_resume_style",
       {{"resumeId", r["id"]},
        {"style",
         {{"templateId", "clean"}, {"accent", "#123456"}, {"fontSize", 20}, {"onePage", false}}}},
       "invalid args `style` for command `set_resume_style`: invalid value for `fontSize`: "
       "expected "
       "9 to 13"},
  };
  for (const Case& c : cases) EXPECT_EQ(ctl.error(c.command, c.args), c.error) << c.command;
  // Nothing changed on the way.
  const json now = ctl.ok("list_resumes")[0];
  // Several refused cases aim at the real work section or this résumé's style, so a change stored
  // before the refusal would show here.
  EXPECT_EQ(now["blocks"], r["blocks"]);
  EXPECT_EQ(now["style"], r["style"]);
}

TEST_F(ResumeStructure, HeaderAndStyleAreStoredAndTheSuggestionStoresNothing) {
  // The padded name and the link whose address is a single space test the clean-up on saving: the
  // name is trimmed and that link goes.
  const json header = {
      {"name", " 张三 "},
      {"targetRole", "前端工程师"},
      {"phone", "13800000000"},
      {"email", "z@example.com"},
      {"city", "北京"},
      {"links",
       {{{"label", "GitHub"}, {"url", "https://github.com/zs"}}, {{"label", "空"}, {"url", " "}}}}};
  json stored = ctl.ok("set_resume_header", {{"resumeId", r["id"]}, {"header", header}});
  EXPECT_EQ(stored["header"]["name"], "张三");
  EXPECT_EQ(stored["header"]["links"].size(), 1u) << "a link without an address is left out";
  // Every value is within its allowed set or range, so the stored style must come back equal to
  // the one sent.
  const json style = {
      {"templateId", "sidebar"}, {"accent", "#aa3300"}, {"fontSize", 11}, {"onePage", true}};
  json styled = ctl.ok("set_resume_style", {{"resumeId", r["id"]}, {"style", style}});
  EXPECT_EQ(styled["style"], style);
  // The template id stands both in the style and on the résumé itself. The résumé was created as
  // classic, so this shows that both follow a style change.
  EXPECT_EQ(styled["templateId"], "sidebar");
  EXPECT_EQ(ctl.ok("list_resumes")[0], styled);

  // A new résumé gets the identity card's name offered; nothing is written by asking.
  const json fresh = ctl.ok("create_resume", {{"title", "新"}, {"templateId", "clean"}});
  json id_type;
  for (const json& t : ctl.ok("list_cert_types")) {
    if (t["name"] == "身份证") id_type = t;
  }
  json values = json::array();
  // The value is tied to its field by id, so the name field is looked up first. The other fields
  // of the card get no value.
  for (const json& f : id_type["fields"]) {
    if (f["fieldName"] == "姓名") {
      values.push_back(
          {{"id", ""}, {"fieldId", f["id"]}, {"valueText", "李四"}, {"isEncrypted", false}});
    }
  }
  ctl.ok("create_cert",
         {{"typeId", id_type["id"]}, {"name", "我的身份证"}, {"notes", ""}, {"values", values}});
  // This résumé has no stored name, so the name on the card just created is offered.
  const json offered = ctl.ok("suggest_resume_header", {{"resumeId", fresh["id"]}});
  EXPECT_EQ(offered["name"], "李四");
  EXPECT_EQ(offered["phone"], "") << "nobody is signed in";
  // Both names are available here, the stored one and 李四 from the card, and the stored one wins.
  EXPECT_EQ(ctl.ok("suggest_resume_header", {{"resumeId", r["id"]}})["name"], "张三")
      << "a stored name is kept";
  // Lists again after the suggestions: the offered name must not have reached the stored header.
  for (const json& listed : ctl.ok("list_resumes")) {
    if (listed["id"] == fresh["id"]) {
      EXPECT_EQ(listed["header"]["name"], "");
    }
  }
}

TEST_F(ResumeStructure, PhotoIsCroppedToAPortraitAndKeptPrivate) {
  // The crop below takes x from 400 to 1000 and the full height of 800, which lies inside this
  // picture and is already 3 to 4.
  const auto picture = testing_support::make_picture(1200, 800, "jpeg");
  json withPhoto = ctl.ok("set_resume_photo",
                          {{"resumeId", r["id"]},
                           {"imageBytes", testing_support::as_base64(picture)},
                           {"crop", {{"x", 400}, {"y", 0}, {"width", 600}, {"height", 800}}}});
  EXPECT_EQ(withPhoto["header"]["hasPhoto"], true);
  const json shown = ctl.ok("get_resume_photo", {{"resumeId", r["id"]}});
  const auto url = testing_support::parse_data_url(shown["dataUrl"]);
  // A JPEG went in and a PNG comes out, so the picture is encoded anew and not stored as sent.
  EXPECT_EQ(url.mime, "image/png");
  const auto info = testing_support::decode_info(url.bytes);
  // Multiplied crosswise to test the 3 to 4 ratio without rounding: 360 by 480 gives 1440 on both
  // sides.
  EXPECT_EQ(info.width * 4, info.height * 3) << info.width << "x" << info.height;
  // The cropped area is 800 high, so passing this means the photo was scaled down.
  EXPECT_LE(info.height, 480);

  size_t files = 0;
  for (const auto& f : fs::directory_iterator(tmp / "data" / "resume-photos")) {
    struct stat st {};
    // lstat looks at the entry itself, so a link in this folder would show its own mode and not
    // that of its target.
    ASSERT_EQ(::lstat(f.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ++files;
  }
  // One file only: neither the uploaded picture nor a temporary file is left beside the photo.
  EXPECT_EQ(files, 1u);

  // The crop is a valid 3 by 4, which leaves the four meaningless bytes as the reason for the
  // refusal. call() is used because the test reads the kind of the error, not its text.
  const json refused =
      ctl.call("set_resume_photo", {{"resumeId", r["id"]},
                                    {"imageBytes", testing_support::as_base64({1, 2, 3, 4})},
                                    {"crop", {{"x", 0}, {"y", 0}, {"width", 3}, {"height", 4}}}});
  EXPECT_EQ(refused.value("kind", ""), "not_an_image") << refused.dump();
  EXPECT_EQ(ctl.ok("list_resumes")[0]["header"]["hasPhoto"], true) << "the photo is kept";
  json without = ctl.ok("remove_resume_photo", {{"resumeId", r["id"]}});
  EXPECT_EQ(without["header"]["hasPhoto"], false);
  // With no photo the answer is null and not an error.
  EXPECT_TRUE(ctl.ok("get_resume_photo", {{"resumeId", r["id"]}}).is_null());
  // Removing the photo deletes its file too, not just the mark in the header.
  EXPECT_TRUE(fs::is_empty(tmp / "data" / "resume-photos"));
}

}  // namespace
