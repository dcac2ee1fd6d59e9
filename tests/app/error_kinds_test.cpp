// Failing calls through the headless runner: each answers {"error": TEXT, "kind": KIND}, TEXT
// being exactly what the page receives, KIND what the page may branch on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/ctl_session.hpp"
#include "support/pictures.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using testing_support::as_base64;
using testing_support::CtlSession;
using testing_support::TempDir;

// One runner session serves the whole table: the set-up calls must succeed, then each case is sent
// as a raw line and its whole reply compared. The cases share that session's data, so a new case
// must not leave behind anything that a later one, or the closing count of one certificate, would
// notice.
TEST(ErrorKinds, EveryFailureAnswersItsTextAndItsKind) {
  TempDir data;
  TempDir desktop;
  // Declared after both folders, so it is destroyed before them and the runner's session ends
  // while its directories still exist.
  CtlSession ctl(data.path(), {"--desktop-dir", desktop.path().string()});

  // A résumé with a certificate already linked, for a call the state refuses.
  const json type = ctl.ok("list_cert_types").at(0);
  const json cert =
      ctl.ok("create_cert",
             {{"typeId", type["id"]}, {"name", "n"}, {"notes", ""}, {"values", json::array()}});
  const json resume = ctl.ok("create_resume", {{"title", "t"}, {"templateId", "classic"}});
  // Kept in a variable because the same arguments are sent twice: accepted just below, then
  // refused in the table by the UNIQUE constraint on the pair of ids.
  const json link = {{"resumeId", resume["id"]}, {"certId", cert["id"]}};
  ctl.ok("link_cert_to_resume", link);

  // The PNG signature followed by zeros, 20 * 1024 * 1024 + 1 = 20971521 bytes, one over the
  // limit. Without the signature the bytes could be refused as no picture instead of as too large.
  // In base64 they take 27962028 characters, still under the 34603008 bytes allowed for a request
  // with a picture, so the picture's own limit is the one that answers.
  const std::vector<uint8_t> huge_picture = [] {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    bytes.resize(20 * 1024 * 1024 + 1);
    return bytes;
  }();

  struct Case {
    const char* what;
    std::string line;  // the request as sent
    const char* kind;
    std::string text;
  };
  // dump() without an indent writes no line breaks and escapes those inside strings, so each
  // request stays on the single line the protocol needs.
  auto request = [](const char* command, json args) {
    return json{{"command", command}, {"args", std::move(args)}}.dump();
  };
  // The first case is spelled by hand because request() always adds a command. The long templateId
  // is 1048577 bytes, one over its bound. For save_zoom, the text "150" fails as an argument,
  // while the integer 5 is well formed and fails later, as storage. The restore case names a mode
  // that is not offered and a file that is not there, and expects the answer about the mode.
  const Case cases[] = {
      {"a request that is no call", R"({"args":{}})", "invalid_request",
       R"(invalid request: expected {"command": NAME, "args": {...}})"},
      {"an unknown command", request("remove_everything", json::object()), "unknown_command",
       "command remove_everything not found"},
      {"a missing argument", request("delete_cert", json::object()), "invalid_args",
       "invalid args `id` for command `delete_cert`: missing required key"},
      {"an argument of the wrong type", request("save_zoom", {{"percent", "150"}}), "invalid_args",
       "invalid args `percent` for command `save_zoom`: invalid type: expected a 32-bit integer"},
      {"an argument over its bound",
       request("create_resume",
               {{"title", "t"}, {"templateId", std::string(1024 * 1024 + 1, 'x')}}),
       "invalid_args",
       "invalid args `templateId` for command `create_resume`: too large: at most 1048576 bytes"},
      {"a record not found", request("update_resume", {{"resumeId", "missing"}, {"title", "x"}}),
       "not_found", "未找到: 简历不存在"},
      {"a file not exported in this session",
       request("open_exported_file", {{"path", "/etc/hosts"}}), "not_found",
       "未找到: 不是本次导出的文件"},
      {"a link made twice", request("link_cert_to_resume", link), "storage",
       "数据库错误: UNIQUE constraint failed: resume_cert_link.resume_id, "
       "resume_cert_link.cert_id"},
      {"a zoom level not offered", request("save_zoom", {{"percent", 5}}), "storage",
       "数据库错误: 缩放比例只能是 50% 到 300% 之间的预设档位，收到 5%"},
      {"a backup password too short", request("export_backup", {{"password", "short"}}), "backup",
       "备份错误: 备份密码至少需要 10 个字符"},
      {"a restore mode not offered",
       request(
           "import_backup",
           {{"path", "/nonexistent.zkbak"}, {"password", "0123456789ab"}, {"mode", "sideways"}}),
       "backup", "备份错误: 导入方式只能是 merge 或 replace"},
      {"bytes that are no picture",
       request("add_cert_image",
               {{"instanceId", cert["id"]}, {"imageBytes", as_base64({1, 2, 3})}}),
       "not_an_image", "图片错误: 不是 PNG、JPEG 或 WebP 图片"},
      {"a picture over 20 MB",
       request("add_cert_image",
               {{"instanceId", cert["id"]}, {"imageBytes", as_base64(huge_picture)}}),
       "too_large", "图片错误: 图片超过 20 MB"},
      {"recognition of nothing", request("ocr_recognize", json::object()), "ocr",
       "OCR错误: 需要提供 imagePath 或 imageBytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const json reply = ctl.call_raw(c.line);
    // Comparing whole objects also fails on an additional member. The inner parentheses are needed
    // because the macro would otherwise split its arguments at the commas inside the braces.
    EXPECT_EQ(reply, (json{{"error", c.text}, {"kind", c.kind}}));
  }
  // Refused calls change nothing and serving goes on.
  EXPECT_EQ(ctl.ok("list_certs").size(), 1u);
}

}  // namespace
