/*
 * Makes a scan of a picture by running the scanner program as a child under time, memory and
 * output limits. make_scan checks the request before it writes a file, gives the picture on
 * standard input, the choices as arguments and an overlay as a second temporary file. It then
 * judges how the child ended, and only a successful run reaches parse_answer, which checks the
 * header line against the bytes that follow. The rotation rule is the same for the request and for
 * the answer.
 */
#include "images/scan_maker.hpp"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "util/child_process.hpp"
#include "util/temp_file.hpp"
#include "util/utf8.hpp"

namespace images {
namespace {

using Kind = DecodeFailure::Kind;

// Room for a scan of the full kMaxImageBytes, plus 8 MiB for the header line and the thumbnail.
constexpr size_t kMaxAnswer = kMaxImageBytes + 8 * 1024 * 1024;

// Positive when the path o, a, b turns clockwise on a picture whose y grows downwards: (0,0),
// (1,0), (1,1) gives 1 * 1 - 0 * 1 = 1. Zero means the three points lie on one line.
double cross(ImagePoint o, ImagePoint a, ImagePoint b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Joins the corners as x,y,x,y with six decimals and a comma before each pair but the first.
// Corners that passed usable_corners lie in 0 to 1, so a pair takes at most 18 characters of the
// buffer.
std::string corners_argument(const ImageCorners& c) {
  std::string out;
  for (const ImagePoint& p : c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%.6f,%.6f", out.empty() ? "" : ",", p.x, p.y);
    out += buf;
  }
  return out;
}

// "zennick-scan 1 <source> <8 fractions> <rotation> <w> <h> <n> <tw> <th> <tn>" and the bytes
// after it (tools/scan/main.cpp).
std::optional<MadeScan> parse_answer(const std::string& out, Format format) {
  const size_t eol = out.find('\n');
  if (eol == std::string::npos || eol > 400) return std::nullopt;
  std::istringstream line(out.substr(0, eol));
  std::string magic, version, source;
  MadeScan scan;
  long long w = 0, h = 0, n = 0, tw = 0, th = 0, tn = 0;
  if (!(line >> magic >> version >> source) || magic != "zennick-scan" || version != "1") {
    return std::nullopt;
  }
  for (ImagePoint& p : scan.corners) {
    if (!(line >> p.x >> p.y)) return std::nullopt;
  }
  if (!(line >> scan.rotation >> w >> h >> n >> tw >> th >> tn)) return std::nullopt;
  if (source == "found")
    scan.source = MadeScan::Source::Found;
  else if (source == "given")
    scan.source = MadeScan::Source::Given;
  else if (source == "frame")
    scan.source = MadeScan::Source::Frame;
  else
    return std::nullopt;
  const size_t body = out.size() - eol - 1;
  // The sides are capped at kMaxSide + 1 before the cast to int, because a huge value could wrap
  // to a small one: 2^32 + 100 would become 100 and pass, while the capped value is refused. Zero
  // and negative sides are caught by the separate tests on w and h.
  if (n <= 0 || tn <= 0 || static_cast<unsigned long long>(n) > kMaxImageBytes ||
      static_cast<unsigned long long>(n) + static_cast<unsigned long long>(tn) != body ||
      !within_limits({static_cast<int>(std::min<long long>(w, kMaxSide + 1)),
                      static_cast<int>(std::min<long long>(h, kMaxSide + 1))}) ||
      w <= 0 || h <= 0 || tw <= 0 || th <= 0 || tw > kThumbnailSide || th > kThumbnailSide ||
      !usable_rotation(scan.rotation)) {
    return std::nullopt;
  }
  for (const ImagePoint& p : scan.corners) {
    // Written as a negated range so that a NaN is refused as well, since each comparison with it
    // is false.
    if (!(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1)) return std::nullopt;
  }
  const auto* base = reinterpret_cast<const uint8_t*>(out.data()) + eol + 1;
  // The header line does not name the scan's format, so it is the one the caller asked for.
  scan.scan = {std::vector<uint8_t>(base, base + n), format, static_cast<int>(w),
               static_cast<int>(h)};
  scan.thumbnail = {std::vector<uint8_t>(base + n, base + n + tn), Format::Jpeg,
                    static_cast<int>(tw), static_cast<int>(th)};
  return scan;
}

}  // namespace

// Accepts four corners in clockwise order, starting from whichever one, that form a convex shape.
// The unit square (0,0), (1,0), (1,1), (0,1) gives a cross product of 1 at each step. With its
// last two corners swapped the outline crosses itself, the second step gives -1, and it is
// refused.
bool usable_corners(const ImageCorners& c) {
  for (const ImagePoint& p : c) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < 0 || p.x > 1 || p.y < 0 || p.y > 1) {
      return false;
    }
  }
  for (size_t i = 0; i < 4; ++i) {
    if (cross(c[i], c[(i + 1) % 4], c[(i + 2) % 4]) <= 0) return false;
    // Lengths are in fractions of the picture, so each edge must span at least 0.02: corners at
    // (0.50, 0.5) and (0.51, 0.5) are too close.
    if (std::hypot(c[i].x - c[(i + 1) % 4].x, c[i].y - c[(i + 1) % 4].y) < 0.02) return false;
  }
  return true;
}

bool usable_rotation(int rotation) {
  return rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270;
}

// An empty side is allowed. Pages run from 1 to 99 without a leading zero: "page:7" and "page:42"
// pass, "page:0", "page:07" and "page:100" do not.
bool usable_side(std::string_view side) {
  if (side.empty() || side == "front" || side == "back") return true;
  if (!side.starts_with("page:") || side.size() < 6 || side.size() > 7) return false;
  const std::string_view n = side.substr(5);
  if (n[0] == '0') return false;
  for (char c : n) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Result<MadeScan, DecodeFailure> make_scan(const Scanner& scanner, std::span<const uint8_t> picture,
                                          const ScanRequest& request) {
  if (request.corners && !usable_corners(*request.corners)) {
    return DecodeFailure{Kind::Refused, "四个角的位置无效"};
  }
  if (!usable_rotation(request.rotation)) return DecodeFailure{Kind::Refused, "旋转角度无效"};
  if (request.covers.size() > kMaxCovers) return DecodeFailure{Kind::Refused, "遮盖区域过多"};
  auto file = util::write_temp_file(picture, "zennick_scan_", ".img");
  if (!file) return temp_file_failure(file.error());
  util::ChildCommand command;
  command.program = scanner.program.string();
  // This assignment replaces the whole argument list, so it has to come before the push_backs.
  if (request.corners) command.args = {"--corners", corners_argument(*request.corners)};
  command.args.push_back("--rotation");
  command.args.push_back(std::to_string(request.rotation));
  for (const auto& box : request.covers) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.6f,%.6f,%.6f,%.6f", box[0], box[1], box[2], box[3]);
    command.args.push_back("--cover");
    command.args.push_back(buf);
  }
  command.stdin_path = file.value().path();
  // Declared outside the block so that the overlay's TempFile object still exists when the child
  // runs and opens its path.
  std::optional<util::TempFile> overlay;
  if (request.overlay_png) {
    const auto* p = reinterpret_cast<const uint8_t*>(request.overlay_png->data());
    auto written = util::write_temp_file(std::span(p, request.overlay_png->size()),
                                         "zennick_overlay_", ".png");
    if (!written)
      return DecodeFailure{Kind::NotStarted, "写入临时文件失败: " + written.error().text};
    overlay = std::move(written).value();
    command.args.push_back("--overlay");
    command.args.push_back(overlay->path());
  }
  if (request.png) command.args.push_back("--png");
  command.time_limit = scanner.limits.time;
  command.memory_limit = scanner.limits.memory;
  command.output_limit = kMaxAnswer;
  auto ran = util::run_child(command);
  if (!ran) return DecodeFailure{Kind::NotStarted, "扫描程序无法启动: " + ran.error().text};
  const util::ChildOutput& child = ran.value();
  // As the child may match several of these checks, their order decides which failure is reported,
  // with the timeout first.
  if (child.timed_out) return DecodeFailure{Kind::OverLimit, "生成扫描件超时"};
  if (child.signal != 0) {
    return DecodeFailure{Kind::OverLimit, "生成扫描件超出内存限制或异常终止（信号 " +
                                              std::to_string(child.signal) + "）"};
  }
  if (child.too_much_output) return DecodeFailure{Kind::NotStarted, "扫描程序的输出过大"};
  if (!child.succeeded) return helper_refusal(child, "无法生成扫描件");
  // The format must follow the same flag that added "--png" above, or the scan would be labelled
  // with the wrong one.
  auto scan = parse_answer(child.out, request.png ? Format::Png : Format::Jpeg);
  if (!scan) return DecodeFailure{Kind::NotStarted, "扫描程序的输出无法识别"};
  return std::move(*scan);
}

}  // namespace images
