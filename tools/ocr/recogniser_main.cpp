// zennick-ocr IMAGE: recognises the text of an image file with the PP-OCR text detector and
// recogniser and prints one line per text line of the document:
//   text TAB confidence TAB x TAB y TAB width TAB height TAB characters
// confidence 0.0 to 1.0; the box in thousandths of the image size, origin at the lower-left
// corner, truncated; characters: the probability of each character (code point) of the text in
// percent, 0 to 100, separated by commas (readers of the first six fields ignore it). A photo that
// does not read reliably ends with one more line,
//   quality TAB reason
// the reason "blurred", "too_dark", "too_small" or "no_document" (quality.hpp). When the text
// stood upright only after the image was turned, a line
//   turn TAB quarter turns
// says by how many clockwise quarter turns (1 to 3). An image that cannot be read ends with
// status 1 and a description on standard error.
//
// zennick-ocr --set NAME=VALUE ... -- IMAGE changes a setting, for measuring alternatives;
// zennick-ocr --settings lists them with their defaults.
//
// zennick-ocr --turn IMAGE prints only the turn line (nothing when the text stands upright): the
// document is found and its text regions detected and voted on, but no line is read.
//
// zennick-ocr [--set NAME=VALUE]... --serve IDLE_SECONDS reads one request after another from
// standard input, each "<length>\n<image path>" (or "turn <length>\n<image path>" for the turn
// alone), and answers each on standard output with "ok <length>\n<the lines above>" or
// "error <length>\n<description>", keeping the models loaded in between. It ends at the end of
// its input, after IDLE_SECONDS without a request, and after answering a request that failed
// other than by its image (memory, models).
//
// The models are looked for in ZENNICK_OCR_MODEL_DIR, relative to this program's folder.
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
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

// Each character's probability in whole percent, comma-separated; empty when not known.
std::string format_characters(const std::vector<float>& characters) {
  std::string out;
  for (float c : characters) {
    if (!out.empty()) out += ',';
    out += std::to_string(static_cast<int>(std::lround(std::clamp(c, 0.0f, 1.0f) * 100.0f)));
  }
  return out;
}

long long thousandths(double part, double whole) {
  return whole > 0 ? static_cast<long long>(std::clamp(part / whole, 0.0, 1.0) * 1000) : 0;
}

// The result of one image: the lines as printed, or the image's problem.
struct Outcome {
  bool ok = true;
  std::string text;
};

// The pipeline is made on first use; never freed: the process ends without tearing it down
// (see main).
Outcome recognise(const char* path, Pipeline*& pipeline, const Settings& s, PhaseClock* clock,
                  bool turn_only = false) {
  std::variant<cv::Mat, ImageError> loaded;
  {
    PhaseClock::Scope scope(clock, "read image");
    loaded = read_image(path);
  }
  if (auto* e = std::get_if<ImageError>(&loaded)) return {false, e->text};
  const cv::Mat image = std::move(std::get<cv::Mat>(loaded));
  if (image.cols < 8 || image.rows < 8) return {};  // too small to hold a readable character

  if (!pipeline) pipeline = new Pipeline(s, clock);
  if (turn_only) {
    const int turns = pipeline->upright_turns(image);
    return {true, turns != 0 ? "turn\t" + std::to_string(turns) + '\n' : std::string()};
  }
  const double width = image.cols, height = image.rows;
  Outcome out;
  const Recognition recognition = pipeline->recognise(image);
  for (const TextLine& line : recognition.lines) {
    out.text += line.text + '\t' + format_confidence(line.confidence) + '\t' +
                std::to_string(thousandths(line.left, width)) + '\t' +
                std::to_string(thousandths(height - line.bottom, height)) + '\t' +
                std::to_string(thousandths(line.right - line.left, width)) + '\t' +
                std::to_string(thousandths(line.bottom - line.top, height));
    if (!line.characters.empty()) out.text += '\t' + format_characters(line.characters);
    out.text += '\n';
  }
  if (recognition.quarter_turns != 0) {
    out.text += "turn\t" + std::to_string(recognition.quarter_turns) + '\n';
  }
  if (!recognition.quality.ok) out.text += "quality\t" + recognition.quality.reason + '\n';
  if (clock) {
    const Quality& q = recognition.quality;
    std::fprintf(stderr,
                 "quality sharpness %.3f paper light %.0f text height %.1f confidence %.3f "
                 "lowest %.3f\n",
                 q.sharpness, q.paper_light, q.text_height, q.mean_confidence, q.lowest_confidence);
  }
  return out;
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly `want` bytes of standard input, waiting at most `idle_ms` for the first (-1: no
// limit); false at the end of input, on an error or when the wait runs out.
bool read_request_bytes(char* out, size_t want, int idle_ms) {
  size_t got = 0;
  while (got < want) {
    if (got == 0 && idle_ms >= 0) {
      struct pollfd p = {0, POLLIN, 0};
      const int ready = ::poll(&p, 1, idle_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
    }
    const ssize_t n = ::read(0, out + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Requests one after another (see the top of this file). Returns the exit status.
int serve(const Settings& s, int idle_seconds) {
  constexpr size_t kMaxPath = 4096;  // PATH_MAX: no longer path can be opened
  Pipeline* pipeline = nullptr;
  for (;;) {
    std::string header;
    for (char c = 0; c != '\n';) {
      const int wait_ms = header.empty() ? idle_seconds * 1000 : -1;
      if (header.size() > 16 || !read_request_bytes(&c, 1, wait_ms)) return 0;
      header += c;
    }
    const bool turn_only = header.starts_with("turn ");
    size_t length = 0;
    const char* first = header.data() + (turn_only ? 5 : 0);
    const char* last = header.data() + header.size() - 1;
    const auto [end, ec] = std::from_chars(first, last, length);
    if (ec != std::errc() || end != last || first == last || length > kMaxPath) return 1;
    std::string path(length, '\0');
    if (!read_request_bytes(path.data(), length, -1)) return 1;

    Outcome outcome;
    bool fatal = false;
    try {
      outcome = recognise(path.c_str(), pipeline, s, nullptr, turn_only);
    } catch (const std::bad_alloc&) {
      outcome = {false, "not enough memory to recognise this image"};
      fatal = true;
    } catch (const std::exception& e) {  // cv::Exception included: a missing or broken model
      outcome = {false, std::string("recognition failed: ") + e.what()};
      fatal = true;
    }
    const std::string answer =
        (outcome.ok ? "ok " : "error ") + std::to_string(outcome.text.size()) + "\n" + outcome.text;
    if (!write_all(1, answer)) return 1;
    // After a failure half way the networks' state is unknown: a fresh process takes over.
    if (fatal) return 1;
    // While it waits, the process holds only what every image needs: the graphs of rarely used
    // widths go; the heap the image's layer outputs used (never given back during an image, see
    // heap_pages.cpp) may return to the system too.
    if ((s.release_between & 1) && pipeline) pipeline->release_rarely_used();
    if (s.release_between & 2) malloc_trim(0);
  }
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
  int idle_seconds = -1;
  bool turn_only = false;
  if (argc == 3 && std::strcmp(argv[1], "--turn") == 0) {
    path = argv[2];
    turn_only = true;
  } else if (argc == 2) {
    path = argv[1];  // the one form the application uses: any path, even one starting with "-"
  } else {
    int i = 1;
    for (; i + 1 < argc && std::strcmp(argv[i], "--set") == 0; i += 2) {
      if (!apply_setting(settings, argv[i + 1])) {
        return fail("bad setting " + std::string(argv[i + 1]));
      }
    }
    if (i + 2 == argc && std::strcmp(argv[i], "--") == 0) path = argv[i + 1];
    if (i + 2 == argc && std::strcmp(argv[i], "--serve") == 0) {
      const char* text = argv[i + 1];
      const char* text_end = text + std::strlen(text);
      int seconds = 0;
      const auto [end, ec] = std::from_chars(text, text_end, seconds);
      if (ec == std::errc() && end == text_end && text != text_end && seconds > 0 &&
          seconds <= 24 * 3600) {
        idle_seconds = seconds;
      }
    }
  }
  if (!path && idle_seconds < 0) {
    std::fprintf(
        stderr,
        "usage: zennick-ocr IMAGE | zennick-ocr --turn IMAGE | "
        "zennick-ocr [--set NAME=VALUE]... -- IMAGE | "
        "zennick-ocr [--set NAME=VALUE]... --serve IDLE_SECONDS | zennick-ocr --settings\n");
    return 2;
  }
  if (settings.onednn) use_onednn_convolution();
  if (settings.direct_eltwise) use_direct_eltwise();
  if (settings.onednn_fc) use_onednn_inner_product();
  if (idle_seconds > 0) {
    const int status = serve(settings, idle_seconds);
    _exit(status);  // as below: nothing to tear down
  }
  PhaseClock clock;
  PhaseClock* timing = settings.timing ? &clock : nullptr;
  int status = 1;
  Pipeline* pipeline = nullptr;
  try {
    const Outcome outcome = recognise(path, pipeline, settings, timing, turn_only);
    if (outcome.ok) {
      std::fputs(outcome.text.c_str(), stdout);
      status = std::fflush(stdout) == 0 ? 0 : fail("cannot write the result");
    } else {
      status = fail(outcome.text);
    }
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
    std::fprintf(stderr, "timing %-24s %7lld\n", "blocked hand-overs",
                 pipeline ? pipeline->hand_overs() : 0);
  }
  // The result is out; tearing down the networks and the libraries' state would only give
  // memory back to a process about to end (about 0.02 s of CPU per image).
  std::fflush(stderr);
  _exit(std::fflush(stdout) == 0 ? status : 1);
}
