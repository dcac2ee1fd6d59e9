// The real recogniser (zennick-ocr) behind ocr_recognize and ocr_match_fields, driven through
// zennickctl: documents rendered at test time with known values, damaged and hostile input,
// and paths no shell could pass safely.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "commands/ocr_cmds.hpp"
#include "image_input.hpp"
#include "ocr/recogniser.hpp"
#include "support/ctl_session.hpp"
#include "support/files.hpp"
#include "support/pictures.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::build_dir;
using testing_support::CtlSession;
using testing_support::slurp;
using testing_support::spit;
using testing_support::TempDir;

fs::path recogniser() {
  return build_dir() / "zennick-ocr";
}

// Bytes as the command takes them: base64 text.
json byte_array(const std::string& bytes) {
  return util::base64::encode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// A PNG spelled out byte by byte (uncompressed deflate blocks): `height` rows of `width`
// white RGB pixels, or only the header when `with_pixels` is false.
uint32_t crc32_of(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string be32(uint32_t v) {
  return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

std::string chunk(const std::string& type, const std::string& data) {
  return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32_of(type + data));
}

std::string white_png(uint32_t width, uint32_t height, bool with_pixels = true) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += chunk("IHDR", be32(width) + be32(height) + std::string("\x08\x02\0\0\0", 5));
  if (with_pixels) {
    std::string raw;
    for (uint32_t y = 0; y < height; ++y) raw += '\0' + std::string(width * 3, '\xFF');
    std::string z("\x78\x01", 2);
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
      a = (a + c) % 65521;
      b = (b + a) % 65521;
    }
    for (size_t off = 0; off < raw.size() || off == 0; off += 65535) {
      const size_t n = std::min<size_t>(65535, raw.size() - off);
      const bool last = off + n >= raw.size();
      z += char(last ? 1 : 0);
      z += char(n & 0xFF);
      z += char(n >> 8);
      z += char(~n & 0xFF);
      z += char((~n >> 8) & 0xFF);
      z += raw.substr(off, n);
      if (last) break;
    }
    z += be32((b << 16) | a);
    png += chunk("IDAT", z);
  }
  png += chunk("IEND", "");
  return png;
}

// A GIF of one tiny frame whose screen claims `screen_w` x `screen_h` pixels, and whose frame
// claims `frame_w` x `frame_h`: decoders size their buffers from these before any pixel.
std::string claiming_gif(uint16_t screen_w, uint16_t screen_h, uint16_t frame_w, uint16_t frame_h) {
  auto le16 = [](uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
  std::string gif = "GIF89a" + le16(screen_w) + le16(screen_h) + std::string("\x80\0\0", 3);
  gif += std::string(6, '\0');  // two-entry global colour table
  gif += ',' + le16(0) + le16(0) + le16(frame_w) + le16(frame_h) + std::string(1, '\0');
  gif += std::string("\x02\x02\x44\x01\0", 5);  // LZW code size, one sub-block, end
  return gif + ';';
}

struct Doc {
  fs::path file;
  std::string type;
  std::vector<std::pair<std::string, std::string>> fields;
};

// Renders a small, fixed set of documents once for the whole suite.
class Documents : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const fs::path gen = build_dir() / "zennick-ocr-docgen";
    ASSERT_TRUE(fs::exists(gen)) << "zennick-ocr-docgen not built";
    // The generator is a test tool; under LeakSanitizer fontconfig's own caches would fail it.
    const std::string cmd = "ASAN_OPTIONS=detect_leaks=0 '" + gen.string() + "' --out '" +
                            dir_->path().string() + "' --count 10 --seed 2026";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    docs_ = new std::vector<Doc>(read_manifest(dir_->path()));
    ASSERT_EQ(docs_->size(), 10u);
    // A few phone photos: perspective, uneven light, glare, blur, some turned.
    const std::string photos = "ASAN_OPTIONS=detect_leaks=0 '" + gen.string() + "' --out '" +
                               (dir_->path() / "photos").string() +
                               "' --count 3 --seed 2027 --kind photo";
    ASSERT_EQ(std::system(photos.c_str()), 0);
    photos_ = new std::vector<Doc>(read_manifest(dir_->path() / "photos"));
    ASSERT_EQ(photos_->size(), 3u);
  }
  static std::vector<Doc> read_manifest(const fs::path& dir) {
    std::vector<Doc> docs;
    std::ifstream manifest(dir / "manifest.jsonl");
    for (std::string line; std::getline(manifest, line);) {
      const json j = json::parse(line);
      Doc d{dir / j["file"].get<std::string>(), j["type"], {}};
      for (const auto& f : j["fields"]) d.fields.emplace_back(f[0], f[1]);
      docs.push_back(std::move(d));
    }
    return docs;
  }

  static void TearDownTestSuite() {
    delete photos_;
    delete docs_;
    delete dir_;
  }

  static const std::vector<Doc>& docs() { return *docs_; }
  static const std::vector<Doc>& photos() { return *photos_; }

  TempDir data;
  TempDir tmp;  // TMPDIR of zennickctl: must be empty again after every call

  std::unique_ptr<CtlSession> session() {
    setenv("TMPDIR", tmp.path().c_str(), 1);
    auto s = std::make_unique<CtlSession>(data.path());
    unsetenv("TMPDIR");
    return s;
  }

  bool tmp_is_empty() const { return fs::is_empty(tmp.path()); }

 private:
  static TempDir* dir_;
  static std::vector<Doc>* docs_;
  static std::vector<Doc>* photos_;
};

TempDir* Documents::dir_ = nullptr;
std::vector<Doc>* Documents::docs_ = nullptr;
std::vector<Doc>* Documents::photos_ = nullptr;

void expect_well_formed(const json& result) {
  ASSERT_TRUE(result.is_object());
  std::string joined;
  double sum = 0;
  for (const json& b : result["blocks"]) {
    const std::string text = b["text"];
    EXPECT_EQ(text.find_first_of("\t\n"), std::string::npos);
    const double c = b["confidence"];
    EXPECT_GE(c, 0.0);
    EXPECT_LE(c, 1.0);
    for (const char* k : {"x", "y", "width", "height"}) {
      EXPECT_GE(b[k].get<int>(), 0) << k;
      EXPECT_LE(b[k].get<int>(), 1000) << k;
    }
    EXPECT_LE(b["x"].get<int>() + b["width"].get<int>(), 1000);
    EXPECT_LE(b["y"].get<int>() + b["height"].get<int>(), 1000);
    if (!joined.empty()) joined += '\n';
    joined += text;
    sum += c;
  }
  EXPECT_EQ(result["text"], joined);
  if (!result["blocks"].empty()) {
    EXPECT_NEAR(result["confidence"].get<double>(), sum / double(result["blocks"].size()), 1e-9);
  }
}

// Recognises each document through zennickctl and matches its fields; returns the count of
// fields whose first proposed value is exactly the printed one, and lists the others.
// `thickest`: the greatest thickness (the smaller side) of a line box seen, in thousandths.
int correct_fields(CtlSession& s, const std::vector<Doc>& docs, int& total, std::string& misses,
                   int& thickest) {
  std::map<std::string, std::string> type_ids;
  for (const json& t : s.ok("list_cert_types")) type_ids[t["name"]] = t["id"];
  int correct = 0;
  for (const Doc& d : docs) {
    const json ocr = s.ok("ocr_recognize", {{"imagePath", d.file.string()}});
    expect_well_formed(ocr);
    for (const json& b : ocr["blocks"]) {
      thickest = std::max(thickest, std::min(b["width"].get<int>(), b["height"].get<int>()));
    }
    EXPECT_TRUE(type_ids.count(d.type)) << d.type;
    const json matched =
        s.ok("ocr_match_fields", {{"ocrText", ocr["text"]}, {"typeId", type_ids[d.type]}});
    std::map<std::string, std::string> first;  // the first value proposed for each field
    for (const json& m : matched["matches"]) {
      first.emplace(m["fieldName"].get<std::string>(), m["matchedText"].get<std::string>());
      EXPECT_DOUBLE_EQ(m["confidence"].get<double>(), 0.8);
    }
    for (const auto& [field, value] : d.fields) {
      ++total;
      if (first.count(field) && first[field] == value) {
        ++correct;
      } else {
        misses += d.file.filename().string() + " " + field + ": want " + value + ", got " +
                  (first.count(field) ? first[field] : "(none)") + "\n";
      }
    }
  }
  return correct;
}

TEST_F(Documents, RecognisedDocumentsFillTheirTypesFields) {
  auto s = session();
  int total = 0, thickest = 0;
  std::string misses;
  const int correct = correct_fields(*s, docs(), total, misses, thickest);
  // Exact values for nearly every field; the benchmark measures this on a larger set.
  EXPECT_GE(correct, total * 85 / 100) << correct << "/" << total << " fields\n" << misses;
}

TEST_F(Documents, PhotographedDocumentsFillTheirTypesFields) {
  auto s = session();
  int total = 0, thickest = 0;
  std::string misses;
  const int correct = correct_fields(*s, photos(), total, misses, thickest);
  EXPECT_GE(correct, total * 80 / 100) << correct << "/" << total << " fields\n" << misses;
  // Each box holds one line of the card (tilted by a few degrees at most), never a block of them.
  EXPECT_LT(thickest, 250);
}

// The prepared graphs mark convolution pairs that pass their tensor on in oneDNN's blocked
// layout; read with OpenCV's own convolutions, which pass nothing, a photo must give the same
// lines and boxes (confidences to float rounding).
TEST_F(Documents, BlockedHandOversInTheShippedGraphsChangeNoReading) {
  const fs::path image = photos()[0].file;
  struct Run {
    std::vector<std::vector<std::string>> lines;  // columns of each output line
    long long hand_overs = -1;
  };
  const auto run = [&](const std::string& settings) {
    const fs::path out = data.path() / "out.txt", err = data.path() / "err.txt";
    const std::string cmd = "'" + recogniser().string() + "' --set timing=1 " + settings + " -- '" +
                            image.string() + "' >'" + out.string() + "' 2>'" + err.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << settings;
    Run r;
    std::istringstream lines(slurp(out));
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> columns;
      std::istringstream fields(line);
      for (std::string f; std::getline(fields, f, '\t');) columns.push_back(f);
      r.lines.push_back(columns);
    }
    std::istringstream timing(slurp(err));
    for (std::string line; std::getline(timing, line);) {
      const std::string label = "timing blocked hand-overs";
      if (line.rfind(label, 0) == 0) r.hand_overs = std::stoll(line.substr(label.size()));
    }
    return r;
  };
  const Run blocked = run(""), plain = run("--set conv=opencv");
  EXPECT_GT(blocked.hand_overs, 0);
  EXPECT_EQ(plain.hand_overs, 0);
  ASSERT_FALSE(blocked.lines.empty());
  ASSERT_EQ(blocked.lines.size(), plain.lines.size());
  for (size_t i = 0; i < blocked.lines.size(); ++i) {
    const auto &a = blocked.lines[i], &b = plain.lines[i];
    // Text, confidence, box, and each character's probability in percent.
    ASSERT_EQ(a.size(), 7u);
    ASSERT_EQ(b.size(), 7u);
    EXPECT_EQ(a[0], b[0]) << "line " << i;
    EXPECT_NEAR(std::stod(a[1]), std::stod(b[1]), 1e-3) << "line " << i;
    EXPECT_EQ(std::vector(a.begin() + 2, a.begin() + 6), std::vector(b.begin() + 2, b.begin() + 6))
        << "line " << i;
    const auto percents = [](const std::string& field) {
      std::vector<int> out;
      std::istringstream in(field);
      for (std::string v; std::getline(in, v, ',');) out.push_back(std::stoi(v));
      return out;
    };
    const std::vector<int> pa = percents(a[6]), pb = percents(b[6]);
    ASSERT_EQ(pa.size(), pb.size()) << "line " << i;
    for (size_t k = 0; k < pa.size(); ++k) {
      EXPECT_NEAR(pa[k], pb[k], 1) << "line " << i << " character " << k;  // rounding only
    }
  }
}

TEST_F(Documents, BytesAndPathGiveTheSameResultAndLeaveNoFileBehind) {
  auto s = session();
  for (size_t i : {size_t{0}, size_t{1}}) {  // one of each picture format is likely; both run
    const Doc& d = docs()[i];
    const json by_path = s->ok("ocr_recognize", {{"imagePath", d.file.string()}});
    const json by_bytes = s->ok("ocr_recognize", {{"imageBytes", byte_array(slurp(d.file))}});
    EXPECT_EQ(by_path, by_bytes) << d.file;
    EXPECT_TRUE(tmp_is_empty());
  }
}

TEST_F(Documents, BadImagesGiveTheOcrErrorAndTheApplicationCarriesOn) {
  auto s = session();
  const std::string png =
      slurp(docs()[1].file.extension() == ".png" ? docs()[1].file : docs()[0].file);
  // A valid header claiming 60000 x 60000 pixels, and no pixel data.
  const std::string huge_png = white_png(60000, 60000, false);
  struct Case {
    const char* name;
    std::string bytes;
    const char* detail_part;
  };
  const Case cases[] = {
      {"empty", "", "cannot load image"},
      {"text", "not an image at all\n", "cannot load image"},
      {"png signature only", std::string("\x89PNG\r\n\x1a\n", 8), "cannot load image"},
      {"huge", huge_png, "image too large: 60000x60000 pixels"},
      {"huge gif", claiming_gif(40000, 40000, 1, 1), "image too large: 40000x40000 pixels"},
      {"huge gif frame", claiming_gif(10, 10, 40000, 40000), "image too large: 40000x40000 pixels"},
      {"random", std::string(4096, '\xA7'), "cannot load image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string err = s->error("ocr_recognize", {{"imageBytes", byte_array(c.bytes)}});
    EXPECT_EQ(err.rfind("OCR错误: OCR 执行错误: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.detail_part), std::string::npos) << err;
    EXPECT_TRUE(tmp_is_empty());
  }
  // A truncated picture may be refused or read in part, never more.
  const json reply =
      s->call("ocr_recognize", {{"imageBytes", byte_array(png.substr(0, png.size() / 3))}});
  if (reply.contains("error")) {
    EXPECT_EQ(reply["error"].get<std::string>().rfind("OCR错误: ", 0), 0u);
  } else {
    expect_well_formed(reply["ok"]);
  }
  // Files that are no pictures, or no files.
  spit(tmp / "notes.png", "plain text");
  for (const fs::path& p : {tmp / "notes.png", tmp / "missing.png"}) {
    const std::string err = s->error("ocr_recognize", {{"imagePath", p.string()}});
    EXPECT_EQ(err.rfind("OCR错误: OCR 执行错误: cannot ", 0), 0u) << err;
  }
  fs::remove(tmp / "notes.png");
  EXPECT_EQ(s->error("ocr_recognize", {{"imagePath", tmp.path().string()}}),
            "OCR错误: 图片路径不是普通文件");
  // Still serving.
  expect_well_formed(s->ok("ocr_recognize", {{"imagePath", docs()[0].file.string()}}));
  EXPECT_EQ(s->finish(), 0);
}

// Too small to hold a character: nothing to say; large enough: no document found in it.
// A document photographed lying on its side or upside down reads as well, and the result says
// how far the picture turns for its text to stand (its scan starts turned so).
TEST_F(Documents, TurnedDocumentsReadAndSayTheirTurn) {
  auto s = session();
  const Doc& doc = docs()[0];
  GError* error = nullptr;
  GdkPixbuf* upright = gdk_pixbuf_new_from_file(doc.file.c_str(), &error);
  ASSERT_NE(upright, nullptr) << (error ? error->message : "");
  TempDir turned_dir;
  const struct {
    GdkPixbufRotation turn;  // anticlockwise, as gdk-pixbuf counts
    int32_t rotation;        // clockwise, back to upright
  } table[] = {{GDK_PIXBUF_ROTATE_NONE, 0},
               {GDK_PIXBUF_ROTATE_CLOCKWISE, 270},
               {GDK_PIXBUF_ROTATE_UPSIDEDOWN, 180},
               {GDK_PIXBUF_ROTATE_COUNTERCLOCKWISE, 90}};
  for (const auto& c : table) {
    SCOPED_TRACE(c.rotation);
    GdkPixbuf* turned = gdk_pixbuf_rotate_simple(upright, c.turn);
    const fs::path file = turned_dir.path() / ("turned_" + std::to_string(c.rotation) + ".png");
    ASSERT_TRUE(gdk_pixbuf_save(turned, file.c_str(), "png", nullptr, nullptr));
    g_object_unref(turned);
    const json r = s->ok("ocr_recognize", {{"imagePath", file.string()}});
    EXPECT_EQ(r["rotation"], c.rotation);
    EXPECT_NE(r["text"].get<std::string>().find(doc.fields.front().second), std::string::npos)
        << r["text"];
  }
  g_object_unref(upright);
}

// A picture as a grey thumbnail of `w`×`h`, for comparing two pictures of one document.
std::vector<double> grey_sample(GdkPixbuf* picture, int w, int h) {
  GdkPixbuf* small = gdk_pixbuf_scale_simple(picture, w, h, GDK_INTERP_BILINEAR);
  std::vector<double> out;
  const int n = gdk_pixbuf_get_n_channels(small), stride = gdk_pixbuf_get_rowstride(small);
  const guchar* px = gdk_pixbuf_get_pixels(small);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const guchar* p = px + y * stride + x * n;
      out.push_back((p[0] + p[1] + p[2]) / 3.0);
    }
  }
  g_object_unref(small);
  return out;
}

double mean_difference(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

GdkPixbuf* decode_pixbuf(const std::vector<uint8_t>& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* out = gdk_pixbuf_loader_get_pixbuf(loader);
  if (out) g_object_ref(out);
  g_object_unref(loader);
  return out;
}

// A picture added with "添加照片" had no recognition to say which way its text stands: after
// its first scan, the kept recogniser is asked for the turn alone, and the scan is made again
// standing upright. A picture already turned (by recognition or by hand) keeps its turn.
TEST_F(Documents, PicturesAddedWithoutRecognitionGetAnUprightScan) {
  auto s = session();
  const json type = s->ok("list_cert_types")[0];
  const std::string cert = s->ok(
      "create_cert",
      {{"typeId", type["id"]}, {"name", "证件"}, {"notes", ""}, {"values", json::array()}})["id"];
  auto add = [&](GdkPixbuf* picture) {
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(picture, &buffer, &size, "png", nullptr, nullptr));
    const std::string bytes(buffer, size);
    g_free(buffer);
    return s->ok("add_cert_image", {{"instanceId", cert}, {"imageBytes", byte_array(bytes)}});
  };
  auto scan_of = [&](const json& image) {
    return decode_pixbuf(
        testing_support::parse_data_url(
            s->ok("get_cert_image", {{"imageId", image["id"]}, {"thumbnail", false}}))
            .bytes);
  };

  const Doc& doc = docs()[0];
  GdkPixbuf* upright = gdk_pixbuf_new_from_file(doc.file.c_str(), nullptr);
  ASSERT_NE(upright, nullptr);
  // The scan of the upright document, and the same turned over, to compare the others with.
  const json reference_image = add(upright);
  s->ok("scan_cert_image", {{"imageId", reference_image["id"]}});
  GdkPixbuf* reference = scan_of(reference_image);
  ASSERT_NE(reference, nullptr);
  const int w = 64, h = std::max(
                        8, 64 * gdk_pixbuf_get_height(reference) / gdk_pixbuf_get_width(reference));
  GdkPixbuf* reference_over = gdk_pixbuf_rotate_simple(reference, GDK_PIXBUF_ROTATE_UPSIDEDOWN);
  const auto same = grey_sample(reference, w, h), over = grey_sample(reference_over, w, h);
  const bool landscape = gdk_pixbuf_get_width(reference) > gdk_pixbuf_get_height(reference);

  const struct {
    GdkPixbufRotation turn;  // anticlockwise, as gdk-pixbuf counts
    int32_t rotation;        // clockwise, back to upright
  } table[] = {{GDK_PIXBUF_ROTATE_CLOCKWISE, 270},
               {GDK_PIXBUF_ROTATE_UPSIDEDOWN, 180},
               {GDK_PIXBUF_ROTATE_COUNTERCLOCKWISE, 90}};
  for (const auto& c : table) {
    SCOPED_TRACE(c.rotation);
    GdkPixbuf* turned = gdk_pixbuf_rotate_simple(upright, c.turn);
    const json image = add(turned);
    g_object_unref(turned);
    EXPECT_EQ(s->ok("scan_cert_image", {{"imageId", image["id"]}})["rotation"], 0);
    const json stood = s->ok("upright_cert_image", {{"imageId", image["id"]}});
    EXPECT_EQ(stood["rotation"], c.rotation);
    GdkPixbuf* scan = scan_of(image);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(scan) > gdk_pixbuf_get_height(scan), landscape);
    const auto seen = grey_sample(scan, w, h);
    EXPECT_LT(mean_difference(seen, same), mean_difference(seen, over));
    g_object_unref(scan);
    // Asked again: already turned, nothing more to do.
    EXPECT_EQ(s->ok("upright_cert_image", {{"imageId", image["id"]}})["rotation"], c.rotation);
  }

  // An upright picture stays as it is, and so does a turn the person chose (even a wrong one).
  EXPECT_EQ(s->ok("upright_cert_image", {{"imageId", reference_image["id"]}})["rotation"], 0);
  GdkPixbuf* over_turned = gdk_pixbuf_rotate_simple(upright, GDK_PIXBUF_ROTATE_UPSIDEDOWN);
  const json chosen = add(over_turned);
  g_object_unref(over_turned);
  const json scanned = s->ok("scan_cert_image", {{"imageId", chosen["id"]}});
  s->ok("set_cert_image_corners",
        {{"imageId", chosen["id"]}, {"corners", scanned["corners"]}, {"rotation", 90}});
  const std::string before =
      s->ok("get_cert_image", {{"imageId", chosen["id"]}, {"thumbnail", false}});
  EXPECT_EQ(s->ok("upright_cert_image", {{"imageId", chosen["id"]}})["rotation"], 90);
  EXPECT_EQ(s->ok("get_cert_image", {{"imageId", chosen["id"]}, {"thumbnail", false}}), before);
  EXPECT_EQ(s->error("upright_cert_image", {{"imageId", "no-such-picture"}}), "未找到: 图片不存在");

  g_object_unref(reference_over);
  g_object_unref(reference);
  g_object_unref(upright);
}

TEST_F(Documents, BlankImageGivesAnEmptyResult) {
  auto s = session();
  for (const auto& [w, h] : {std::pair{1u, 1u}, std::pair{400u, 300u}}) {
    const json r = s->ok("ocr_recognize", {{"imageBytes", byte_array(white_png(w, h))}});
    json want{{"text", ""},      {"confidence", 0.0}, {"blocks", json::array()},
              {"imageWidth", w}, {"imageHeight", h},  {"rotation", 0}};
    want["quality"] = w > 1 ? json{{"ok", false}, {"reason", "no_document"}} : json(nullptr);
    EXPECT_EQ(r, want) << w;
  }
}

TEST_F(Documents, AwkwardPathsReachTheRecogniserIntact) {
  const Doc& d = docs()[0];
  const std::string title_part = "中华人民共和国";
  auto s = session();
  for (const char* dir_name : {"a \"quoted\" dir", "back\\slash\\", "line\nfeed",
                               "-starts with dash", "$(touch pwned) `id` 'single'"}) {
    SCOPED_TRACE(dir_name);
    const fs::path dir = data / dir_name;
    fs::create_directories(dir);
    fs::copy_file(d.file, dir / ("证件 " + d.file.filename().string()));
    const json r = s->ok("ocr_recognize",
                         {{"imagePath", (dir / ("证件 " + d.file.filename().string())).string()}});
    EXPECT_NE(r["text"].get<std::string>().find(title_part), std::string::npos) << r.dump();
  }
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(data / "pwned"));

  // Bytes that are not UTF-8 cannot travel in JSON text, so the command is called directly.
  const fs::path odd = data / std::string("\xFF\xFE odd.png");
  fs::copy_file(d.file, odd);
  auto r = commands::ocr_cmds::ocr_recognize(recogniser(), odd.string(), std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_NE(r.value().text.find(title_part), std::string::npos);
}

// The recogniser kept between requests reads each image as a process of its own would, in
// one process, and refuses what it cannot read without ending.
TEST_F(Documents, KeptRecogniserReadsAsARecogniserOfItsOwnDoes) {
  ocr::RecogniserChild child;
  std::vector<fs::path> files;
  for (size_t i = 0; i < 3; ++i) files.push_back(docs()[i].file);
  files.push_back(photos()[0].file);
  int pid = -1;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    auto fresh = ocr::run_recogniser(recogniser(), file.string());
    auto kept = child.recognise(recogniser(), file.string());
    ASSERT_TRUE(fresh.ok());
    ASSERT_TRUE(kept.ok()) << kept.error().text;
    EXPECT_EQ(kept.value(), fresh.value());
    if (pid < 0) pid = child.pid();
    EXPECT_EQ(child.pid(), pid);
  }
  spit(tmp / "not an image.png", "plain text");
  const std::string bad = (tmp / "not an image.png").string();
  auto fresh = ocr::run_recogniser(recogniser(), bad);
  auto kept = child.recognise(recogniser(), bad);
  ASSERT_FALSE(fresh.ok());
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.error().kind, ocr::RecogniserFailure::Kind::Failed);
  EXPECT_EQ(kept.error().text + "\n", fresh.error().text);
  EXPECT_EQ(child.pid(), pid);
  fs::remove(tmp / "not an image.png");
}

// A card photographed beside a printed sheet: the card is read, its lines hold none of the
// sheet's text, and nothing is said against the photo. Lying on the sheet, its paper no darker
// than the sheet's, the card may not be told apart: then the photo carries a warning rather
// than a wrong reading.
TEST_F(Documents, TheCardIsReadNotTheSheetBesideOrUnderIt) {
  auto s = session();
  const Doc& card_doc = docs()[0];  // an identity card's front
  auto loaded = zennick_ocr::read_image(card_doc.file.c_str());
  ASSERT_TRUE(std::holds_alternative<cv::Mat>(loaded));
  const cv::Mat& card = std::get<cv::Mat>(loaded);

  // A sheet of printed English prose, nothing a certificate prints.
  cv::Mat sheet(1300, 950, CV_8UC3, cv::Scalar(244, 246, 246));
  const char* prose[] = {
      "The meeting will start at two in Room 305.", "Please bring the printed agenda with you.",
      "Keep the device away from water and sun.", "Add salt and sugar to taste, serve it hot."};
  for (int row = 0; row < 24; ++row) {
    cv::putText(sheet, prose[row % 4], cv::Point(40, 70 + row * 50), cv::FONT_HERSHEY_SIMPLEX, 0.95,
                cv::Scalar(30, 30, 30), 2, cv::LINE_AA);
  }
  struct Layout {
    const char* what;
    cv::Point card_at, sheet_at;
    bool separable;
  };
  const Layout layouts[] = {{"beside", {80, 420}, {1300, 200}, true},
                            {"lying on its corner", {420, 380}, {1000, 150}, false}};
  std::map<std::string, std::string> type_ids;
  for (const json& t : s->ok("list_cert_types")) type_ids[t["name"]] = t["id"];
  for (const Layout& layout : layouts) {
    cv::Mat frame(1800, 2400, CV_8UC3, cv::Scalar(60, 75, 90));
    sheet.copyTo(frame(cv::Rect(layout.sheet_at, sheet.size())));
    cv::Mat scaled;
    const double f = 1000.0 / card.cols;
    cv::resize(card, scaled, cv::Size(), f, f, cv::INTER_AREA);
    scaled.copyTo(frame(cv::Rect(layout.card_at, scaled.size())));
    const fs::path file = tmp / "card_and_sheet.png";
    ASSERT_TRUE(zennick_ocr::write_png(file.c_str(), frame));
    const json ocr = s->ok("ocr_recognize", {{"imagePath", file.string()}});
    fs::remove(file);
    const json matched =
        s->ok("ocr_match_fields", {{"ocrText", ocr["text"]}, {"typeId", type_ids[card_doc.type]}});
    std::map<std::string, std::string> first;
    for (const json& m : matched["matches"])
      first.emplace(m["fieldName"].get<std::string>(), m["matchedText"].get<std::string>());
    std::string wrong;
    for (const auto& [field, value] : card_doc.fields) {
      if (!first.count(field) || first[field] != value)
        wrong += field + ": " + (first.count(field) ? first[field] : "(none)") + "\n";
    }
    const bool warned = !ocr.value("quality", json()).is_null();
    if (layout.separable) {
      EXPECT_EQ(wrong, "") << layout.what;
      EXPECT_FALSE(warned) << layout.what << ocr["quality"].dump();
      for (const json& b : ocr["blocks"]) {
        const std::string text = b["text"];
        for (const char* word : {"meeting", "agenda", "device", "salt"})
          EXPECT_EQ(text.find(word), std::string::npos) << layout.what << ": " << text;
      }
    } else {
      EXPECT_TRUE(wrong.empty() || warned) << layout.what << "\n" << wrong;
    }
  }
}

// A document read well carries no warning; the same page in dim light says so beside what it
// read.
TEST_F(Documents, DimPhotoCarriesTheQualityWarning) {
  auto s = session();
  const fs::path file = docs()[0].file;
  const json plain = s->ok("ocr_recognize", {{"imagePath", file.string()}});
  EXPECT_EQ(plain.value("quality", json()), json(nullptr)) << plain.dump();

  auto loaded = zennick_ocr::read_image(file.c_str());
  ASSERT_TRUE(std::holds_alternative<cv::Mat>(loaded));
  cv::Mat dim;
  std::get<cv::Mat>(loaded).convertTo(dim, -1, 0.18);
  const fs::path dark = tmp / "dim.png";
  ASSERT_TRUE(zennick_ocr::write_png(dark.c_str(), dim));
  const json r = s->ok("ocr_recognize", {{"imagePath", dark.string()}});
  EXPECT_EQ(r["quality"], (json{{"ok", false}, {"reason", "too_dark"}})) << r.dump();
  fs::remove(dark);
}

}  // namespace
