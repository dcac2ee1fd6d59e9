// The command surface: names, argument extraction rules and the error envelope.
#include "app/dispatch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>

#include "app/rejection.hpp"
#include "app/request.hpp"
#include "app/startup.hpp"
#include "db/row.hpp"
#include "models/app_error.hpp"
#include "models/input_limits.hpp"
#include "models/json_read.hpp"
#include "support/pictures.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"

namespace {

using nlohmann::json;
using testing_support::TempDir;

// Gives each test its own data directory and a context built by the real start-up, so rows written
// by one test are never seen by another. Tests go through call() as a client would and use count()
// to look at the tables behind the commands.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recogniser path names a file that the fixture does not create. A failed start-up is a
    // fatal failure here, and GoogleTest then skips the test body, so tests may use ctx_ without
    // checking it.
    auto started = app::start_up({tmp_.path(), tmp_.path(), tmp_ / "no-recogniser", ""});
    ASSERT_TRUE(started.ok()) << started.error().text;
    ctx_ = std::make_unique<app::Context>(std::move(started).value());
    ctx_->paths.pictures = testing_support::picture_decoder();
  }
  // Two levels of failure come back: an empty optional means that the name is not in the table,
  // while a reply with ok == false means that the command was found but refused or failed.
  std::optional<app::Reply> call(const std::string& name, const json& args) {
    return app::dispatch(*ctx_, name, args);
  }
  // Runs a query whose first column is a number, such as SELECT COUNT(*), which yields one row
  // even for an empty table. The step must come before the Row is read. The statement is declared
  // after the guard and so is destroyed first, while the database is still locked.
  int64_t count(const char* sql) {
    auto guard = ctx_->database->lock();
    auto stmt = guard->prepare(sql);
    EXPECT_TRUE(stmt.value().step().value());
    return db::Row(stmt.value()).int32(0);
  }

  // Declared before ctx_ because members are destroyed in reverse order: the context goes first,
  // while the directory its database lives in still exists.
  TempDir tmp_;
  std::unique_ptr<app::Context> ctx_;
};

// Compares position by position, so a command that is added, renamed or moved must be changed here
// too. The order matters elsewhere as well: the test of --describe takes list_certs as the command
// at index 4.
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
                                                  "scan_cert_image",
                                                  "set_cert_image_corners",
                                                  "upright_cert_image",
                                                  "set_cert_image_side",
                                                  "export_cert_copy",
                                                  "list_copy_purposes",
                                                  "delete_cert_image",
                                                  "list_resumes",
                                                  "create_resume",
                                                  "update_resume_block",
                                                  "link_cert_to_resume",
                                                  "unlink_cert_from_resume",
                                                  "sync_cert_to_resume",
                                                  "update_resume",
                                                  "set_resume_block_visible",
                                                  "delete_resume",
                                                  "set_resume_header",
                                                  "suggest_resume_header",
                                                  "set_resume_photo",
                                                  "get_resume_photo",
                                                  "remove_resume_photo",
                                                  "set_resume_style",
                                                  "add_resume_section",
                                                  "rename_resume_section",
                                                  "move_resume_section",
                                                  "delete_resume_section",
                                                  "convert_resume_section_to_entries",
                                                  "add_resume_entry",
                                                  "update_resume_entry",
                                                  "move_resume_entry",
                                                  "delete_resume_entry",
                                                  "list_resume_cert_fields",
                                                  "set_resume_cert_fields",
                                                  "export_resume_pdf",
                                                  "export_resume_as_pdf",
                                                  "preview_resume",
                                                  "export_resume_document",
                                                  "export_resume_json",
                                                  "import_resume_json",
                                                  "open_exported_file",
                                                  "reveal_exported_file",
                                                  "get_local_user",
                                                  "request_code",
                                                  "login",
                                                  "logout",
                                                  "get_settings",
                                                  "save_settings",
                                                  "get_zoom",
                                                  "save_zoom",
                                                  "export_backup",
                                                  "inspect_backup",
                                                  "import_backup",
                                                  "get_app_lock",
                                                  "enable_app_lock",
                                                  "unlock",
                                                  "unlock_with_recovery_key",
                                                  "unlock_with_keyring",
                                                  "lock",
                                                  "change_app_lock_password",
                                                  "disable_app_lock",
                                                  "set_auto_lock",
                                                  "set_app_lock_keyring",
                                                  "erase_local_data",
                                                  "save_recovery_key"};
  EXPECT_EQ(app::command_names(), expected);
}

// Lookup is by exact text: a capital letter, a trailing space or newline and the empty name each
// miss. A miss gives no reply at all, and the text for the caller is built separately by
// not_found_text.
TEST_F(Dispatch, NamesOutsideTheTableAreNotHandled) {
  for (const char* name : {"Login", "login ", "", "LIST_CERTS", "get_settings\n"}) {
    EXPECT_FALSE(call(name, json::object()).has_value()) << name;
  }
  EXPECT_EQ(app::not_found_text("Login"), "command Login not found");
}

// One call and the whole text it must be refused with. `args` is JSON source, parsed by the test,
// so a case can hold wrong types and leave out keys.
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
    {"ocr_recognize", R"({"imageBytes":"iVBORw0K Gg="})",
     "invalid args `imageBytes` for command `ocr_recognize`: invalid value: not base64: invalid "
     "character byte 0x20 at offset 8"},
    {"ocr_recognize", R"({"imageBytes":"iVBO=w0K"})",
     "invalid args `imageBytes` for command `ocr_recognize`: invalid value: not base64: invalid "
     "padding at offset 4"},
    {"ocr_recognize", R"({"imagePath":"/x","imageBytes":[137,80]})",
     "invalid args `imageBytes` for command `ocr_recognize`: invalid type: expected bytes as "
     "base64 text"},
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

// Arguments are read in the command's own order and the first bad one is the answer. With
// {"name":5,"values":7}, create_cert reports the missing `typeId`, although `name` and `values`
// have wrong types too. The sortOrder case 2147483648 is one more than the largest 32-bit signed
// integer, so it is refused by range and not by being fractional or text.
TEST_F(Dispatch, BadArgumentsAreRejectedBeforeTheBodyRuns) {
  for (const ArgCase& c : kRejected) {
    auto reply = call(c.command, json::parse(c.args));
    ASSERT_TRUE(reply.has_value()) << c.command;
    EXPECT_FALSE(reply->ok) << c.command << " " << c.args;
    EXPECT_EQ(reply->value, c.error) << c.args;
    // An empty kind sets a refused argument apart from a command that ran and failed, which names
    // its kind. rejection_text later turns the empty kind into a JSON null.
    EXPECT_EQ(reply->kind, "") << "refused before any command ran";
  }
  // Counted once after all the cases, so a row written by any one of them shows up. The filters
  // leave out the preset types, which a fresh database already has, and the encryption_salt
  // setting.
  EXPECT_EQ(count("SELECT COUNT(*) FROM cert_instance"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cert_type WHERE is_preset = 0"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key <> 'encryption_salt'"), 0);
}

TEST_F(Dispatch, OptionalKeysAndUnknownKeysAreAccepted) {
  // Unknown keys are ignored; an absent or null optionsJson reads as null.
  auto reply = call("save_settings", json::parse(R"({"settings":{"theme":"t","language":"l",
      "masterPasswordSet":false,"extra":[1]},"unused":true})"));
  ASSERT_TRUE(reply && reply->ok) << reply->value;
  // save_settings has nothing to return, and its success reads as null with ok set. The value
  // alone therefore does not tell success from failure.
  EXPECT_TRUE(reply->value.is_null());
  // A null argument object counts as an empty one.
  auto settings = call("get_settings", nullptr);
  ASSERT_TRUE(settings && settings->ok);
  // Comparing the dumped text checks the order of the members as well, which is not alphabetical
  // here. It also shows that `extra` was dropped and not stored with the settings.
  EXPECT_EQ(settings->value.dump(), R"({"theme":"t","language":"l","masterPasswordSet":false})");
}

// Each case breaks one bound and is otherwise well formed, so the refusal can only come from size.
// The bounds cover a plain text, a text inside a list item, the number of items in a list and an
// optional text.
TEST_F(Dispatch, OversizeArgumentsAreRefusedAndNothingIsWritten) {
  // One byte over the bound: 1048577 characters against the 1048576 that the messages quote.
  const std::string big_text(input_limits::kTextBytes + 1, 'x');
  json value = {{"id", ""}, {"fieldId", "f"}, {"valueText", big_text}, {"isEncrypted", false}};
  // A valid field on its own. Repeated kRecordItems + 1 times, 4097 in all, it is the length of
  // the list that gets refused and not an item, so the message carries no item number.
  json field = {{"id", ""},
                {"fieldName", "a"},
                {"fieldType", "text"},
                {"sortOrder", 0},
                {"isEncrypted", false}};
  struct Case {
    const char* command;
    std::string error;
    json args;
  };
  const Case cases[] = {
      {"create_cert",
       "invalid args `name` for command `create_cert`: too large: at most 1048576 bytes",
       {{"typeId", "t"}, {"name", big_text}, {"notes", ""}, {"values", json::array()}}},
      {"create_cert",
       "invalid args `values` for command `create_cert`: item 0: too large for `valueText`: at "
       "most 1048576 bytes",
       {{"typeId", "t"}, {"name", "n"}, {"notes", ""}, {"values", json::array({value})}}},
      {"create_cert_type",
       "invalid args `fields` for command `create_cert_type`: too large: at most 4096 items",
       {{"name", "n"}, {"fields", json(std::vector<json>(input_limits::kRecordItems + 1, field))}}},
      {"list_certs",
       "invalid args `keyword` for command `list_certs`: too large: at most 1048576 bytes",
       {{"keyword", big_text}}},
  };
  for (const Case& c : cases) {
    auto reply = call(c.command, c.args);
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value, c.error);
  }
  // The refused create calls must leave no half-written record behind, so both tables they would
  // fill are checked.
  EXPECT_EQ(count("SELECT COUNT(*) FROM cert_instance"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cert_type WHERE is_preset = 0"), 0);

  // At the bound is still accepted; the résumé's HTML has a larger one of its own.
  auto at_bound = call("list_certs", {{"keyword", std::string(input_limits::kTextBytes, 'x')}});
  ASSERT_TRUE(at_bound && at_bound->ok) << at_bound->value;
  // The same text that was too large for a name passes as htmlContent. No résumé has been created,
  // so success is not expected or checked: the answer only has to be a text that does not speak of
  // size.
  auto html = call("export_resume_pdf", {{"resumeId", "none"}, {"htmlContent", big_text}});
  ASSERT_TRUE(html.has_value());
  EXPECT_EQ(html->value.get<std::string>().find("too large"), std::string::npos) << html->value;
}

// Reads against a bound of 3 bytes, which counts decoded bytes and not characters. "AQID" is 4
// characters but decodes to 1, 2, 3 and fits; "AQIDBA==" decodes to 4 bytes and is refused. The
// empty text is a valid value of no bytes.
TEST(ArgumentBounds, BytesTravelAsBase64WithinTheirBound) {
  const struct {
    const char* text;
    const char* refusal;  // nullptr: read
  } cases[] = {
      {"AQID", nullptr},
      {"", nullptr},
      {"AQIDBA==", "too large: at most 3 bytes"},
      {"AQIDBAUGBwgJ", "too large: at most 3 bytes"},
      {"AQI", "invalid value: not base64: invalid length 3 (not a multiple of 4)"},
      {"AQ-D", "invalid value: not base64: invalid character '-' at offset 2"},
      {"AQ\nD", "invalid value: not base64: invalid character byte 0x0a at offset 2"},
  };
  for (const auto& c : cases) {
    auto read = json_read::read_bytes(json(std::string(c.text)), 3);
    if (!c.refusal) {
      EXPECT_TRUE(read.ok()) << c.text;
      continue;
    }
    ASSERT_FALSE(read.ok()) << c.text;
    // Joined in the form that the dispatcher's messages have after the command name, so these
    // texts can be compared with the ones in kRejected. A character that would not show in print,
    // such as the newline, is reported as a byte value.
    EXPECT_EQ(read.error().what + ": " + read.error().detail, c.refusal) << c.text;
  }
  // Three numbers would fit the bound of 3, so this refusal is about the type alone: a list of
  // byte values is not another way to send bytes.
  auto numbers = json_read::read_bytes(json::array({1, 2, 3}), 3);
  ASSERT_FALSE(numbers.ok());
  EXPECT_EQ(numbers.error().detail, "expected bytes as base64 text");
}

// A request without a picture is held to a few mebibytes; one that carries a picture to the
// picture's base64 text and a mebibyte more. Over the larger bound a request is refused
// unread; over the smaller, once its command is known.
TEST(ArgumentBounds, RequestsAreHeldToTheirCommandsBound) {
  using input_limits::kPictureRequestBytes;
  using input_limits::kRequestBytes;
  // Both bounds are inclusive: a request of exactly kRequestBytes passes and one byte more does
  // not. The smaller bound is 9 MiB (9437184) and the larger 33 MiB (34603008). export_resume_pdf
  // stays under the smaller one, although it carries a whole HTML text.
  const struct {
    const char* command;
    std::size_t size;
    const char* refusal;  // nullptr: within the bound
  } cases[] = {
      {"get_settings", kRequestBytes, nullptr},
      {"get_settings", kRequestBytes + 1, "the request is larger than 9437184 bytes"},
      {"export_resume_pdf", kRequestBytes + 1, "the request is larger than 9437184 bytes"},
      {"add_cert_image", kRequestBytes + 1, nullptr},
      {"ocr_recognize", kPictureRequestBytes, nullptr},
      {"add_cert_image", kPictureRequestBytes + 1, "the request is larger than 34603008 bytes"},
  };
  for (const auto& c : cases) {
    auto over = app::over_request_bound(c.command, c.size);
    // Checks both directions: a case with no refusal must give none, and a case with one must give
    // it. The text is compared only when both are present, so a mismatch is reported here without
    // reading an empty optional.
    EXPECT_EQ(over.has_value(), c.refusal != nullptr) << c.command << " " << c.size;
    if (over && c.refusal) {
      EXPECT_EQ(*over, c.refusal);
    }
  }
  // The bound leaves room for the longest document and for the largest picture with the
  // request around it.
  EXPECT_GT(kRequestBytes, input_limits::kDocumentBytes + 1024);
  // The largest picture allowed, sent through every stage: the size check, the parser and the
  // base64 reader. The length of the encoded text depends only on the number of bytes, so the
  // repeated value does not matter for the bound.
  const std::string picture =
      util::base64::encode(std::vector<uint8_t>(input_limits::kByteArrayBytes, 0xd8));
  const std::string request = R"({"command":"add_cert_image","args":{"instanceId":")" +
                              std::string(36, 'a') + R"(","imageBytes":")" + picture +
                              R"(","ocrText":null}})";
  EXPECT_FALSE(app::over_request_bound("add_cert_image", request.size()));
  auto parsed = app::parse_request(request);
  ASSERT_TRUE(parsed.ok()) << parsed.error().text;
  auto bytes =
      json_read::read_bytes(parsed.value()["args"]["imageBytes"], input_limits::kByteArrayBytes);
  ASSERT_TRUE(bytes.ok());
  // The full size comes back, so the bounds agree with one another: a picture that the reader
  // allows is not stopped earlier by the bound on the request around it.
  EXPECT_EQ(bytes.value().size(), input_limits::kByteArrayBytes);

  // Measured before it is parsed: a text over the larger bound is not even JSON here.
  auto unread = app::parse_request(std::string(kPictureRequestBytes + 1, '['));
  ASSERT_FALSE(unread.ok());
  // The text is neither complete JSON nor within a sensible nesting depth, yet the answer is about
  // its size. That shows that the length is checked before the parser starts.
  EXPECT_EQ(unread.error().text, "the request is larger than 34603008 bytes");
  // Within it, numbers cannot stand in for text: the values are counted while they are read.
  std::string numbers = "[0";
  // Makes 200001 numbers, the leading 0 and 200000 more, in about 400 kB of text. That is far
  // below either size bound, so only the count of values can refuse it.
  for (std::size_t i = 0; i < input_limits::kRequestValues; ++i) numbers += ",0";
  auto counted = app::parse_request(numbers + "]");
  ASSERT_FALSE(counted.ok());
  EXPECT_EQ(counted.error().text, "more than 200000 JSON values");
}

// A command that throws, as a fault deep in a library would: only in this test's table.
CommandResult<Unit> throws_after_locking(db::Database& db, const std::string& what) {
  // Held when the exception leaves the function. Unwinding destroys the guard, and this is what
  // frees the lock for the next command.
  auto guard = db.lock();
  // An int is not a std::exception and has no what(), so this takes the dispatcher through its
  // handling of unknown exceptions.
  if (what == "int") throw 7;
  throw std::runtime_error(what);
}

// The picture helper's child of this process, if one is running.
bool picture_helper_running() {
  // Kept as text because the fields read from /proc are compared as text.
  const std::string parent = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state, ppid;
    // The line starts with process id, name in parentheses, state and parent id. Linux cuts the
    // name to 15 characters, which "zennick-picture" just fills. A name with a space would shift
    // the later fields, but it could not equal this one. Entries that are not processes, or
    // processes that end during the scan, fail to read and are passed over.
    if (stat >> pid >> name >> state >> ppid && name == "(zennick-picture)" && ppid == parent) {
      return true;
    }
  }
  return false;
}

// A picture that is slow to decode (a progressive JPEG with one scan repeated thousands of
// times) holds up only its own call: another call is answered while the helper is still at
// work, and the picture is refused at the helper's time limit with nothing stored.
TEST_F(Dispatch, APictureBeingDecodedHoldsUpNoOtherCall) {
  // Five seconds is long enough to make another call while the helper works, and it bounds how
  // long the test waits for the refusal.
  images::DecoderLimits limits;
  limits.time = std::chrono::seconds(5);
  ctx_->paths.pictures = testing_support::picture_decoder(limits);
  // A fresh database already lists preset types, so the first one can serve for the certificate
  // without creating a type.
  auto types = call("list_cert_types", json::object());
  auto cert = call("create_cert", {{"typeId", types->value[0]["id"].get<std::string>()},
                                   {"name", "护照"},
                                   {"notes", ""},
                                   {"values", json::array()}});
  ASSERT_TRUE(cert && cert->ok);
  const json args = {
      {"instanceId", cert->value["id"].get<std::string>()},
      {"imageBytes", testing_support::as_base64(testing_support::scan_bomb_jpeg(7000, 6000))}};
  // launch::async makes the call run on a thread of its own. The lambda refers to `args` and the
  // fixture, which stay alive long enough: the future from std::async waits in its destructor, so
  // even a failed assertion below returns only after the call has ended.
  auto slow = std::async(std::launch::async, [&] { return call("add_cert_image", args); });
  // Waits until the helper is seen in the process list, so the second call really falls within the
  // decoding. Each round also pauses for 10 ms in wait_for, and the test stops if the picture's
  // call ends before its helper was seen.
  while (!picture_helper_running()) {
    ASSERT_EQ(slow.wait_for(std::chrono::milliseconds(10)), std::future_status::timeout)
        << "the picture was answered before its helper was seen";
  }
  auto other = call("list_certs", json::object());
  ASSERT_TRUE(other && other->ok);
  EXPECT_EQ(other->value.size(), 1u);
  // A wait of zero only asks whether the call has ended. Asked after list_certs has returned, it
  // shows that the list did not simply come after the picture was done.
  EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // Blocks until the helper's time limit ends the decoding. The reply is an ordinary failure of
  // kind "image", whose text says that decoding timed out.
  auto refused = slow.get();
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->kind, "image");
  EXPECT_NE(refused->value.get<std::string>().find("图片解码超时"), std::string::npos)
      << refused->value;
  EXPECT_EQ(count("SELECT COUNT(*) FROM cert_image"), 0);
}

TEST_F(Dispatch, AnExceptionInACommandIsAnsweredAndServingGoesOn) {
  // A table with one command, passed to the dispatch overload that takes a table. The entries
  // after the function supply its parameters in order: the database from the context and the text
  // `what` from the arguments.
  const app::CommandTable table = {
      app::command("throwing", &throws_after_locking, app::database(), app::text("what"))};
  auto thrown = app::dispatch(table, *ctx_, "throwing", {{"what", "uuid generator failed"}});
  ASSERT_TRUE(thrown.has_value());
  EXPECT_FALSE(thrown->ok);
  // The what() of the exception follows the prefix for internal errors, so its cause reaches the
  // caller.
  EXPECT_EQ(thrown->value, "内部错误: uuid generator failed");
  EXPECT_EQ(thrown->kind, "internal");
  auto unknown = app::dispatch(table, *ctx_, "throwing", {{"what", "int"}});
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(unknown->value, "内部错误: unknown exception");
  // The database lock taken before the throw is free again, and the table keeps serving.
  auto next = call("create_cert_type", {{"name", "n"}, {"fields", json::array()}});
  // Creating a type goes through the same database, so a lock left held by either throw would keep
  // this call from completing.
  ASSERT_TRUE(next && next->ok) << next->value;
  // get_settings is a real command but not in this table: lookup goes by the table passed in and
  // does not fall back to the full one.
  EXPECT_FALSE(app::dispatch(table, *ctx_, "get_settings", json::object()).has_value());
}

// The prefix already ends in a colon and a space, so an empty detail leaves both in place, as the
// ocr case shows. locked() takes no detail and brings its own fixed text.
TEST(ErrorEnvelope, MessageIsPrefixFollowedByDetail) {
  const std::pair<AppError, const char*> cases[] = {
      {AppError::storage("FOREIGN KEY constraint failed"),
       "数据库错误: FOREIGN KEY constraint failed"},
      {AppError::encryption("x"), "加密错误: x"},
      {AppError::ocr(""), "OCR错误: "},
      {AppError::export_("y"), "PDF导出错误: y"},
      {AppError::auth("z"), "授权错误: z"},
      {AppError::not_found("证件类型不存在"), "未找到: 证件类型不存在"},
      {AppError::internal("bad_alloc"), "内部错误: bad_alloc"},
      {AppError::locked(), "已锁定: 请先解锁"},
  };
  for (const auto& [err, text] : cases) EXPECT_EQ(err.message(), text);
}

TEST(ErrorEnvelope, AFailedCommandCarriesItsKindToThePage) {
  // The finer kinds read as the family they belong to; only the kind tells them apart.
  const std::tuple<ErrorKind, const char*, const char*> kinds[] = {
      {ErrorKind::Storage, "storage", "数据库错误: "},
      {ErrorKind::Ocr, "ocr", "OCR错误: "},
      {ErrorKind::Auth, "auth", "授权错误: "},
      {ErrorKind::Offline, "offline", "授权错误: "},
      {ErrorKind::Unreachable, "unreachable", "授权错误: "},
      {ErrorKind::Timeout, "timeout", "授权错误: "},
      {ErrorKind::Certificate, "certificate", "授权错误: "},
      {ErrorKind::NotAnImage, "not_an_image", "图片错误: "},
      {ErrorKind::TooLarge, "too_large", "图片错误: "},
      {ErrorKind::Locked, "locked", "已锁定: "},
      {ErrorKind::WrongPassword, "wrong_password", "密码错误: "},
      {ErrorKind::RetryLater, "retry_later", "请稍后再试: "},
      {ErrorKind::Refused, "refused", "无法完成: "},
  };
  // Follows each kind through the three places that must agree: its name, its prefix and the reply
  // built from a failed result. With the detail "d", a Timeout has kind "timeout" and the text of
  // the auth family followed by "d".
  for (const auto& [kind, name, prefix] : kinds) {
    // The names and prefixes are C strings, so they are compared by content; EXPECT_EQ would
    // compare the pointers.
    EXPECT_STREQ(error_kind_name(kind), name);
    EXPECT_STREQ(error_prefix(kind), prefix);
    const app::Reply reply = app::to_reply(CommandResult<Unit>(AppError{kind, "d"}));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.kind, name);
    EXPECT_EQ(reply.value, std::string(prefix) + "d");
  }

  // The text is parsed before it is compared, so neither the order of the members nor the way
  // non-ASCII characters are written matters.
  EXPECT_EQ(json::parse(app::rejection_text("timeout", "授权错误: 超时")),
            json({{"kind", "timeout"}, {"message", "授权错误: 超时"}}));
  // An empty kind becomes null and not an empty string. Unknown commands and refused arguments
  // have no kind, and the page can test for that directly.
  EXPECT_EQ(json::parse(app::rejection_text("", "command x not found")),
            json({{"kind", nullptr}, {"message", "command x not found"}}));
  // A recogniser's stray bytes still give readable JSON.
  EXPECT_EQ(json::parse(app::rejection_text("ocr", "bad \xFF"))["message"], "bad \uFFFD");
}

}  // namespace
