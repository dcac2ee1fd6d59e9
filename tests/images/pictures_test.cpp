// Reading picture headers, thumbnails, and the image folder's file handling.
#include "support/pictures.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "images/image_folder.hpp"
#include "images/image_format.hpp"
#include "images/thumbnail.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::decode_info;
using testing_support::make_picture;

// A real picture whose header is rewritten to declare `w`×`h`, the pixel data left as it was.
std::vector<uint8_t> declaring(const std::string& format, int w, int h) {
  std::vector<uint8_t> b = make_picture(40, 30, format);
  if (format == "png") return testing_support::png_declaring(b, w, h);
  if (format == "jpeg") {  // the frame header: FF C0/C2, length, precision, height, width
    for (size_t i = 2; i + 9 < b.size(); ++i) {
      if (b[i] == 0xff && (b[i + 1] == 0xc0 || b[i + 1] == 0xc2)) {
        b[i + 5] = static_cast<uint8_t>(h >> 8), b[i + 6] = static_cast<uint8_t>(h);
        b[i + 7] = static_cast<uint8_t>(w >> 8), b[i + 8] = static_cast<uint8_t>(w);
        break;
      }
    }
  } else {  // webp: the key frame's start code 9D 01 2A, then 14-bit width and height
    for (size_t i = 12; i + 7 < b.size(); ++i) {
      if (b[i] == 0x9d && b[i + 1] == 0x01 && b[i + 2] == 0x2a) {
        b[i + 3] = static_cast<uint8_t>(w), b[i + 4] = static_cast<uint8_t>((w >> 8) & 0x3f);
        b[i + 5] = static_cast<uint8_t>(h), b[i + 6] = static_cast<uint8_t>((h >> 8) & 0x3f);
        break;
      }
    }
  }
  return b;
}

TEST(PictureFormat, OnlyPngJpegAndWebpAreRecognised) {
  const struct {
    std::vector<uint8_t> bytes;
    std::optional<images::Format> format;
  } cases[] = {
      {make_picture(8, 8, "png"), images::Format::Png},
      {make_picture(8, 8, "jpeg"), images::Format::Jpeg},
      {make_picture(8, 8, "webp"), images::Format::Webp},
      {make_picture(8, 8, "bmp"), std::nullopt},
      {{'G', 'I', 'F', '8', '9', 'a'}, std::nullopt},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, std::nullopt},
      {{0x89, 'P', 'N'}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(images::sniff_format(c.bytes), c.format);
}

TEST(Thumbnail, FitsTheLongestSideKeepsTheShapeAndNeverEnlarges) {
  const struct {
    const char* format;
    int w, h;
    int want_w, want_h;
  } cases[] = {
      {"png", 1000, 600, 320, 192}, {"jpeg", 600, 1000, 192, 320}, {"webp", 1280, 800, 320, 200},
      {"png", 200, 100, 200, 100},  {"jpeg", 320, 320, 320, 320},  {"webp", 3, 1000, 1, 320},
  };
  for (const auto& c : cases) {
    const auto bytes = make_picture(c.w, c.h, c.format);
    auto thumb = images::make_thumbnail(bytes, *images::sniff_format(bytes));
    ASSERT_TRUE(thumb) << c.format << ": " << thumb.error().text;
    const auto info = decode_info(thumb.value().bytes);
    EXPECT_EQ(info.format, "jpeg") << c.format;
    EXPECT_EQ(info.width, c.want_w) << c.format << " " << c.w << "x" << c.h;
    EXPECT_EQ(info.height, c.want_h) << c.format << " " << c.w << "x" << c.h;
  }
  // Transparency survives as PNG.
  const auto clear = make_picture(640, 480, "png", 3, true);
  auto thumb = images::make_thumbnail(clear, images::Format::Png);
  ASSERT_TRUE(thumb) << thumb.error().text;
  EXPECT_EQ(decode_info(thumb.value().bytes).format, "png");
  EXPECT_EQ(thumb.value().format, images::Format::Png);
}

TEST(Thumbnail, HeadersDeclaringTooManyPixelsAreRefusedBeforeDecoding) {
  for (const char* format : {"png", "jpeg", "webp"}) {
    for (const auto& [w, h] :
         {std::pair{16000, 16000}, std::pair{8000, 7000}, std::pair{60, 16383}}) {
      if (std::string(format) == "jpeg" && h > 65535) continue;
      const auto bytes = declaring(format, w, h);
      auto dims = images::read_dimensions(bytes, *images::sniff_format(bytes));
      ASSERT_TRUE(dims) << format << ": " << dims.error().text;
      EXPECT_EQ(dims.value().width, w) << format;
      EXPECT_EQ(dims.value().height, h) << format;
      auto thumb = images::make_thumbnail(bytes, *images::sniff_format(bytes));
      // Within the limits the (wrong) pixel data is decoded as the library sees fit.
      if (static_cast<int64_t>(w) * h > images::kMaxPixels) {
        ASSERT_FALSE(thumb) << format << " " << w << "x" << h;
        EXPECT_NE(thumb.error().text.find("图片尺寸过大"), std::string::npos) << thumb.error().text;
      }
    }
  }
}

// A picture cut off inside its header is refused; one cut off in its pixel data may still give
// the rows that arrived (the decoders fill in the rest), but never crashes.
TEST(Thumbnail, BrokenPicturesAreErrorsNotCrashes) {
  for (const char* format : {"png", "jpeg", "webp"}) {
    auto whole = make_picture(300, 200, format, 5);
    const auto f = images::sniff_format(whole);
    for (size_t keep : {size_t{4}, size_t{20}, whole.size() / 2}) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(keep));
      auto thumb = images::make_thumbnail(cut, *f);
      if (keep <= 20) {
        EXPECT_FALSE(thumb) << format << " cut at " << keep;
      }
    }
    std::vector<uint8_t> garbage = whole;
    std::fill(garbage.begin() + 40, garbage.end(), 0xA5);
    (void)images::make_thumbnail(garbage, *images::sniff_format(whole));  // must not crash
  }
}

TEST(ImageFolder, StoredPathsMustNameAPlainFileInsideTheFolder) {
  const struct {
    const char* path;
    const char* name;  // nullptr: refused
  } cases[] = {
      {"images/abc.img", "abc.img"},
      {"images/a-b_c.thumb", "a-b_c.thumb"},
      {"images/../zennick.db", nullptr},
      {"images/..", nullptr},
      {"images/", nullptr},
      {"/etc/passwd", nullptr},
      {"images/a/b", nullptr},
      {"other/abc.img", nullptr},
      {"imagesabc.img", nullptr},
      {"images/a b", nullptr},
  };
  for (const auto& c : cases) {
    const auto name = images::name_in_folder(c.path);
    if (c.name) {
      ASSERT_TRUE(name) << c.path;
      EXPECT_EQ(*name, c.name);
    } else {
      EXPECT_FALSE(name) << c.path;
    }
  }
}

TEST(ImageFolder, WritesOwnerOnlyFilesWholeAndNeverThroughAPlantedLink) {
  testing_support::TempDir dir;
  auto folder = images::ImageFolder::open(dir.path(), true);
  ASSERT_TRUE(folder) << folder.error().text;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "images").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  const std::vector<uint8_t> bytes = {1, 2, 3, 0, 255};
  ASSERT_TRUE(folder.value().write_file("a.img", bytes));
  ASSERT_EQ(::stat((dir / "images/a.img").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(folder.value().read_file("a.img", 100).value(), bytes);
  EXPECT_FALSE(folder.value().read_file("a.img", 4)) << "larger than allowed";

  // A link planted under the name is replaced, its target untouched; reading one is refused.
  testing_support::spit(dir / "target", "keep");
  fs::create_symlink(dir / "target", dir / "images/b.img");
  EXPECT_FALSE(folder.value().read_file("b.img", 100));
  ASSERT_TRUE(folder.value().write_file("b.img", bytes));
  EXPECT_EQ(testing_support::slurp(dir / "target"), "keep");
  EXPECT_FALSE(fs::is_symlink(dir / "images/b.img"));

  auto names = folder.value().names();
  ASSERT_TRUE(names);
  std::sort(names.value().begin(), names.value().end());
  EXPECT_EQ(names.value(), (std::vector<std::string>{"a.img", "b.img"})) << "no temporary left";
  ASSERT_TRUE(folder.value().remove_file("a.img"));
  ASSERT_TRUE(folder.value().remove_file("a.img")) << "already gone is fine";
  EXPECT_FALSE(folder.value().write_file("../x", bytes));
}

TEST(ImageFolder, AFolderReplacedByALinkIsNotOpened) {
  testing_support::TempDir dir;
  fs::create_directory(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "images");
  EXPECT_FALSE(images::ImageFolder::open(dir.path(), true));
  EXPECT_FALSE(images::ImageFolder::open(dir.path(), false));
}

}  // namespace
