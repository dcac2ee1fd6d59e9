// The scan and copy commands through zennickctl, as the window calls them: scans kept beside
// each picture, corners and turns redone from the original, sides, and the 复印件 export.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <regex>
#include <set>

#include "app/dispatch.hpp"
#include "app/startup.hpp"
#include "certs/cert_fixture.hpp"
#include "copy_probe.hpp"
#include "document_photo.hpp"
#include "support/pictures.hpp"
#include "support/temp_dir.hpp"
#include "util/ids.hpp"

namespace {

namespace fs = std::filesystem;
using certs_test::CertSession;
using nlohmann::json;
using testing_support::as_base64;
using testing_support::parse_data_url;

// Keeps the order of the corners, which the commands and the comparisons by index depend on.
json corners_json(const ImageCorners& c) {
  json out = json::array();
  for (const ImagePoint& p : c) out.push_back({{"x", p.x}, {"y", p.y}});
  return out;
}

// Every test starts with an identity-card certificate in place, whose id add and copy fill in by
// themselves. The card number is stored as a value and again in each added picture's recognised
// text, so a test can check both that it is kept and that it stays out of a copy.
class ScanCommands : public CertSession {
 protected:
  void SetUp() override {
    CertSession::SetUp();
    fs::create_directories(desktop_);
    // The session opened by the base class is finished before another is started on the same data
    // directory. The new one gets a desktop folder inside the temporary directory, so exports land
    // where the tests can inspect them.
    ctl_->finish();
    ctl_.emplace(dir_.path(), std::vector<std::string>{"--desktop-dir", desktop_.string()});
    type_ = type_named("身份证");
    cert_id_ =
        ok("create_cert",
           {{"typeId", type_["id"]},
            {"name", "我的身份证"},
            {"notes", ""},
            {"values", json::array({value(field_id(type_, "姓名"), "张三", false),
                                    value(field_id(type_, "身份证号"), kNumber, true)})}})["id"];
  }
  json add(const std::vector<uint8_t>& bytes, const json& rotation = nullptr) {
    return ok("add_cert_image", {{"instanceId", cert_id_},
                                 {"imageBytes", as_base64(bytes)},
                                 {"ocrText", std::string("公民身份号码 ") + kNumber},
                                 {"rotation", rotation}});
  }
  // With a null variant this gives the original until a scan exists and the scan from then on;
  // "original" and "scan" ask for one of them by name.
  std::vector<uint8_t> fetch(const std::string& id, const json& variant = nullptr,
                             bool thumbnail = false) {
    return parse_data_url(ok("get_cert_image",
                             {{"imageId", id}, {"thumbnail", thumbnail}, {"variant", variant}}))
        .bytes;
  }
  // Lists thumbnails as well as full pictures, so counts taken from it include both.
  std::set<std::string> image_files() {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_ / "images")) out.insert(e.path().filename());
    return out;
  }
  json copy(const json& args) {
    json a = {
        {"instanceId", cert_id_}, {"purpose", "仅供招商银行开户使用，他用无效"}, {"format", "pdf"}};
    // update replaces whole top-level keys, so a test names only the arguments it wants to differ
    // from a plain PDF copy. The reply is returned unchecked, holding either "ok" or "error",
    // because refusals are tested through here too.
    a.update(args);
    return ctl_->call("export_cert_copy", a);
  }

  static constexpr const char* kNumber = "110101199003071234";
  // dir_ belongs to the base class and is therefore already constructed when this initialiser uses
  // it.
  fs::path desktop_ = dir_ / "desktop";
  json type_;
  std::string cert_id_;
};

// Follows one picture from adding through scanning and two corrections to deletion, checking at
// each stage what is shown and what is stored.
TEST_F(ScanCommands, ScanIsKeptBesideThePictureAndCornersAreRedoneFromTheOriginal) {
  const ImageCorners truth = scan_tests::projected(1.5, 15, -20, 6);
  const auto photo = scan_tests::photograph(truth);
  const json image = add(photo.jpeg);
  const std::string id = image["id"];
  EXPECT_FALSE(image["hasScan"]);
  // Before its scan exists, the picture shows the original.
  EXPECT_EQ(fetch(id), photo.jpeg);

  const json scanned = ok("scan_cert_image", {{"imageId", id}});
  EXPECT_TRUE(scanned["hasScan"]);
  EXPECT_EQ(scanned["ocrText"], std::string("公民身份号码 ") + kNumber);
  // Compared index by index, so the order of the corners is checked along with their place. The
  // tolerance of 0.01 is 16 pixels across the 1600-pixel frame.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(scanned["corners"][i]["x"].get<double>(), truth[i].x, 0.01);
    EXPECT_NEAR(scanned["corners"][i]["y"].get<double>(), truth[i].y, 0.01);
  }
  const cv::Mat scan = scan_tests::decode(fetch(id));
  EXPECT_GT(scan.cols, scan.rows);
  // The document's dark block covers 6 to 28 % of its width and roughly 10 to 32 % of its height,
  // so this region lies inside it only if the scan is the right way up. The block averages about
  // 47, the pale card about 239.
  EXPECT_LT(scan_tests::brightness(scan, 0.08, 0.12, 0.24, 0.28), 100);
  EXPECT_EQ(fetch(id, "original"), photo.jpeg);
  // The scan is wider than tall, so its width is the side that the thumbnail limit applies to.
  EXPECT_EQ(scan_tests::decode(fetch(id, "scan", true)).cols, images::kThumbnailSide);
  // Asking again changes nothing.
  EXPECT_EQ(ok("scan_cert_image", {{"imageId", id}})["corners"], scanned["corners"]);

  // The whole frame, then the true corners turned: each from the original.
  const ImageCorners frame{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  // Corners at the frame's edges select the entire photo, so the result must have the photo's own
  // size, 1600 × 1200.
  ok("set_cert_image_corners",
     {{"imageId", id}, {"corners", corners_json(frame)}, {"rotation", 0}});
  cv::Mat whole = scan_tests::decode(fetch(id));
  EXPECT_EQ(whole.cols, photo.size.width);
  EXPECT_EQ(whole.rows, photo.size.height);
  // Sends back the corners found first. Had this worked from the whole-frame scan just made, the
  // size could not match the first scan's with width and height exchanged.
  const json turned = ok("set_cert_image_corners",
                         {{"imageId", id}, {"corners", scanned["corners"]}, {"rotation", 90}});
  EXPECT_EQ(turned["rotation"], 90);
  const cv::Mat upright = scan_tests::decode(fetch(id));
  EXPECT_EQ(upright.cols, scan.rows);
  EXPECT_EQ(upright.rows, scan.cols);
  // A listing carries the corners, the turn and the side.
  const json listed_image = listed(cert_id_)["images"][0];
  EXPECT_EQ(listed_image["rotation"], 90);
  EXPECT_EQ(listed_image["corners"], turned["corners"]);

  // One scan and its thumbnail beside the picture and its thumbnail; none left once deleted.
  EXPECT_EQ(image_files().size(), 4u);
  // Deleting the picture has to remove its scan and both thumbnails as well; the directory is
  // compared with empty to catch a leftover of any kind.
  ok("delete_cert_image", {{"imageId", id}});
  EXPECT_TRUE(image_files().empty());
}

// Recognition found the card's text standing sideways: the first scan is turned by that much,
// between the corners found; a correction afterwards replaces the turn.
TEST_F(ScanCommands, FirstScanTakesTheTurnRecognitionFound) {
  const ImageCorners truth = scan_tests::projected(1.5, 15, -20, 6);
  const auto photo = scan_tests::photograph(truth);
  // The turn is given when the picture is added and is already on its row before a scan exists.
  const json image = add(photo.jpeg, 270);
  EXPECT_EQ(image["rotation"], 270);
  const json scanned = ok("scan_cert_image", {{"imageId", image["id"]}});
  EXPECT_EQ(scanned["rotation"], 270);
  // The corners still refer to the photo as taken; the turn applies to the result and does not
  // move them.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(scanned["corners"][i]["x"].get<double>(), truth[i].x, 0.01);
  }
  const cv::Mat turned = scan_tests::decode(fetch(image["id"]));
  EXPECT_LT(turned.cols, turned.rows);  // the landscape card stands
  EXPECT_EQ(
      ok("set_cert_image_corners",
         {{"imageId", image["id"]}, {"corners", scanned["corners"]}, {"rotation", 0}})["rotation"],
      0);

  // The turn is checked on adding as well as on correcting: 45 is no quarter turn.
  EXPECT_NE(
      error("add_cert_image",
            {{"instanceId", cert_id_}, {"imageBytes", as_base64(photo.jpeg)}, {"rotation", 45}})
          .find("旋转角度无效"),
      std::string::npos);
}

TEST_F(ScanCommands, RefusesBadCornersTurnsAndSides) {
  const std::string id = add(testing_support::make_picture(400, 300, "png", 2))["id"];
  // The first edge runs from (0.2, 0.2) to (0.8, 0.8) and the third from (0.8, 0.2) to (0.2, 0.8),
  // so they cross at (0.5, 0.5) and enclose no proper quadrilateral.
  const ImageCorners crossed{{{0.2, 0.2}, {0.8, 0.8}, {0.8, 0.2}, {0.2, 0.8}}};
  // kind is a fragment the error must contain, which separates the stages of refusal. The single
  // corner with y = 1.5 fails as an argument, the crossed corners and the 45 degree turn are
  // refused as picture errors, and the last row is well formed but names an unknown picture.
  const struct {
    json args;
    std::string kind;
  } refused[] = {
      {{{"imageId", id}, {"corners", corners_json(crossed)}, {"rotation", 0}}, "图片"},
      {{{"imageId", id},
        {"corners", corners_json({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}})},
        {"rotation", 45}},
       "图片"},
      {{{"imageId", id}, {"corners", json::array({{{"x", 0.1}, {"y", 1.5}}})}, {"rotation", 0}},
       "invalid args"},
      {{{"imageId", "missing"},
        {"corners", corners_json({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}})},
        {"rotation", 0}},
       "不存在"},
  };
  for (const auto& r : refused) {
    EXPECT_NE(error("set_cert_image_corners", r.args).find(r.kind), std::string::npos) << r.args;
  }
  // Accepted sides must come back exactly as they were sent.
  for (const char* side : {"front", "back", "page:2", ""}) {
    EXPECT_EQ(ok("set_cert_image_side", {{"imageId", id}, {"side", side}})["side"], side);
  }
  // Covers an unknown word, page number zero, no number, a number that is too large, and
  // characters trailing a valid number.
  for (const char* side : {"left", "page:0", "page:", "page:100", "page:1x"}) {
    EXPECT_FALSE(
        ctl_->call("set_cert_image_side", {{"imageId", id}, {"side", side}}).contains("ok"))
        << side;
  }
}

// Checks the finished PDF from the outside: file name and permissions, page and card sizes,
// searchable text, and the embedded pictures.
TEST_F(ScanCommands, CopyOfFrontAndBackIsOneA4PageAtTrueSizeWithTheWatermarkAndNoValues) {
  // Dark, noisy pictures with no document in them: the scan is the whole picture.
  const std::string front = add(testing_support::make_picture(1000, 631, "jpeg", 5))["id"];
  // Left without a side and added between the two that get one, so a copy that took every picture,
  // or simply the first two, would fail the comparisons below.
  const std::string other = add(testing_support::make_picture(800, 600, "jpeg", 6))["id"];
  const std::string back = add(testing_support::make_picture(1000, 631, "jpeg", 7))["id"];
  ok("set_cert_image_side", {{"imageId", front}, {"side", "front"}});
  ok("set_cert_image_side", {{"imageId", back}, {"side", "back"}});

  // No imageIds are passed, so the command itself has to choose the pictures by their sides.
  const json reply = copy(json::object());
  ASSERT_TRUE(reply.contains("ok")) << reply;
  const fs::path path = reply["ok"].get<std::string>();
  EXPECT_EQ(path.parent_path(), desktop_);
  EXPECT_EQ(path.filename().string(),
            "张三_身份证_复印件_" + util::local_time_text("%Y%m%d") + ".pdf");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner may read or write the copy; the mask strips the file-type bits from st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto size = copy_probe::page_size(path);
  ASSERT_TRUE(size);
  EXPECT_NEAR(size->first, 595.28, 0.1);
  EXPECT_NEAR(size->second, 841.89, 0.1);
  const auto boxes = copy_probe::dark_boxes(path, 1, dir_.path());
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& b : boxes) {
    EXPECT_NEAR(b.width_mm, 85.6, 0.5);
    EXPECT_NEAR(b.height_mm, 54.0, 0.5);
  }
  const std::string text = copy_probe::text(path);
  EXPECT_NE(text.find("仅供招商银行开户使用，他用无效"), std::string::npos) << text;
  // The watermark carries the date with dashes, while the file name has it without.
  EXPECT_NE(text.find(util::local_time_text("%Y-%m-%d")), std::string::npos);
  // Neither the number nor the holder's name may appear as text on the page, although the name is
  // part of the file name.
  EXPECT_EQ(text.find(kNumber), std::string::npos);
  EXPECT_EQ(text.find("张三"), std::string::npos);
  // Only the front and back, each its scan's bytes as stored.
  const fs::path work = dir_ / "probe";
  // A separate directory keeps the extracted pictures apart from the test's other files.
  fs::create_directories(work);
  const auto jpegs = copy_probe::embedded_jpegs(path, work);
  ASSERT_EQ(jpegs.size(), 2u);
  // Byte equality shows that the scans were embedded without being encoded again, and comparing by
  // position shows that the front comes first.
  EXPECT_EQ(jpegs[0], fetch(front));
  EXPECT_EQ(jpegs[1], fetch(back));
  (void)other;

  // The purpose used for the copy has been remembered, without the date that the watermark adds to
  // it.
  EXPECT_EQ(ok("list_copy_purposes"), json::array({"仅供招商银行开户使用，他用无效"}));
}

TEST_F(ScanCommands, CopyFollowsTheExportRulesAndBurnsCoveredBoxesIn) {
  const std::string front = add(testing_support::make_picture(1000, 631, "jpeg", 5))["id"];
  const std::string date = util::local_time_text("%Y%m%d");
  // A link planted where the file would go is never written through.
  const fs::path planted = desktop_ / ("张三_身份证_复印件_" + date + ".pdf");
  const fs::path target = dir_ / "target.txt";
  std::ofstream(target) << "untouched";
  // The link points at an existing file, so a writer that followed it would overwrite "untouched".
  fs::create_symlink(target, planted);

  // The covered box is given in fractions of the picture: the left half over its full height.
  const json reply =
      copy({{"imageIds", {front}},
            {"redactions",
             {{{"imageId", front}, {"x", 0.0}, {"y", 0.0}, {"width", 0.5}, {"height", 1.0}}}}});
  ASSERT_TRUE(reply.contains("ok")) << reply;
  // The link already occupies the plain name, so the copy takes the next one, with _2.
  EXPECT_EQ(fs::path(reply["ok"].get<std::string>()).filename().string(),
            "张三_身份证_复印件_" + date + "_2.pdf");
  EXPECT_EQ(std::ifstream(target).rdbuf()
                ? std::string(std::istreambuf_iterator<char>(std::ifstream(target).rdbuf()), {})
                : "",
            "untouched");

  const fs::path work = dir_ / "probe";
  fs::create_directories(work);
  const auto jpegs = copy_probe::embedded_jpegs(reply["ok"].get<std::string>(), work);
  ASSERT_EQ(jpegs.size(), 1u);
  const cv::Mat covered = scan_tests::decode(jpegs[0]);
  // The box ends at 0.5; stopping at 0.48 and starting again at 0.52 leaves out the strip where
  // JPEG compression blurs the edge. That compression is also why the limit is 3 and not 0.
  EXPECT_LT(scan_tests::brightness(covered, 0.0, 0.0, 0.48, 1.0), 3);
  EXPECT_GT(scan_tests::brightness(covered, 0.52, 0.0, 1.0, 1.0), 60);
  // The stored scan is not changed by the covering.
  EXPECT_GT(scan_tests::brightness(scan_tests::decode(fetch(front)), 0.0, 0.0, 0.48, 1.0), 60);

  // Each row overrides the defaults in one respect. The redaction reaches 0.8 + 0.5 = 1.3, past
  // the right edge. Sizes of 260 × 100 and 180 × 180 mm would both fit on an A4 sheet yet are
  // refused, so the accepted range is narrower than the paper.
  const struct {
    json args;
    std::string part;
  } refused[] = {
      {{{"format", "docx"}}, "格式"},
      {{{"imageIds", {"no-such-image"}}}, "不存在"},
      {{{"instanceId", "no-such-cert"}}, "不存在"},
      {{{"purpose", std::string(61 * 3, 'x')}}, "用途"},
      {{{"redactions",
         {{{"imageId", front}, {"x", 0.8}, {"y", 0.0}, {"width", 0.5}, {"height", 1.0}}}}},
       "invalid args"},
      {{{"size", {{"preset", "letter"}}}}, "invalid args"},
      {{{"size", {{"preset", "card"}, {"widthMm", 90}, {"heightMm", 60}}}}, "invalid args"},
      {{{"size", {{"preset", "custom"}, {"widthMm", 100}}}}, "invalid args"},
      {{{"size", {{"preset", "custom"}, {"widthMm", 5}, {"heightMm", 60}}}}, "invalid args"},
      {{{"size", {{"preset", "custom"}, {"widthMm", 260}, {"heightMm", 100}}}}, "invalid args"},
      {{{"size", {{"preset", "custom"}, {"widthMm", 180}, {"heightMm", 180}}}}, "invalid args"},
  };
  for (const auto& r : refused) {
    const json got = copy(r.args);
    ASSERT_TRUE(got.contains("error")) << r.args;
    EXPECT_NE(got["error"].get<std::string>().find(r.part), std::string::npos) << got;
  }
}

// Without a size, a type that is not a card is as large as the page allows; with one, the
// document prints at that size whatever its type.
TEST_F(ScanCommands, CopyOfOtherTypesIsFittedOrAtTheChosenSize) {
  const json passport_type = type_named("护照");
  const std::string passport = ok("create_cert", {{"typeId", passport_type["id"]},
                                                  {"name", "我的护照"},
                                                  {"notes", ""},
                                                  {"values", json::array()}})["id"];
  // Recognised text and rotation are left out here, so both are optional when adding.
  ok("add_cert_image",
     {{"instanceId", passport},
      {"imageBytes", as_base64(testing_support::make_picture(1250, 880, "jpeg", 8))}});
  // Without a size the picture is 170 mm wide and keeps its shape: 170 × 880 / 1250 is about 119.7
  // mm high. The card preset prints 85.6 × 54 although the pixels have a ratio of 1.42 and not
  // 1.59, so a chosen size also decides the proportions.
  const struct {
    json size;
    double width_mm, height_mm;
  } cases[] = {
      {nullptr, 170, 170 * 880.0 / 1250},
      {{{"preset", "passport"}}, 125, 88},
      {{{"preset", "card"}}, 85.6, 54},
      {{{"preset", "custom"}, {"widthMm", 110}, {"heightMm", 80}}, 110, 80},
  };
  for (const auto& c : cases) {
    // The passport's id replaces the fixture's certificate, and the first case passes an explicit
    // null as its size.
    const json reply = copy({{"instanceId", passport}, {"size", c.size}});
    ASSERT_TRUE(reply.contains("ok")) << c.size << reply;
    const fs::path work = dir_ / "probe";
    fs::create_directories(work);
    // Every case renders to the same page.pgm, each replacing the one before.
    const auto boxes = copy_probe::dark_boxes(reply["ok"].get<std::string>(), 1, work);
    ASSERT_EQ(boxes.size(), 1u) << c.size;
    EXPECT_NEAR(boxes[0].width_mm, c.width_mm, 0.5) << c.size;
    EXPECT_NEAR(boxes[0].height_mm, c.height_mm, 0.5) << c.size;
  }
}

TEST_F(ScanCommands, CopyAsPicturesIsOnePngPerSideWithTheWatermarkLaidOver) {
  const std::string front = add(testing_support::make_picture(1000, 631, "jpeg", 5))["id"];
  const std::string back = add(testing_support::make_picture(1000, 631, "jpeg", 7))["id"];
  ok("set_cert_image_side", {{"imageId", front}, {"side", "front"}});
  ok("set_cert_image_side", {{"imageId", back}, {"side", "back"}});

  const json reply = copy({{"format", "png"}});
  ASSERT_TRUE(reply.contains("ok")) << reply;
  const std::string date = util::local_time_text("%Y%m%d");
  // Two files are written but the reply names only the front's; the loop below finds both by
  // building their names.
  EXPECT_EQ(fs::path(reply["ok"].get<std::string>()).filename().string(),
            "张三_身份证_复印件_" + date + "_正面.png");
  for (const auto& [name, id] : {std::pair{"_正面.png", front}, {"_反面.png", back}}) {
    const fs::path file = desktop_ / ("张三_身份证_复印件_" + date + name);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(testing_support::decode_info(bytes).format, "png");
    const cv::Mat marked = scan_tests::decode(bytes);
    const cv::Mat scan = scan_tests::decode(fetch(id));
    // The watermark is laid over at the scan's own resolution, which also allows the comparison
    // pixel by pixel below.
    ASSERT_EQ(marked.size(), scan.size());
    // The watermark's red covers part of every region of the picture, and leaves the rest.
    // Redder than the scan by far more than the scan's own JPEG error, in every quarter.
    auto redness = [](const cv::Mat& bgr) {
      cv::Mat ch[3], r;
      cv::split(bgr, ch);
      // Channels are in blue, green, red order, so this is red minus green. The signed 16-bit
      // result keeps negative differences, which 8 bits would cut off at zero.
      cv::subtract(ch[2], ch[1], r, cv::noArray(), CV_16S);
      return r;
    };
    // Subtracting the scan's own redness leaves what the watermark added, whatever colours the
    // picture has.
    const cv::Mat redder = redness(marked) - redness(scan);
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {0.5, 0.0}, {0.0, 0.5}, {0.5, 0.5}}) {
      const cv::Mat part =
          redder(cv::Rect(static_cast<int>(x * scan.cols), static_cast<int>(y * scan.rows),
                          scan.cols / 2, scan.rows / 2));
      // In a quarter of 500 × 315 pixels the lower bound of 3 % means more than 4725 marked
      // pixels; the upper bound makes sure at least half the quarter is left as it was.
      const double changed = cv::countNonZero(part > 35) / static_cast<double>(part.total());
      EXPECT_GT(changed, 0.03) << x << "," << y;
      EXPECT_LT(changed, 0.5) << x << "," << y;
    }
  }
}

}  // namespace

// Without a recogniser to ask, or with one that fails, a picture added without recognition keeps
// the scan it has: asking for its upright turn answers the row unchanged.
TEST(UprightScan, NothingChangesWhenTheRecogniserIsMissingOrFails) {
  testing_support::TempDir dir;
  // One path does not exist and the other program starts but exits with failure, so both ways of
  // getting no answer are covered.
  const struct {
    const char* name;
    fs::path recogniser;
  } table[] = {{"missing", dir / "no-recogniser"}, {"failing", "/bin/false"}};
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    // Each case has its own data and desktop folders, so the second does not see the first one's
    // certificate.
    auto started =
        app::start_up({dir / c.name / "data", dir / c.name / "Desktop", c.recogniser, ""});
    ASSERT_TRUE(started.ok()) << started.error().text;
    app::Context ctx = std::move(started).value();
    // Decoding and scanning use the tests' working helpers, so recognition is the only step that
    // cannot succeed.
    ctx.paths.pictures = testing_support::picture_decoder();
    ctx.paths.scans = testing_support::scanner();
    // Checks for an absent reply before reading it. A failure is recorded and a null value
    // returned, so the test does not stop here; dumping and parsing turns the reply's value into
    // the test's own JSON type.
    auto ok = [&](const std::string& command, const json& args) {
      auto reply = app::dispatch(ctx, command, args);
      EXPECT_TRUE(reply && reply->ok) << command << ": " << (reply ? reply->value.dump() : "?");
      return reply && reply->ok ? json::parse(reply->value.dump()) : json();
    };
    const json type = ok("list_cert_types", json::object())[0];
    const json cert =
        ok("create_cert",
           {{"typeId", type["id"]}, {"name", "证件"}, {"notes", ""}, {"values", json::array()}});
    // A card lying on its side.
    const auto photo = scan_tests::photograph(scan_tests::projected(1.5, 10, -10, 90));
    // No rotation is given, so the sideways card is scanned lying as it was photographed and there
    // is a turn that recognition could have corrected.
    const json image =
        ok("add_cert_image", {{"instanceId", cert["id"]}, {"imageBytes", as_base64(photo.jpeg)}});
    const json scanned = ok("scan_cert_image", {{"imageId", image["id"]}});
    const json scan = ok("get_cert_image", {{"imageId", image["id"]}, {"thumbnail", false}});
    // The command must succeed and return the whole row as scanning left it, corners and rotation
    // included.
    EXPECT_EQ(ok("upright_cert_image", {{"imageId", image["id"]}}), scanned);
    // The row could match while the file had been rewritten, so the picture itself is compared as
    // well.
    EXPECT_EQ(ok("get_cert_image", {{"imageId", image["id"]}, {"thumbnail", false}}), scan);
  }
}
