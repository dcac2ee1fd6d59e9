// zennick-ocr IMAGE: recognises the text of an image file with the PP-OCR text detector and
// recogniser and prints one line per text line of the document:
//   text TAB confidence TAB x TAB y TAB width TAB height
// confidence 0.0 to 1.0; the box in thousandths of the image size, origin at the lower-left
// corner, truncated. An image that cannot be read ends with status 1 and a description on
// standard error.
//
// zennick-ocr --set NAME=VALUE ... -- IMAGE changes a setting, for measuring alternatives;
// zennick-ocr --settings lists them with their defaults.
//
// The models are looked for in ZENNICK_OCR_MODEL_DIR, relative to this program's folder.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <string>
#include <variant>
#include <vector>

#include "direct_eltwise.hpp"
#include "heap_pages.hpp"
#include "image_input.hpp"
#include "onednn_convolution.hpp"
#include "onednn_inner_product.hpp"
#include "phase_clock.hpp"
#include "pipeline.hpp"
#include "settings.hpp"

namespace {

using namespace zennick_ocr;

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

std::string format_confidence(float c) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, c);
  std::string s(buf, ec == std::errc() ? end : buf);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

long long thousandths(double part, double whole) {
  return whole > 0 ? static_cast<long long>(std::clamp(part / whole, 0.0, 1.0) * 1000) : 0;
}

int recognise(const char* path, const Settings& s, PhaseClock* clock, long long& hand_overs) {
  std::variant<cv::Mat, ImageError> loaded;
  {
    PhaseClock::Scope scope(clock, "read image");
    loaded = read_image(path);
  }
  if (auto* e = std::get_if<ImageError>(&loaded)) return fail(e->text);
  const cv::Mat image = std::move(std::get<cv::Mat>(loaded));
  if (image.cols < 8 || image.rows < 8) return 0;  // too small to hold a readable character

  // Never freed: the process ends without tearing it down (see main).
  Pipeline& pipeline = *new Pipeline(s, clock);
  const double width = image.cols, height = image.rows;
  for (const TextLine& line : pipeline.recognise(image)) {
    std::printf("%s\t%s\t%lld\t%lld\t%lld\t%lld\n", line.text.c_str(),
                format_confidence(line.confidence).c_str(), thousandths(line.left, width),
                thousandths(height - line.bottom, height),
                thousandths(line.right - line.left, width),
                thousandths(line.bottom - line.top, height));
  }
  hand_overs = pipeline.hand_overs();
  return std::fflush(stdout) == 0 ? 0 : fail("cannot write the result");
}

std::filesystem::path default_model_dir(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  // A build folder keeps the models beside the program; an installation keeps the program in
  // <prefix>/libexec/zennick and the models in <prefix>/share/zennick.
  auto beside = self.parent_path() / ZENNICK_OCR_MODEL_DIR;
  auto installed =
      self.parent_path().parent_path().parent_path() / "share" / "zennick" / ZENNICK_OCR_MODEL_DIR;
  if (!std::filesystem::is_directory(beside, ec) && std::filesystem::is_directory(installed, ec)) {
    return installed;
  }
  return beside;
}

}  // namespace

int main(int argc, char** argv) {
  heap_on_huge_pages();
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  cv::setNumThreads(1);  // one image at a time on a shared machine; threads only add overhead
  Settings settings;
  settings.models = default_model_dir(argv[0]);
  const char* path = nullptr;
  if (argc == 2 && std::strcmp(argv[1], "--settings") == 0) {
    std::fputs(describe_settings().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc == 2) {
    path = argv[1];  // the one form the application uses: any path, even one starting with "-"
  } else {
    int i = 1;
    for (; i + 1 < argc && std::strcmp(argv[i], "--set") == 0; i += 2) {
      if (!apply_setting(settings, argv[i + 1])) {
        return fail("bad setting " + std::string(argv[i + 1]));
      }
    }
    if (i + 2 == argc && std::strcmp(argv[i], "--") == 0) path = argv[i + 1];
  }
  if (!path) {
    std::fprintf(stderr,
                 "usage: zennick-ocr IMAGE | zennick-ocr [--set NAME=VALUE]... -- IMAGE | "
                 "zennick-ocr --settings\n");
    return 2;
  }
  if (settings.onednn) use_onednn_convolution();
  if (settings.direct_eltwise) use_direct_eltwise();
  if (settings.onednn_fc) use_onednn_inner_product();
  PhaseClock clock;
  PhaseClock* timing = settings.timing ? &clock : nullptr;
  int status = 1;
  long long hand_overs = 0;
  try {
    status = recognise(path, settings, timing, hand_overs);
  } catch (const std::bad_alloc&) {
    status = fail("not enough memory to recognise this image");
  } catch (const std::exception& e) {  // cv::Exception included: a missing or broken model
    status = fail(std::string("recognition failed: ") + e.what());
  }
  if (timing) {
    for (const auto& [name, p] : timing->phases())
      std::fprintf(stderr, "timing %-24s %7.3f s CPU in %3d, peak RSS then %4ld MiB\n",
                   name.c_str(), p.seconds, p.count, p.peak_kib / 1024);
    std::fprintf(stderr, "timing %-24s %7.3f s CPU\n", "whole process", PhaseClock::now());
    std::fprintf(stderr, "timing %-24s %7lld\n", "blocked hand-overs", hand_overs);
  }
  // The result is out; tearing down the networks and the libraries' state would only give
  // memory back to a process about to end (about 0.02 s of CPU per image).
  std::fflush(stderr);
  _exit(std::fflush(stdout) == 0 ? status : 1);
}
