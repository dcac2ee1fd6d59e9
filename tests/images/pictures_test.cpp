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
#include "images/picture_decoder.hpp"
#include "images/picture_header.hpp"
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
    auto decoded = images::decode_picture(testing_support::picture_decoder(), bytes);
    ASSERT_TRUE(decoded) << c.format << ": " << decoded.error().text;
    EXPECT_FALSE(decoded.value().smaller_copy) << c.format;
    const auto info = decode_info(decoded.value().thumbnail.bytes);
    EXPECT_EQ(info.format, "jpeg") << c.format;
    EXPECT_EQ(info.width, c.want_w) << c.format << " " << c.w << "x" << c.h;
    EXPECT_EQ(info.height, c.want_h) << c.format << " " << c.w << "x" << c.h;
  }
  // Transparency survives as PNG.
  const auto clear = make_picture(640, 480, "png", 3, true);
  auto decoded = images::decode_picture(testing_support::picture_decoder(), clear);
  ASSERT_TRUE(decoded) << decoded.error().text;
  EXPECT_EQ(decode_info(decoded.value().thumbnail.bytes).format, "png");
  EXPECT_EQ(decoded.value().thumbnail.format, images::Format::Png);
}

// The header reader finds what the header declares without decoding; what cannot be decoded
// within the limits even scaled down is refused from the header alone.
TEST(PictureHeader, DeclaredSizesAndWhatIsDecodedOfThem) {
  const struct {
    const char* format;
    int w, h;
    int target_w, target_h;  // 0: refused
  } cases[] = {
      {"png", 4000, 3000, 4000, 3000},
      {"jpeg", 60, 16383, 60, 16383},
      {"jpeg", 12000, 9000, 6000, 4500},   // a 108-megapixel photo: decoded at 1/2
      {"jpeg", 40000, 1000, 20000, 500},   // a side over the limit: 1/2
      {"jpeg", 56000, 56000, 7000, 7000},  // 1/8
      {"jpeg", 65535, 65535, 0, 0},        // even 1/8 is over 50 megapixels
      {"png", 12000, 9000, 8164, 6123},    // decoded whole, then scaled
      {"webp", 8000, 7000, 7559, 6614},
      {"png", 16000, 16000, 0, 0},  // over what is decoded whole
      {"webp", 16383, 16383, 0, 0},
  };
  for (const auto& c : cases) {
    const auto bytes = declaring(c.format, c.w, c.h);
    const auto format = *images::sniff_format(bytes);
    auto dims = images::read_header(bytes, format);
    ASSERT_TRUE(dims) << c.format << ": " << dims.error().text;
    EXPECT_EQ(dims.value().width, c.w) << c.format;
    EXPECT_EQ(dims.value().height, c.h) << c.format;
    auto plan = images::plan_decode(format, dims.value());
    if (c.target_w == 0) {
      ASSERT_FALSE(plan) << c.format << " " << c.w << "x" << c.h;
      EXPECT_NE(plan.error().text.find("图片尺寸过大"), std::string::npos) << plan.error().text;
      continue;
    }
    ASSERT_TRUE(plan) << c.format << " " << c.w << "x" << c.h;
    EXPECT_TRUE(images::within_limits(plan.value().target));
    EXPECT_EQ(plan.value().target.width, c.target_w) << c.format << " " << c.w << "x" << c.h;
    EXPECT_EQ(plan.value().target.height, c.target_h) << c.format << " " << c.w << "x" << c.h;
  }
}

// A picture cut off inside its header is refused; one cut off in its pixel data may still give
// the rows that arrived (the decoders fill in the rest), but never ends the helper by a signal.
TEST(Thumbnail, BrokenPicturesAreErrorsNotCrashes) {
  for (const char* format : {"png", "jpeg", "webp"}) {
    auto whole = make_picture(300, 200, format, 5);
    for (size_t keep : {size_t{4}, size_t{20}, whole.size() / 2}) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(keep));
      EXPECT_FALSE(images::read_header(cut, *images::sniff_format(whole)) && keep <= 20)
          << format << " cut at " << keep;
      auto decoded = images::decode_picture(testing_support::picture_decoder(), cut);
      if (keep <= 20) {
        EXPECT_FALSE(decoded) << format << " cut at " << keep;
      }
      if (!decoded) {
        EXPECT_EQ(decoded.error().kind, images::DecodeFailure::Kind::Refused)
            << format << ": " << decoded.error().text;
      }
    }
    std::vector<uint8_t> garbage = whole;
    std::fill(garbage.begin() + 40, garbage.end(), 0xA5);
    auto decoded = images::decode_picture(testing_support::picture_decoder(), garbage);
    if (!decoded) {
      EXPECT_EQ(decoded.error().kind, images::DecodeFailure::Kind::Refused) << decoded.error().text;
    }
  }
}

// A 108-megapixel photo within the byte limit is decoded at half size, while decoding, into a
// copy within the pixel limits and a thumbnail.
TEST(Thumbnail, PhotosOverThePixelLimitGiveASmallerCopy) {
  const auto photo = testing_support::flat_grey_jpeg(12000, 9000);
  ASSERT_LT(photo.size(), images::kMaxImageBytes);
  auto decoded = images::decode_picture(testing_support::picture_decoder(), photo);
  ASSERT_TRUE(decoded) << decoded.error().text;
  ASSERT_TRUE(decoded.value().smaller_copy);
  const auto copy = decode_info(decoded.value().smaller_copy->bytes);
  EXPECT_EQ(copy.format, "jpeg");
  EXPECT_EQ(copy.width, 6000);
  EXPECT_EQ(copy.height, 4500);
  const auto thumb = decode_info(decoded.value().thumbnail.bytes);
  EXPECT_EQ(thumb.width, 320);
  EXPECT_EQ(thumb.height, 240);
}

// The helper is ended at its limits: a progressive JPEG whose scans are repeated thousands of
// times (each redrawn in full) at the time limit; and the photo the test above decodes is
// refused under too small an address space.
TEST(Thumbnail, DecodingEndsAtTheHelpersLimits) {
  const auto bomb = testing_support::scan_bomb_jpeg(7000, 6000);
  ASSERT_LT(bomb.size(), images::kMaxImageBytes);
  images::DecoderLimits quick;
  quick.time = std::chrono::seconds(3);
  auto slow = images::decode_picture(testing_support::picture_decoder(quick), bomb);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, images::DecodeFailure::Kind::OverLimit) << slow.error().text;
  EXPECT_NE(slow.error().text.find("图片解码超时"), std::string::npos) << slow.error().text;

  if (images::kDecoderMemory == 0) return;  // sanitizer builds run the helper without a limit
  images::DecoderLimits cramped;
  cramped.memory = uint64_t{64} << 20;
  auto big = images::decode_picture(testing_support::picture_decoder(cramped),
                                    testing_support::flat_grey_jpeg(12000, 9000));
  EXPECT_FALSE(big);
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
