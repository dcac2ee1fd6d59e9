// Résumé commands through the runner: creation, list order, links and their failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resume_support.hpp"
#include "support/ctl_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using resume_testing::insert_cert;
using resume_testing::wait_for_next_second;
using testing_support::CtlSession;
using testing_support::TempDir;

// Linked certificate ids come in the database's order; compare them as a set.
std::vector<std::string> sorted_links(const json& resume) {
  auto ids = resume["linkedCerts"].get<std::vector<std::string>>();
  std::sort(ids.begin(), ids.end());
  return ids;
}

json find_resume(const json& list, const std::string& id) {
  for (const auto& r : list) {
    if (r["id"] == id) return r;
  }
  // Becomes JSON null, so a missing résumé compares unequal to the expected object and fails the
  // check.
  return nullptr;
}

TEST(ResumeStore, CreateGivesSevenEmptySectionsInOrder) {
  TempDir tmp;
  CtlSession ctl(tmp.path());
  // An empty store lists as an empty array, not null.
  EXPECT_EQ(ctl.ok("list_resumes"), json::array());
  json r = ctl.ok("create_resume", {{"title", "A"}, {"templateId", "classic"}});
  EXPECT_EQ(r["title"], "A");
  EXPECT_EQ(r["templateId"], "classic");
  EXPECT_EQ(r["status"], "draft");
  EXPECT_EQ(r["linkedCerts"], json::array());
  EXPECT_EQ(r["createdAt"], r["updatedAt"]);
  EXPECT_EQ(r["id"].get<std::string>().size(), 36u);

  // Both arrays are read by position, and the same index is the expected sortOrder, so the three
  // must stay in step.
  const char* kinds[] = {"basic", "education", "work", "project", "skill", "cert", "eval"};
  const char* titles[] = {"基本信息", "教育背景", "工作经历", "项目经验",
                          "技能特长", "证书资质", "自我评价"};
  ASSERT_EQ(r["blocks"].size(), 7u);
  for (int i = 0; i < 7; ++i) {
    const json& b = r["blocks"][static_cast<size_t>(i)];
    EXPECT_EQ(b["blockType"], kinds[i]);
    EXPECT_EQ(b["title"], titles[i]);
    EXPECT_EQ(b["sortOrder"], i);
    EXPECT_EQ(b["contentJson"], "");
    EXPECT_EQ(b["isVisible"], true);
    EXPECT_EQ(b["resumeId"], r["id"]);
  }
  // The creation reply has to equal the listed résumé field for field, so a caller can use it
  // without listing again.
  EXPECT_EQ(ctl.ok("list_resumes"), json::array({r}));

  // Neither text is checked: an empty title and any template id are stored as given.
  json empty = ctl.ok("create_resume", {{"title", ""}, {"templateId", "other"}});
  EXPECT_EQ(find_resume(ctl.ok("list_resumes"), empty["id"]), empty);
}

TEST(ResumeStore, SavingASectionMovesItsResumeFirstButLinksDoNot) {
  TempDir tmp;
  CtlSession ctl(tmp.path());
  ctl.ok("list_resumes");  // the runner has created the schema once it answers
  const std::string cert = insert_cert(tmp.path());
  ASSERT_FALSE(cert.empty());
  json a = ctl.ok("create_resume", {{"title", "A"}, {"templateId", "classic"}});
  json b = ctl.ok("create_resume", {{"title", "B"}, {"templateId", "classic"}});

  // Without this wait the new time stamp of A could equal the one B got at creation, and the order
  // would prove nothing.
  wait_for_next_second();
  // The content is broken JSON on purpose: despite the name contentJson it is stored as given. The
  // reply is the section alone, not the whole résumé.
  json saved = ctl.ok("update_resume_block",
                      {{"blockId", a["blocks"][2]["id"]}, {"content", "{not json\nline 2"}});
  // Copies the section as created and changes one field, so the comparison also fails if saving
  // touches anything else in it.
  json expected_block = a["blocks"][2];
  expected_block["contentJson"] = "{not json\nline 2";
  EXPECT_EQ(saved, expected_block);
  json list = ctl.ok("list_resumes");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], a["id"]);
  // A was created first, so only its newer stamp can explain why it now leads the list.
  EXPECT_GT(list[0]["updatedAt"], a["updatedAt"]);
  EXPECT_EQ(list[0]["createdAt"], a["createdAt"]);
  EXPECT_EQ(list[0]["blocks"][2]["contentJson"], "{not json\nline 2");

  // Linking and unlinking B a second later leave B's time stamp and the order alone.
  wait_for_next_second();
  EXPECT_TRUE(ctl.ok("link_cert_to_resume", {{"resumeId", b["id"]}, {"certId", cert}}).is_null());
  list = ctl.ok("list_resumes");
  EXPECT_EQ(list[0]["id"], a["id"]);
  EXPECT_EQ(list[1]["id"], b["id"]);
  EXPECT_EQ(list[1]["updatedAt"], b["updatedAt"]);
  EXPECT_EQ(list[1]["linkedCerts"], json::array({cert}));
  EXPECT_EQ(list[0]["linkedCerts"], json::array());

  EXPECT_TRUE(
      ctl.ok("unlink_cert_from_resume", {{"resumeId", b["id"]}, {"certId", cert}}).is_null());
  // The order is checked again because unlinking could move B just as linking could.
  list = ctl.ok("list_resumes");
  EXPECT_EQ(list[0]["id"], a["id"]);
  EXPECT_EQ(list[1]["updatedAt"], b["updatedAt"]);
  EXPECT_EQ(list[1]["linkedCerts"], json::array());
}

TEST(ResumeStore, LinkFailuresKeepTheExistingLinks) {
  TempDir tmp;
  CtlSession ctl(tmp.path());
  ctl.ok("list_resumes");  // the runner has created the schema once it answers
  const std::string cert = insert_cert(tmp.path());
  // Two certificates are needed so that each command can make the first link once and meet the
  // other's link once.
  const std::string other = insert_cert(tmp.path());
  ASSERT_FALSE(cert.empty());
  ASSERT_FALSE(other.empty());
  json r = ctl.ok("create_resume", {{"title", "A"}, {"templateId", "classic"}});
  const std::string id = r["id"];
  // SQLite's own message follows the prefix. It names both columns because the pair is unique, not
  // either id alone: one résumé holds both certificates below.
  const std::string kDuplicate =
      "数据库错误: UNIQUE constraint failed: resume_cert_link.resume_id, resume_cert_link.cert_id";
  const std::string kNoRow = "数据库错误: FOREIGN KEY constraint failed";

  // The sync action is the link itself, so either order of the two fails the second time.
  ctl.ok("link_cert_to_resume", {{"resumeId", id}, {"certId", cert}});
  EXPECT_EQ(ctl.error("sync_cert_to_resume", {{"resumeId", id}, {"certId", cert}}), kDuplicate);
  ctl.ok("sync_cert_to_resume", {{"resumeId", id}, {"certId", other}});
  EXPECT_EQ(ctl.error("link_cert_to_resume", {{"resumeId", id}, {"certId", other}}), kDuplicate);

  // Each row has exactly one end that does not exist, so the foreign key is the only rule it can
  // break.
  const struct {
    const char* command;
    std::string resume;
    std::string cert;
  } bad[] = {
      {"link_cert_to_resume", id, "no-such-cert"},
      {"sync_cert_to_resume", id, "no-such-cert"},
      {"link_cert_to_resume", "no-such-resume", cert},
  };
  // Sorted like the result of sorted_links, since the ids need not sort in the order they were
  // linked.
  std::vector<std::string> expected_links{cert, other};
  std::sort(expected_links.begin(), expected_links.end());
  for (const auto& c : bad) {
    EXPECT_EQ(ctl.error(c.command, {{"resumeId", c.resume}, {"certId", c.cert}}), kNoRow)
        << c.command << " " << c.resume << " " << c.cert;
  }
  // Shows that the failed duplicates and missing ends neither dropped a link nor added one. Only
  // one résumé exists, so it is at index 0.
  EXPECT_EQ(sorted_links(ctl.ok("list_resumes")[0]), expected_links);

  // Unlinking a pair that was never linked succeeds and removes nothing.
  EXPECT_TRUE(ctl.ok("unlink_cert_from_resume", {{"resumeId", "no-such-resume"}, {"certId", cert}})
                  .is_null());
  EXPECT_EQ(sorted_links(ctl.ok("list_resumes")[0]), expected_links);
}

TEST(ResumeStore, SavingAnUnknownSectionChangesNothing) {
  TempDir tmp;
  CtlSession ctl(tmp.path());
  ctl.ok("create_resume", {{"title", "A"}, {"templateId", "classic"}});
  const json before = ctl.ok("list_resumes");
  // The comparison below includes updatedAt. In a later second, a stamp renewed by the failed save
  // would differ from the old one.
  wait_for_next_second();
  EXPECT_EQ(ctl.error("update_resume_block", {{"blockId", "no-such-block"}, {"content", "x"}}),
            "数据库错误: Query returned no rows");
  EXPECT_EQ(ctl.ok("list_resumes"), before);
}

TEST(ResumeStore, NullInAStoredTextColumnFailsTheList) {
  TempDir tmp;
  {
    // The braces end this session before the database is opened directly, and the second session
    // starts only after the change is made.
    CtlSession ctl(tmp.path());
    ctl.ok("create_resume", {{"title", "A"}, {"templateId", "classic"}});
  }
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((tmp / "zennick.db").c_str(), &raw), SQLITE_OK);
  // One résumé with seven sections exists, so this hits exactly one row, the fourth section. The
  // update itself succeeds, so the column accepts NULL and the check must come from reading.
  ASSERT_EQ(sqlite3_exec(raw, "UPDATE resume_block SET content_json = NULL WHERE sort_order = 3",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  CtlSession ctl(tmp.path());
  // One bad row fails the whole list and names its column; the section is not shown as empty text.
  EXPECT_EQ(ctl.error("list_resumes"), "数据库错误: unexpected NULL in column content_json");
}

}  // namespace
