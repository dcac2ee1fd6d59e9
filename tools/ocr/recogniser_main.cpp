// zennick-ocr IMAGE: recognises the text of an image file with the PP-OCR text detector and
// recogniser and prints one line per text line of the document:
//   text TAB confidence TAB x TAB y TAB width TAB height
// confidence 0.0 to 1.0; the box in thousandths of the image size, origin at the lower-left
// corner, truncated. An image that cannot be read ends with status 1 and a description on
// standard error.
//
// zennick-ocr --set NAME=VALUE ... -- IMAGE changes a setting, for measuring alternatives.
//
// The models are looked for in ZENNICK_OCR_MODEL_DIR, relative to this program's folder.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "direct_eltwise.hpp"
#include "image_input.hpp"
#include "line_layout.hpp"
#include "onednn_convolution.hpp"
#include "onednn_inner_product.hpp"
#include "pp_ocr.hpp"
#include "rectify.hpp"

namespace {

using namespace zennick_ocr;

struct Settings {
  std::filesystem::path models;
  DetectorRules detector;
  AssemblyRules assembly;
  double document_fraction = 0.2;  // smallest share of the frame a document found may cover
  bool rectify = true;
  bool even_light = false;
  bool turns = true;
  int red_margin = 25;            // red ink (seals) is taken out; 0 keeps it
  bool red_against_paper = true;  // redness measured against the local paper colour
  float min_confidence = 0.5f;    // pieces read less surely are mostly marks, seals and texture
  int work_side = 1600;           // the prepared view's longer side is at most this
  std::string save;               // when set, the view the detector read is written here
  int pack_width = 640;  // lines up to this wide share recogniser inputs; 0 reads each alone
  // Lines up to this many times wider than the packing width are narrowed to it rather than
  // read through a wider graph, whose loading and first pass cost a photo about 0.1 s. On the
  // tuning documents up to 1.5 read the same characters (1.25 also restored a missing space),
  // so the default leaves room for narrower fonts.
  double squeeze = 1.25;
  bool timing = false;         // CPU time per phase on standard error
  float crop_pad = 0.0f;       // each line's crop is this share of its height longer at both ends
  bool onednn = true;          // convolutions computed by oneDNN; OpenCV's own when false
  bool direct_eltwise = true;  // products and sums in plain loops; OpenCV's own when false
  bool onednn_fc = true;       // fully connected layers by oneDNN; OpenCV's own when false
};

bool apply_setting(Settings& s, const std::string& item) {
  const size_t eq = item.find('=');
  if (eq == std::string::npos) return false;
  const std::string name = item.substr(0, eq), value = item.substr(eq + 1);
  if (name == "models")
    s.models = value;
  else if (name == "det_side")
    s.detector.max_side = std::stoi(value);
  else if (name == "det_thresh")
    s.detector.pixel_threshold = std::stof(value);
  else if (name == "box_thresh")
    s.detector.box_threshold = std::stof(value);
  else if (name == "unclip")
    s.detector.unclip_ratio = std::stof(value);
  else if (name == "same_line")
    s.assembly.same_line = std::stod(value);
  else if (name == "split_gap")
    s.assembly.split_gap = std::stod(value);
  else if (name == "glue_gap")
    s.assembly.glue_gap = std::stod(value);
  else if (name == "doc_fraction")
    s.document_fraction = std::stod(value);
  else if (name == "rectify")
    s.rectify = value == "1";
  else if (name == "even_light")
    s.even_light = value == "1";
  else if (name == "turns")
    s.turns = value == "1";
  else if (name == "red_margin")
    s.red_margin = std::stoi(value);
  else if (name == "red_paper")
    s.red_against_paper = value == "1";
  else if (name == "min_conf")
    s.min_confidence = std::stof(value);
  else if (name == "work_side")
    s.work_side = std::stoi(value);
  else if (name == "save")
    s.save = value;
  else if (name == "pack_width")
    s.pack_width = std::stoi(value);
  else if (name == "squeeze")
    s.squeeze = std::stod(value);
  else if (name == "crop_pad")
    s.crop_pad = std::stof(value);
  else if (name == "conv" && (value == "onednn" || value == "opencv"))
    s.onednn = value == "onednn";
  else if (name == "eltwise" && (value == "direct" || value == "opencv"))
    s.direct_eltwise = value == "direct";
  else if (name == "fc" && (value == "onednn" || value == "opencv"))
    s.onednn_fc = value == "onednn";
  else if (name == "timing")
    s.timing = value == "1";
  else
    return false;
  return true;
}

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

// The view the detector reads: the document found in the frame, flattened, no larger than
// needed, turned upright.
View prepare_view(const cv::Mat& image, const Settings& s) {
  View view;
  if (s.rectify) {
    if (auto corners = find_document(image, s.document_fraction)) view = rectify(image, *corners);
  }
  if (view.image.empty()) view.image = image;
  const double scale =
      std::min(1.0, static_cast<double>(s.work_side) / std::max(view.image.cols, view.image.rows));
  if (scale < 1.0) {
    cv::Mat smaller;
    cv::resize(view.image, smaller, cv::Size(), scale, scale, cv::INTER_AREA);
    view.image = smaller;
    view.to_view = cv::Matx33d(scale, 0, 0, 0, scale, 0, 0, 0, 1) * view.to_view;
  }
  if (s.even_light) view.image = even_light(view.image);
  if (s.red_margin > 0) view.image = drop_red_ink(view.image, s.red_margin, s.red_against_paper);
  return view;
}

// The region made longer at both ends along its own baseline by `pad` of its height: the
// detector's box can end inside a line's last character, which then goes unread.
Region lengthened(const Region& r, float pad) {
  if (pad <= 0) return r;
  const auto& c = r.corners;
  const double across01 = cv::norm(c[1] - c[0]), across03 = cv::norm(c[3] - c[0]);
  if (across01 < 1 || across03 < 1) return r;
  Region out = r;
  auto& o = out.corners;
  if (across03 > 1.5 * across01) {  // a standing line, read after a quarter turn
    const cv::Point2f step = (c[3] - c[0]) * static_cast<float>(pad * across01 / across03);
    o[0] -= step, o[1] -= step, o[3] += step, o[2] += step;
  } else {
    const cv::Point2f step = (c[1] - c[0]) * static_cast<float>(pad * across03 / across01);
    o[0] -= step, o[3] -= step, o[1] += step, o[2] += step;
  }
  return out;
}

bool mostly_upright_text(const std::vector<Region>& regions) {
  int standing = 0, lying = 0;
  for (const Region& r : regions) {
    const double w = cv::norm(r.corners[0] - r.corners[1]),
                 h = cv::norm(r.corners[0] - r.corners[3]);
    if (w > 1.5 * h)
      ++lying;
    else if (h > 1.5 * w)
      ++standing;
  }
  return standing <= lying;
}

// Turns the view so that its text reads left to right: a quarter turn when most regions
// stand, a half turn when the line classifier finds most of the longer lines upside down.
std::vector<Region> orient(View& view, PpOcr& ocr, const Settings& s) {
  std::vector<Region> regions = ocr.detect(view.image, s.detector);
  if (!s.turns) return regions;
  if (!mostly_upright_text(regions)) {
    view = turn(view, 1);
    regions = ocr.detect(view.image, s.detector);
  }
  std::vector<const Region*> longest;
  for (const Region& r : regions) longest.push_back(&r);
  std::sort(longest.begin(), longest.end(), [](const Region* a, const Region* b) {
    return cv::norm(a->corners[0] - a->corners[1]) > cv::norm(b->corners[0] - b->corners[1]);
  });
  longest.resize(std::min<size_t>(longest.size(), 7));
  // A majority of the longest lines decides; the count stops once the rest cannot change it.
  const int votes = static_cast<int>(longest.size()), majority = votes / 2 + 1;
  int flipped = 0, upright = 0;
  for (const Region* r : longest) {
    if (flipped >= majority || upright >= majority) break;
    ++(ocr.upside_down(crop_region(view.image, *r)) > 0.5f ? flipped : upright);
  }
  if (votes > 0 && flipped >= majority) {
    // The regions turn with the page: a half turn changes no text's extent, so the detector
    // need not run again.
    const cv::Matx33d before_to_original = view.to_view.inv();
    view = turn(view, 2);
    const cv::Matx33d m = view.to_view * before_to_original;
    for (Region& r : regions) {
      const auto c = r.corners;
      for (size_t i = 0; i < 4; ++i) r.corners[i] = map_point(m, c[(i + 2) % 4]);
    }
  }
  return regions;
}

int recognise(const char* path, const Settings& s, PhaseClock* clock) {
  std::variant<cv::Mat, ImageError> loaded;
  {
    PhaseClock::Scope scope(clock, "read image");
    loaded = read_image(path);
  }
  if (auto* e = std::get_if<ImageError>(&loaded)) return fail(e->text);
  const cv::Mat image = std::move(std::get<cv::Mat>(loaded));
  if (image.cols < 8 || image.rows < 8) return 0;  // too small to hold a readable character

  // Never freed: the process ends without tearing it down (see main).
  PpOcr& ocr = *new PpOcr(s.models, clock);
  View view;
  {
    PhaseClock::Scope scope(clock, "prepare view");
    view = prepare_view(image, s);
  }
  const std::vector<Region> regions = orient(view, ocr, s);
  ocr.release_detector();  // its buffers are not needed while the lines are read
  if (!s.save.empty()) {
    cv::Mat shown = view.image.clone();
    for (const Region& r : regions) {
      for (size_t i = 0; i < 4; ++i) {
        cv::line(shown, r.corners[i], r.corners[(i + 1) % 4], cv::Scalar(0, 0, 255), 2);
      }
    }
    write_png(s.save.c_str(), shown);
  }

  std::vector<cv::Mat> lines;
  {
    PhaseClock::Scope scope(clock, "crop lines");
    for (const Region& r : regions) {
      cv::Mat line = crop_region(view.image, lengthened(r, s.crop_pad));
      if (line.rows > 1.5 * line.cols) cv::rotate(line, line, cv::ROTATE_90_COUNTERCLOCKWISE);
      lines.push_back(std::move(line));
    }
  }
  const std::vector<Reading> readings = ocr.read_packed(lines, s.pack_width, s.squeeze);
  std::vector<Piece> pieces;
  for (size_t k = 0; k < regions.size(); ++k) {
    const Reading& reading = readings[k];
    if (reading.text.empty() || reading.confidence < s.min_confidence) continue;
    Piece piece{reading.text, reading.confidence, {}};
    for (size_t i = 0; i < 4; ++i)
      piece.corners[i] = {regions[k].corners[i].x, regions[k].corners[i].y};
    pieces.push_back(std::move(piece));
  }

  const cv::Matx33d to_original = view.to_view.inv();
  const double width = image.cols, height = image.rows;
  for (const AssembledLine& line : assemble_lines(pieces, s.assembly)) {
    // The line's box: the corners of its pieces taken back to the original image.
    double left = width, right = 0, top = height, bottom = 0;
    for (size_t i : line.pieces) {
      for (const Point& c : pieces[i].corners) {
        const cv::Point2f p = map_point(to_original, cv::Point2f(float(c.x), float(c.y)));
        left = std::min(left, double(p.x));
        right = std::max(right, double(p.x));
        top = std::min(top, double(p.y));
        bottom = std::max(bottom, double(p.y));
      }
    }
    left = std::clamp(left, 0.0, width), right = std::clamp(right, left, width);
    top = std::clamp(top, 0.0, height), bottom = std::clamp(bottom, top, height);
    std::string text = line.text;
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    std::printf("%s\t%s\t%lld\t%lld\t%lld\t%lld\n", text.c_str(),
                format_confidence(line.confidence).c_str(), thousandths(left, width),
                thousandths(height - bottom, height), thousandths(right - left, width),
                thousandths(bottom - top, height));
  }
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

// Most of the first pass through the detector went to page faults: every layer's output is
// fresh memory, faulted in 4 KiB at a time. The network layers also allocate and free large
// buffers at every pass; served from mapped memory each time, they would cost a page fault per
// page again and again. So the heap is grown once, by more than a recognition needs, that
// stretch is asked to be backed by 2 MiB pages (taken only as it is touched), and it is never
// given back; buffers up to 32 MiB come from it. (glibc can do this itself, but reads that wish
// only from the environment at start.)
void heap_on_huge_pages() {
  constexpr size_t kMiB = 1024 * 1024, kHugePage = 2 * kMiB, kStretch = 512 * kMiB;
  mallopt(M_MMAP_THRESHOLD, 32 * kMiB);
  mallopt(M_TRIM_THRESHOLD, 2 * kStretch);
  mallopt(M_TOP_PAD, kStretch);
  const auto start = reinterpret_cast<uintptr_t>(sbrk(0));
  // More than the heap's first free room, so it grows by the pad; volatile, or the compiler
  // drops the pair.
  void* volatile grow = std::malloc(kMiB);
  std::free(grow);
  mallopt(M_TOP_PAD, 128 * 1024);  // glibc's default again: later growth takes what it needs
  const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace

int main(int argc, char** argv) {
  heap_on_huge_pages();
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  cv::setNumThreads(1);  // one image at a time on a shared machine; threads only add overhead
  Settings settings;
  settings.models = default_model_dir(argv[0]);
  const char* path = nullptr;
  if (argc == 2) {
    path = argv[1];  // the one form the application uses: any path, even one starting with "-"
  } else {
    int i = 1;
    for (; i + 1 < argc && std::strcmp(argv[i], "--set") == 0; i += 2) {
      bool applied = false;
      try {
        applied = apply_setting(settings, argv[i + 1]);
      } catch (const std::exception&) {  // a number that does not read
      }
      if (!applied) return fail("bad setting " + std::string(argv[i + 1]));
    }
    if (i + 2 == argc && std::strcmp(argv[i], "--") == 0) path = argv[i + 1];
  }
  if (!path) {
    std::fprintf(stderr, "usage: zennick-ocr IMAGE | zennick-ocr [--set NAME=VALUE]... -- IMAGE\n");
    return 2;
  }
  if (settings.onednn) use_onednn_convolution();
  if (settings.direct_eltwise) use_direct_eltwise();
  if (settings.onednn_fc) use_onednn_inner_product();
  PhaseClock clock;
  PhaseClock* timing = settings.timing ? &clock : nullptr;
  int status = 1;
  try {
    status = recognise(path, settings, timing);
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
    std::fprintf(stderr, "timing %-24s %7lld\n", "blocked hand-overs", blocked_hand_overs());
  }
  // The result is out; tearing down the networks and the libraries' state would only give
  // memory back to a process about to end (about 0.02 s of CPU per image).
  std::fflush(stderr);
  _exit(std::fflush(stdout) == 0 ? status : 1);
}
