#include "pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "image_input.hpp"
#include "line_layout.hpp"
#include "rectify.hpp"

namespace zennick_ocr {
namespace {

NetworkOptions network_options(const Settings& s,
                               const std::shared_ptr<ConvolutionBuffers>& buffers) {
  return NetworkOptions{s.hand_over, buffers};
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
// `quarter_turns` counts the clockwise turns made.
std::vector<Region> orient(View& view, Detector& detector, LineClassifier& classifier,
                           const Settings& s, int& quarter_turns) {
  quarter_turns = 0;
  std::vector<Region> regions = detector.detect(view.image, s.detector);
  if (!s.turns) return regions;
  if (!mostly_upright_text(regions)) {
    view = turn(view, 1);
    quarter_turns = 1;
    regions = detector.detect(view.image, s.detector);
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
    ++(classifier.upside_down(crop_region(view.image, *r)) > 0.5f ? flipped : upright);
  }
  if (votes > 0 && flipped >= majority) {
    // The regions turn with the page: a half turn changes no text's extent, so the detector
    // need not run again.
    const cv::Matx33d before_to_original = view.to_view.inv();
    view = turn(view, 2);
    quarter_turns += 2;
    const cv::Matx33d m = view.to_view * before_to_original;
    for (Region& r : regions) {
      const auto c = r.corners;
      for (size_t i = 0; i < 4; ++i) r.corners[i] = map_point(m, c[(i + 2) % 4]);
    }
  }
  return regions;
}

// View pixels per pixel of the photo scaled to a 1600-pixel longer side, at the photo's centre.
double frame_scale(const View& view, cv::Size photo) {
  const cv::Point2f centre(static_cast<float>(photo.width) / 2.0f,
                           static_cast<float>(photo.height) / 2.0f);
  const cv::Point2f o = map_point(view.to_view, centre);
  const double along_x = cv::norm(map_point(view.to_view, centre + cv::Point2f(1, 0)) - o);
  const double along_y = cv::norm(map_point(view.to_view, centre + cv::Point2f(0, 1)) - o);
  const double per_photo_pixel = std::sqrt(along_x * along_y);
  return per_photo_pixel * std::max(photo.width, photo.height) / 1600.0;
}

void save_view(const std::string& path, const View& view, const std::vector<Region>& regions) {
  cv::Mat shown = view.image.clone();
  for (const Region& r : regions) {
    for (size_t i = 0; i < 4; ++i) {
      cv::line(shown, r.corners[i], r.corners[(i + 1) % 4], cv::Scalar(0, 0, 255), 2);
    }
  }
  write_png(path.c_str(), shown);
}

}  // namespace

Pipeline::Pipeline(Settings settings, PhaseClock* clock)
    : settings_(std::move(settings)),
      clock_(clock),
      buffers_(ConvolutionContext::make_buffers()),
      detector_(settings_.models / "det.onnx", network_options(settings_, buffers_), clock),
      classifier_(settings_.models / "cls.onnx", network_options(settings_, buffers_), clock),
      recogniser_(settings_.models, network_options(settings_, buffers_), clock) {}

int Pipeline::upright_turns(const cv::Mat& image) {
  View view;
  {
    PhaseClock::Scope scope(clock_, "prepare view");
    view = prepare_view(image, settings_);
  }
  int quarter_turns = 0;
  orient(view, detector_, classifier_, settings_, quarter_turns);
  detector_.release();
  classifier_.release();
  return quarter_turns;
}

Recognition Pipeline::recognise(const cv::Mat& image) {
  const Settings& s = settings_;
  View view;
  {
    PhaseClock::Scope scope(clock_, "prepare view");
    view = prepare_view(image, s);
  }
  int quarter_turns = 0;
  const std::vector<Region> regions = orient(view, detector_, classifier_, s, quarter_turns);
  // Their buffers are not needed while the lines are read.
  detector_.release();
  classifier_.release();
  if (!s.save.empty()) save_view(s.save, view, regions);

  std::vector<cv::Mat> lines;
  {
    PhaseClock::Scope scope(clock_, "crop lines");
    for (const Region& r : regions) {
      cv::Mat line = crop_region(view.image, lengthened(r, s.crop_pad));
      if (line.rows > 1.5 * line.cols) cv::rotate(line, line, cv::ROTATE_90_COUNTERCLOCKWISE);
      lines.push_back(std::move(line));
    }
  }
  const std::vector<Reading> readings = recogniser_.read_packed(lines, s.pack_width, s.squeeze);
  std::vector<Piece> pieces;
  for (size_t k = 0; k < regions.size(); ++k) {
    const Reading& reading = readings[k];
    if (reading.text.empty() || reading.confidence < s.min_confidence) continue;
    Piece piece{reading.text, reading.confidence, {}};
    for (size_t i = 0; i < 4; ++i)
      piece.corners[i] = {regions[k].corners[i].x, regions[k].corners[i].y};
    pieces.push_back(std::move(piece));
  }

  Recognition out;
  out.quarter_turns = quarter_turns;
  {
    PhaseClock::Scope scope(clock_, "quality");
    std::vector<float> confidences;
    for (const Piece& p : pieces) confidences.push_back(p.confidence);
    out.quality = assess_quality(view.image, regions, confidences, frame_scale(view, image.size()),
                                 s.quality);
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
    TextLine text_line;
    text_line.left = std::clamp(left, 0.0, width);
    text_line.right = std::clamp(right, text_line.left, width);
    text_line.top = std::clamp(top, 0.0, height);
    text_line.bottom = std::clamp(bottom, text_line.top, height);
    text_line.text = line.text;
    std::replace_if(
        text_line.text.begin(), text_line.text.end(),
        [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    text_line.confidence = line.confidence;
    out.lines.push_back(std::move(text_line));
  }
  return out;
}

}  // namespace zennick_ocr
