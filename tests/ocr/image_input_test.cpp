// Reading image files: JPEGs that libjpeg decodes straight to BGR give exactly the pixels
// Leptonica's path gives, and the JPEGs that path leaves alone still read through Leptonica.
#include "image_input.hpp"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <leptonica/allheaders.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::spit;
using testing_support::TempDir;

// A smooth picture with some detail, odd in both sizes so rows do not line up with blocks.
cv::Mat picture(int channels) {
  cv::Mat m(61, 97, CV_8UC(channels));
  for (int y = 0; y < m.rows; ++y) {
    for (int x = 0; x < m.cols; ++x) {
      for (int c = 0; c < channels; ++c) {
        m.ptr<uchar>(y)[x * channels + c] =
            static_cast<uchar>((x * 5 + y * 3 + c * 70 + ((x / 7 + y / 5) % 2) * 60) % 256);
      }
    }
  }
  return m;
}

// `pixels` (RGB, grey or CMYK, as `space` says) written as a JPEG by libjpeg.
std::string encode_jpeg(const cv::Mat& pixels, J_COLOR_SPACE space) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(pixels.cols);
  info.image_height = static_cast<JDIMENSION>(pixels.rows);
  info.input_components = pixels.channels();
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uchar*>(pixels.ptr<uchar>(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  return bytes;
}

// What Leptonica makes of the bytes, as BGR; empty when it cannot read them.
cv::Mat leptonica_bgr(const std::string& bytes) {
  setMsgSeverity(L_SEVERITY_NONE);
  Pix* pix = pixReadMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size());
  if (!pix) return {};
  Pix* rgb = pixConvertTo32(pix);
  pixDestroy(&pix);
  cv::Mat bgr(pixGetHeight(rgb), pixGetWidth(rgb), CV_8UC3);
  for (int y = 0; y < bgr.rows; ++y) {
    const l_uint32* line = pixGetData(rgb) + static_cast<ptrdiff_t>(y) * pixGetWpl(rgb);
    for (int x = 0; x < bgr.cols; ++x) {
      l_int32 r, g, b;
      extractRGBValues(line[x], &r, &g, &b);
      bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(b), uchar(g), uchar(r));
    }
  }
  pixDestroy(&rgb);
  return bgr;
}

TEST(ImageInput, JpegsReadExactlyAsLeptonicaReadsThem) {
  const std::string colour = encode_jpeg(picture(3), JCS_RGB);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"colour", colour},
      {"grey", encode_jpeg(picture(1), JCS_GRAYSCALE)},
      // libjpeg does not turn CMYK into BGR itself: Leptonica's path reads it.
      {"CMYK", encode_jpeg(picture(4), JCS_CMYK)},
      // libjpeg only warns about a file cut short and fills in the rest; Leptonica's path
      // decides what it does with it, as before.
      {"cut short", colour.substr(0, colour.size() * 2 / 3)},
      {"start of image only", std::string("\xFF\xD8\xFF", 3)},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir / "image.jpg";
    spit(file, c.bytes);
    const auto got = zennick_ocr::read_image(file.c_str());
    const cv::Mat want = leptonica_bgr(c.bytes);
    if (want.empty()) {
      EXPECT_TRUE(std::holds_alternative<zennick_ocr::ImageError>(got));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<cv::Mat>(got))
        << std::get<zennick_ocr::ImageError>(got).text;
    const cv::Mat& bgr = std::get<cv::Mat>(got);
    ASSERT_EQ(bgr.size(), want.size());
    ASSERT_EQ(bgr.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(bgr, want, cv::NORM_INF), 0);
  }
}

}  // namespace
