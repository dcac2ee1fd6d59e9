// add_cert_image, get_cert_image and delete_cert_image through zennickctl: argument rules,
// refusals that write nothing, what is at rest, order, cascades and the start-up sweep.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "certs/cert_fixture.hpp"
#include "services/pictures.hpp"
#include "support/files.hpp"
#include "support/pictures.hpp"

namespace {

namespace fs = std::filesystem;
using certs_test::CertSession;
using nlohmann::json;
using testing_support::as_base64;
using testing_support::make_picture;
using testing_support::parse_data_url;

// Each test starts with one certificate of the 身份证 type that has no values, and its id is the
// default target of add(). The helpers see pictures from two sides: add() and fetch() go through
// the commands, image_files() reads the images directory itself, so a test can compare what is
// answered with what lies on disk.
class ImageCommands : public CertSession {
 protected:
  void SetUp() override {
    CertSession::SetUp();
    id_type_ = type_named("身份证");
    cert_id_ = ok("create_cert", {{"typeId", id_type_["id"]},
                                  {"name", "我的身份证"},
                                  {"notes", ""},
                                  {"values", json::array()}})["id"];
  }
  // Sends the picture as base64 text and hands back the stored record as JSON. The ocr argument is
  // sent even when it is null, and an empty cert means the certificate made in SetUp.
  json add(const std::vector<uint8_t>& bytes, const json& ocr = nullptr,
           const std::string& cert = "") {
    return ok("add_cert_image", {{"instanceId", cert.empty() ? cert_id_ : cert},
                                 {"imageBytes", as_base64(bytes)},
                                 {"ocrText", ocr}});
  }
  std::vector<uint8_t> fetch(const std::string& image_id, bool thumbnail) {
    return parse_data_url(ok("get_cert_image", {{"imageId", image_id}, {"thumbnail", thumbnail}}))
        .bytes;
  }
  // Bare file names without the folder, as a set because directory order is unspecified. A missing
  // directory counts as empty, since directory_iterator would throw on it.
  std::set<std::string> image_files() {
    std::set<std::string> out;
    if (!fs::exists(dir_ / "images")) return out;
    for (const auto& e : fs::directory_iterator(dir_ / "images")) out.insert(e.path().filename());
    return out;
  }
  // Ends the running session and starts a new one over the same folder. The closing
  // list_cert_types waits for an answer, so start-up is done when the caller looks at the
  // directory.
  void restart() {
    ctl_->finish();
    ctl_.emplace(dir_.path());
    ok("list_cert_types");
  }

  json id_type_;
  std::string cert_id_;
};

TEST_F(ImageCommands, StoresThePictureAndAThumbnailAndGivesThemBackAsDataUrls) {
  const auto photo = make_picture(1200, 800, "png", 11);
  const json image = add(photo, "公民身份号码 110101199003071234");
  EXPECT_EQ(image["instanceId"], cert_id_);
  EXPECT_EQ(image["sortOrder"], 0);
  EXPECT_EQ(image["ocrText"], "公民身份号码 110101199003071234");
  EXPECT_EQ(image["filePath"], "images/" + image["id"].get<std::string>() + ".img");
  EXPECT_EQ(image["thumbnailPath"], "images/" + image["id"].get<std::string>() + ".thumb");

  const auto original =
      parse_data_url(ok("get_cert_image", {{"imageId", image["id"]}, {"thumbnail", false}}));
  EXPECT_EQ(original.mime, "image/png");
  // Within the limits the picture comes back byte for byte, not encoded again.
  EXPECT_EQ(original.bytes, photo);
  const auto thumb =
      parse_data_url(ok("get_cert_image", {{"imageId", image["id"]}, {"thumbnail", true}}));
  EXPECT_EQ(thumb.mime, "image/jpeg");
  const auto info = testing_support::decode_info(thumb.bytes);
  // The longer side is brought down to 320 and the other follows: 800 × 320 / 1200 = 213.3, which
  // gives 213.
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.height, 213);

  // The other two accepted formats, this time without recognised text: a null sent in must come
  // back as null and not as an empty string.
  for (const char* format : {"jpeg", "webp"}) {
    const auto other = make_picture(500, 400, format, 12);
    const json stored = add(other);
    EXPECT_TRUE(stored["ocrText"].is_null());
    EXPECT_EQ(fetch(stored["id"], false), other) << format;
  }
}

TEST_F(ImageCommands, RefusalsWriteNothing) {
  const auto photo = make_picture(64, 48, "png");
  const std::string deleted = ok(
      "create_cert",
      {{"typeId", id_type_["id"]}, {"name", "x"}, {"notes", ""}, {"values", json::array()}})["id"];
  ok("delete_cert", {{"id", deleted}});
  // The header claims 20000 × 20000, or 400 million pixels, over the pixel data of a 64 × 48
  // picture. The expected answer is about size and not about decoding, so it has to come from the
  // header.
  const auto huge = testing_support::png_declaring(photo, 20000, 20000);

  // Each row breaks one rule and leaves the other arguments valid, so the error text shows which
  // check answered.
  const struct {
    json args;
    std::string error;
  } cases[] = {
      {{{"instanceId", "no-such"}, {"imageBytes", as_base64(photo)}}, "未找到: 证件不存在"},
      {{{"instanceId", deleted}, {"imageBytes", as_base64(photo)}}, "未找到: 证件不存在"},
      {{{"instanceId", cert_id_}, {"imageBytes", as_base64({'h', 'i'})}},
       "图片错误: 不是 PNG、JPEG 或 WebP 图片"},
      {{{"instanceId", cert_id_}, {"imageBytes", ""}}, "图片错误: 不是 PNG、JPEG 或 WebP 图片"},
      {{{"instanceId", cert_id_}, {"imageBytes", as_base64(make_picture(16, 16, "bmp"))}},
       "图片错误: 不是 PNG、JPEG 或 WebP 图片"},
      {{{"instanceId", cert_id_}, {"imageBytes", as_base64({photo.begin(), photo.begin() + 30})}},
       "图片错误: 图片无法解码"},
      {{{"instanceId", cert_id_}, {"imageBytes", as_base64(huge)}}, "图片错误: 图片尺寸过大"},
      {{{"instanceId", cert_id_}},
       "invalid args `imageBytes` for command `add_cert_image`: "
       "missing required key"},
      {{{"instanceId", cert_id_}, {"imageBytes", "iVBORw0KGgo"}},
       "invalid args `imageBytes` for command `add_cert_image`: invalid value: not base64: "
       "invalid length 11 (not a multiple of 4)"},
      {{{"instanceId", cert_id_}, {"imageBytes", {137, 80, 78, 71}}},
       "invalid args `imageBytes` for command `add_cert_image`: invalid type: expected bytes as "
       "base64 text"},
      {{{"instanceId", cert_id_}, {"imageBytes", as_base64(photo)}, {"ocrText", 5}},
       "invalid args `ocrText` for command `add_cert_image`: invalid type: expected a string or "
       "null"},
  };
  for (const auto& c : cases) {
    const std::string e = error("add_cert_image", c.args);
    // rfind with position 0 can match at the start alone, so this is a prefix test: the answer may
    // go on with details after the expected text.
    EXPECT_EQ(e.rfind(c.error, 0), 0u) << e;
  }
  EXPECT_EQ(count("cert_image"), 0);
  EXPECT_TRUE(image_files().empty());

  EXPECT_EQ(error("get_cert_image", {{"imageId", "nope"}, {"thumbnail", true}}),
            "未找到: 图片不存在");
  // Here the id is unknown as well, yet the answer is about the type of thumbnail: arguments are
  // checked before the picture is looked up.
  EXPECT_EQ(error("get_cert_image", {{"imageId", "nope"}, {"thumbnail", "yes"}}),
            "invalid args `thumbnail` for command `get_cert_image`: invalid type: expected a "
            "boolean");
  EXPECT_EQ(error("delete_cert_image", {{"imageId", "nope"}}), "未找到: 图片不存在");
}

// The size limit is checked before anything else; sending 20 MB through the pipe as a JSON array
// would only make the test slow, so the limit is tried on the function the command calls.
TEST_F(ImageCommands, PicturesOverTwentyMegabytesAreRefused) {
  // 20 × 1024 × 1024 + 1 = 20,971,521 bytes, one more than the limit.
  std::vector<uint8_t> over(20u * 1024 * 1024 + 1, 0);
  const auto photo = make_picture(64, 48, "png");
  // A real PNG at the front makes the buffer pass as a picture by its first bytes, so the size is
  // what gets it refused.
  std::copy(photo.begin(), photo.end(), over.begin());
  auto database = db::Database::open(dir_.path());
  ASSERT_TRUE(database);
  const std::vector<uint8_t> key(32, 7);
  services::pictures::NewImage image;
  image.instance_id = cert_id_;
  image.bytes = over;
  auto added = services::pictures::add_with_key(*database.value(), dir_.path(), key, image,
                                                testing_support::picture_decoder());
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message(), "图片错误: 图片超过 20 MB");
  EXPECT_EQ(added.error().kind, ErrorKind::TooLarge);
  EXPECT_EQ(count("cert_image"), 0);
  EXPECT_TRUE(image_files().empty());
}

// The page explains a refusal by its kind: only "not a picture" and "too large" have their own;
// a damaged header or too many pixels stay Image errors with the core's text.
TEST_F(ImageCommands, RefusedPicturesCarryTheirKind) {
  const auto photo = make_picture(64, 48, "png");
  auto database = db::Database::open(dir_.path());
  ASSERT_TRUE(database);
  const std::vector<uint8_t> key(32, 7);
  // The 30-byte cut keeps the PNG signature (8 bytes) but ends inside the header chunk, which
  // takes 25 more and would end at 33. It is therefore recognised as PNG and fails as Image, while
  // text and BMP are not recognised at all.
  const struct {
    std::vector<uint8_t> bytes;
    ErrorKind kind;
  } cases[] = {
      {{'h', 'i'}, ErrorKind::NotAnImage},
      {make_picture(16, 16, "bmp"), ErrorKind::NotAnImage},
      {std::vector<uint8_t>(photo.begin(), photo.begin() + 30), ErrorKind::Image},
      {testing_support::png_declaring(photo, 20000, 20000), ErrorKind::Image},
  };
  for (const auto& c : cases) {
    services::pictures::NewImage image;
    image.instance_id = cert_id_;
    image.bytes = c.bytes;
    auto added = services::pictures::add_with_key(*database.value(), dir_.path(), key, image,
                                                  testing_support::picture_decoder());
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().kind, c.kind) << added.error().message();
  }
  EXPECT_EQ(count("cert_image"), 0);
  EXPECT_TRUE(image_files().empty());
}

// A phone's 108-megapixel photo is kept, as a copy decoded at half size, with its thumbnail.
TEST_F(ImageCommands, PhotosOverThePixelLimitAreKeptScaledDown) {
  const json image = add(testing_support::flat_grey_jpeg(12000, 9000));
  const auto original =
      parse_data_url(ok("get_cert_image", {{"imageId", image["id"]}, {"thumbnail", false}}));
  EXPECT_EQ(original.mime, "image/jpeg");
  const auto kept = testing_support::decode_info(original.bytes);
  // Half of each side: 108 million pixels become 27 million. The thumbnail below keeps the same
  // 4:3 shape, 4500 × 320 / 6000 = 240.
  EXPECT_EQ(kept.width, 6000);
  EXPECT_EQ(kept.height, 4500);
  const auto thumb = testing_support::decode_info(fetch(image["id"], true));
  EXPECT_EQ(thumb.width, 320);
  EXPECT_EQ(thumb.height, 240);
  EXPECT_EQ(count("cert_image"), 1);
}

TEST_F(ImageCommands, NothingOfThePictureOrItsTextIsInClearUnderTheDataFolder) {
  const auto photo = make_picture(700, 500, "png", 21);
  const std::string number = "110101199003071234";
  const json image = add(photo, "姓名 张三\n公民身份号码 " + number);
  // Fetched now because the thumbnail is made by the core: the test has no other way to know the
  // bytes it must look for later.
  const auto thumb = fetch(image["id"], true);
  ok("list_certs");
  ctl_->finish();  // the write-ahead log is folded back and closed
  ctl_.reset();

  const std::vector<uint8_t> number_bytes(number.begin(), number.end());
  // Any 64 bytes from the middle of each file would give it away.
  const std::vector<uint8_t> photo_part(photo.begin() + photo.size() / 2,
                                        photo.begin() + photo.size() / 2 + 64);
  // Needs a thumbnail of at least 127 bytes, or the slice would run past its end; the same holds
  // for the photo above.
  const std::vector<uint8_t> thumb_part(thumb.begin() + thumb.size() / 2,
                                        thumb.begin() + thumb.size() / 2 + 64);
  for (const auto* needle : {&number_bytes, &photo_part, &thumb_part}) {
    EXPECT_FALSE(testing_support::occurs_under(dir_.path().string(), *needle));
  }
  // An unfilled column would also pass the next check, so first make sure that something was
  // stored.
  EXPECT_NE(scalar("SELECT ocr_text FROM cert_image"), "NULL");
  EXPECT_EQ(scalar("SELECT ocr_text FROM cert_image").find(number), std::string::npos);

  ctl_.emplace(dir_.path());
  EXPECT_EQ(listed(cert_id_)["images"][0]["ocrText"], "姓名 张三\n公民身份号码 " + number);
}

// The picture is added under one key, read under another account's, and read again after signing
// out. Under the wrong key it fails to open, but the certificate still lists it, with its text as
// null. Signing out brings the first key back, and both picture and text are readable again.
TEST_F(ImageCommands, PicturesUnderAnotherAccountsKeyReadAsUnavailable) {
  const json image = add(make_picture(100, 80, "jpeg"), "文字");
  sign_in_as("someone-else");
  const std::string e = error("get_cert_image", {{"imageId", image["id"]}, {"thumbnail", true}});
  EXPECT_EQ(e.rfind("加密错误: ", 0), 0u) << e;
  const json cert = listed(cert_id_);
  ASSERT_EQ(cert["images"].size(), 1u);
  EXPECT_TRUE(cert["images"][0]["ocrText"].is_null());
  sign_out();
  EXPECT_EQ(listed(cert_id_)["images"][0]["ocrText"], "文字");
  EXPECT_FALSE(fetch(image["id"], true).empty());
}

TEST_F(ImageCommands, ListsInOrderAndNumbersAfterTheLast) {
  std::vector<std::string> ids;
  for (uint32_t i = 0; i < 3; ++i) ids.push_back(add(make_picture(30, 20, "png", i))["id"]);
  ok("delete_cert_image", {{"imageId", ids[1]}});
  const json fourth = add(make_picture(30, 20, "png", 9));
  // Three pictures take 0, 1 and 2. With 1 deleted, two are left, so numbering by count would give
  // 2 again and clash with the last one; one after the highest gives 3.
  EXPECT_EQ(fourth["sortOrder"], 3);
  std::vector<std::string> listed_ids;
  std::vector<int> orders;
  const json cert = listed(cert_id_);
  for (const auto& i : cert["images"]) {
    listed_ids.push_back(i["id"]);
    orders.push_back(i["sortOrder"]);
  }
  EXPECT_EQ(listed_ids, (std::vector<std::string>{ids[0], ids[2], fourth["id"]}));
  EXPECT_EQ(orders, (std::vector<int>{0, 2, 3}));
}

TEST_F(ImageCommands, DeletingRemovesFilesAndASoftDeletedCertificateKeepsItsPictures) {
  const json a = add(make_picture(40, 30, "png", 1));
  const json b = add(make_picture(40, 30, "png", 2));
  EXPECT_EQ(image_files().size(), 4u);
  ok("delete_cert_image", {{"imageId", a["id"]}});
  EXPECT_EQ(image_files(), (std::set<std::string>{b["id"].get<std::string>() + ".img",
                                                  b["id"].get<std::string>() + ".thumb"}));

  // Deleting the certificate leaves both the row and the files of its picture, and the picture can
  // still be fetched by id.
  ok("delete_cert", {{"id", cert_id_}});
  EXPECT_EQ(count("cert_image"), 1);
  EXPECT_EQ(image_files().size(), 2u);
  EXPECT_FALSE(fetch(b["id"], false).empty());
}

// Three pictures: one on a live certificate of the new type, one on a deleted certificate of that
// type, and one on the fixture's certificate. Deleting the type must take the first two and leave
// the third.
TEST_F(ImageCommands, DeletingATypeRemovesThePicturesOfItsCertificates) {
  json defs = json::array({{{"id", ""},
                            {"fieldName", "编号"},
                            {"fieldType", "text"},
                            {"optionsJson", nullptr},
                            {"sortOrder", 0},
                            {"isEncrypted", false}}});
  const json type = ok("create_cert_type", {{"name", "会员卡"}, {"fields", defs}});
  std::vector<std::string> certs;
  for (const char* name : {"live", "deleted"}) {
    certs.push_back(ok(
        "create_cert",
        {{"typeId", type["id"]}, {"name", name}, {"notes", ""}, {"values", json::array()}})["id"]);
    add(make_picture(40, 30, "jpeg", static_cast<uint32_t>(certs.size())), nullptr, certs.back());
  }
  // The count of 6 below shows that the deleted certificate's files are still there at that point,
  // so it is delete_cert_type that removes them.
  ok("delete_cert", {{"id", certs[1]}});
  const json kept = add(make_picture(40, 30, "png"));  // the identity card's picture stays
  EXPECT_EQ(image_files().size(), 6u);

  ok("delete_cert_type", {{"id", type["id"]}});
  EXPECT_EQ(count("cert_image"), 1);
  EXPECT_EQ(image_files(), (std::set<std::string>{kept["id"].get<std::string>() + ".img",
                                                  kept["id"].get<std::string>() + ".thumb"}));
}

TEST_F(ImageCommands, StartUpRemovesFilesNoRowNames) {
  const json kept = add(make_picture(40, 30, "png"));
  // Neither name belongs to a row: one looks like a finished picture, the other has the dotted
  // temporary form.
  testing_support::spit(dir_ / "images/stray.img", "left from a cut-off add");
  testing_support::spit(dir_ / "images/.x.img.tmp-0a1b2c", "half written");
  restart();
  EXPECT_EQ(image_files(), (std::set<std::string>{kept["id"].get<std::string>() + ".img",
                                                  kept["id"].get<std::string>() + ".thumb"}));
  EXPECT_FALSE(fetch(kept["id"], true).empty());
}

// Both files were sealed in the same session, yet one in place of the other does not open, so the
// contents are tied to the picture they belong to and not just to the key.
TEST_F(ImageCommands, AFileMovedUnderAnotherPicturesNameDoesNotOpen) {
  const json a = add(make_picture(40, 30, "png", 1));
  const json b = add(make_picture(40, 30, "png", 2));
  fs::copy_file(dir_ / a["filePath"].get<std::string>(), dir_ / b["filePath"].get<std::string>(),
                fs::copy_options::overwrite_existing);
  const std::string e = error("get_cert_image", {{"imageId", b["id"]}, {"thumbnail", false}});
  EXPECT_EQ(e.rfind("加密错误: ", 0), 0u) << e;
  // A row pointing outside the folder is refused rather than followed.
  sql("UPDATE cert_image SET file_path = '../zennick.db' WHERE id = '" +
      a["id"].get<std::string>() + "'");
  // The error is about the path and not about decryption, so the path is checked before the file
  // is opened as a picture.
  EXPECT_EQ(error("get_cert_image", {{"imageId", a["id"]}, {"thumbnail", false}})
                .rfind("数据库错误: 图片路径无效", 0),
            0u);
}

}  // namespace
