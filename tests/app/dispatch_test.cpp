// The command surface: names, argument extraction rules and the error envelope.
#include "app/dispatch.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/startup.hpp"
#include "db/row.hpp"
#include "models/app_error.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using testing_support::TempDir;

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = app::start_up({tmp_.path(), tmp_.path(), tmp_ / "no-recogniser", ""});
    ASSERT_TRUE(started.ok()) << started.error().text;
    ctx_ = std::make_unique<app::Context>(std::move(started).value());
  }
  std::optional<app::Reply> call(const std::string& name, const json& args) {
    return app::dispatch(*ctx_, name, args);
  }
  int64_t count(const char* sql) {
    auto guard = ctx_->database->lock();
    auto stmt = guard->prepare(sql);
    EXPECT_TRUE(stmt.value().step().value());
    return db::Row(stmt.value()).int32(0);
  }

  TempDir tmp_;
  std::unique_ptr<app::Context> ctx_;
};

TEST_F(Dispatch, TableHoldsTheCommandsInOrder) {
  const std::vector<std::string_view> expected = {"list_cert_types",
                                                  "create_cert_type",
                                                  "update_cert_type",
                                                  "delete_cert_type",
                                                  "list_certs",
                                                  "create_cert",
                                                  "update_cert",
                                                  "delete_cert",
                                                  "ocr_recognize",
                                                  "ocr_match_fields",
                                                  "add_cert_image",
                                                  "get_cert_image",
                                                  "delete_cert_image",
                                                  "list_resumes",
                                                  "create_resume",
                                                  "update_resume_block",
                                                  "link_cert_to_resume",
                                                  "unlink_cert_from_resume",
                                                  "sync_cert_to_resume",
                                                  "export_resume_pdf",
                                                  "get_local_user",
                                                  "request_code",
                                                  "login",
                                                  "logout",
                                                  "get_settings",
                                                  "save_settings"};
  EXPECT_EQ(app::command_names(), expected);
}

TEST_F(Dispatch, NamesOutsideTheTableAreNotHandled) {
  for (const char* name : {"Login", "login ", "", "LIST_CERTS", "get_settings\n"}) {
    EXPECT_FALSE(call(name, json::object()).has_value()) << name;
  }
  EXPECT_EQ(app::not_found_text("Login"), "command Login not found");
}

struct ArgCase {
  const char* command;
  const char* args;
  const char* error;  // expected rejection text
};

// Every case is rejected by extraction, before the body runs.
const ArgCase kRejected[] = {
    {"create_cert", R"({"typeId":"t","name":"n","notes":null,"values":[]})",
     "invalid args `notes` for command `create_cert`: invalid type: null"},
    {"create_cert", R"({"typeId":"t","name":"n","values":[]})",
     "invalid args `notes` for command `create_cert`: missing required key"},
    {"create_cert", R"({"name":5,"values":7})",
     "invalid args `typeId` for command `create_cert`: missing required key"},
    {"create_cert",
     R"({"typeId":"t","name":"n","notes":"","values":[{"id":"a","fieldId":"f","valueText":null,"isEncrypted":false}]})",
     "invalid args `values` for command `create_cert`: item 0: invalid type for `valueText`: "
     "expected a string"},
    {"update_cert",
     R"({"id":"x","name":"n","notes":"","values":[{"id":"a","fieldId":"f","valueText":"v","isEncrypted":0}]})",
     "invalid args `values` for command `update_cert`: item 0: invalid type for `isEncrypted`: "
     "expected a boolean"},
    {"create_cert_type",
     R"({"name":"n","fields":[{"id":"","fieldName":"a","fieldType":"text","sortOrder":1.5,"isEncrypted":false}]})",
     "invalid args `fields` for command `create_cert_type`: item 0: invalid type for "
     "`sortOrder`: expected a 32-bit integer"},
    {"create_cert_type",
     R"({"name":"n","fields":[{"id":"","fieldName":"a","fieldType":"text","sortOrder":"1","isEncrypted":false}]})",
     "invalid args `fields` for command `create_cert_type`: item 0: invalid type for "
     "`sortOrder`: expected a 32-bit integer"},
    {"create_cert_type",
     R"({"name":"n","fields":[{"id":"","fieldName":"a","fieldType":"text","sortOrder":2147483648,"isEncrypted":false}]})",
     "invalid args `fields` for command `create_cert_type`: item 0: invalid type for "
     "`sortOrder`: expected a 32-bit integer"},
    {"create_cert_type",
     R"({"name":"n","fields":[{"id":"","fieldName":"a","fieldType":"text","isEncrypted":false}]})",
     "invalid args `fields` for command `create_cert_type`: item 0: missing field `sortOrder`"},
    {"create_cert_type",
     R"({"name":"n","fields":[{"id":"","fieldName":"a","fieldType":"text","sortOrder":0,"isEncrypted":false,"optionsJson":7}]})",
     "invalid args `fields` for command `create_cert_type`: item 0: invalid type for "
     "`optionsJson`: expected a string or null"},
    {"update_cert_type", R"({"name":"n","fields":[]})",
     "invalid args `id` for command `update_cert_type`: missing required key"},
    {"list_certs", R"({"typeId":3})",
     "invalid args `typeId` for command `list_certs`: invalid type: expected a string or null"},
    {"ocr_recognize", R"({"imageBytes":[0,256]})",
     "invalid args `imageBytes` for command `ocr_recognize`: invalid value: expected integers "
     "from 0 to 255"},
    {"ocr_recognize", R"({"imageBytes":[-1]})",
     "invalid args `imageBytes` for command `ocr_recognize`: invalid value: expected integers "
     "from 0 to 255"},
    {"ocr_recognize", R"({"imagePath":"/x","imageBytes":"abc"})",
     "invalid args `imageBytes` for command `ocr_recognize`: invalid type: expected an array of "
     "bytes"},
    {"export_resume_pdf", R"({"resumeId":"r"})",
     "invalid args `htmlContent` for command `export_resume_pdf`: missing required key"},
    {"save_settings", R"({"settings":{"theme":"dark","language":"en"}})",
     "invalid args `settings` for command `save_settings`: missing field `masterPasswordSet`"},
    {"save_settings", R"({"settings":{"theme":"dark","language":"en","masterPasswordSet":1}})",
     "invalid args `settings` for command `save_settings`: invalid type for `masterPasswordSet`: "
     "expected a boolean"},
    {"save_settings", R"({"settings":null})",
     "invalid args `settings` for command `save_settings`: invalid type: null"},
    {"login", R"({"code":"123456"})",
     "invalid args `phone` for command `login`: missing required key"},
    {"get_settings", R"([1,2])",
     "invalid args for command `get_settings`: arguments must be a JSON object"},
};

TEST_F(Dispatch, BadArgumentsAreRejectedBeforeTheBodyRuns) {
  for (const ArgCase& c : kRejected) {
    auto reply = call(c.command, json::parse(c.args));
    ASSERT_TRUE(reply.has_value()) << c.command;
    EXPECT_FALSE(reply->ok) << c.command << " " << c.args;
    EXPECT_EQ(reply->value, c.error) << c.args;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM cert_instance"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cert_type WHERE is_preset = 0"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key <> 'encryption_salt'"), 0);
}

TEST_F(Dispatch, OptionalKeysAndUnknownKeysAreAccepted) {
  // Unknown keys are ignored; an absent or null optionsJson reads as null.
  auto reply = call("save_settings", json::parse(R"({"settings":{"theme":"t","language":"l",
      "masterPasswordSet":false,"extra":[1]},"unused":true})"));
  ASSERT_TRUE(reply && reply->ok) << reply->value;
  EXPECT_TRUE(reply->value.is_null());
  // A null argument object counts as an empty one.
  auto settings = call("get_settings", nullptr);
  ASSERT_TRUE(settings && settings->ok);
  EXPECT_EQ(settings->value.dump(), R"({"theme":"t","language":"l","masterPasswordSet":false})");
}

TEST(ErrorEnvelope, MessageIsPrefixFollowedByDetail) {
  const std::pair<AppError, const char*> cases[] = {
      {AppError::storage("FOREIGN KEY constraint failed"),
       "数据库错误: FOREIGN KEY constraint failed"},
      {AppError::encryption("x"), "加密错误: x"},
      {AppError::ocr(""), "OCR错误: "},
      {AppError::export_("y"), "PDF导出错误: y"},
      {AppError::auth("z"), "授权错误: z"},
      {AppError::not_found("证件类型不存在"), "未找到: 证件类型不存在"},
  };
  for (const auto& [err, text] : cases) EXPECT_EQ(err.message(), text);
}

}  // namespace
