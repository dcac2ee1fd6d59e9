#include "pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <optional>

#include "character_confidence.hpp"
#include "document_choice.hpp"
#include "image_input.hpp"
#include "line_layout.hpp"
#include "rectify.hpp"

namespace zennick_ocr {
namespace {

using Quad = std::array<cv::Point2f, 4>;

// Papers read at most: a card, a sheet beside it and one more.
constexpr size_t kMostPapers = 3;
// A text block of at least this many pieces is a paper's text, not a stray mark.
constexpr int kBlockPieces = 3;
// More lines than a certificate prints: a page of other text is mixed in.
constexpr size_t kMostCertificateLines = 20;

NetworkOptions network_options(const Settings& s,
                               const std::shared_ptr<ConvolutionBuffers>& buffers) {
  return NetworkOptions{s.hand_over, buffers};
}

// The view the detector reads of one paper (or of the whole frame when `corners` is empty):
// flattened, no larger than needed, seal ink taken out.
View prepare_view(const cv::Mat& image, const std::optional<Quad>& corners, const Settings& s) {
  View view;
  if (corners) view = rectify(image, *corners);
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

std::vector<cv::Point2f> points(const Quad& q) {
  return {q.begin(), q.end()};
}

double area_of(const Quad& q) {
  return cv::contourArea(points(q));
}

// The papers lying on `own` (all of them when the whole frame is read): their text is kept
// apart from the rest of the view's.
std::vector<Quad> papers_within(const std::vector<Quad>& papers, const Quad* own) {
  std::vector<Quad> out;
  for (const Quad& q : papers) {
    if (own == &q) continue;
    if (own) {
      std::vector<cv::Point2f> common;
      if (cv::intersectConvexConvex(points(q), points(*own), common, true) < 0.8 * area_of(q))
        continue;
    }
    out.push_back(q);
  }
  return out;
}

// Each piece's paper among `papers` (original image pixels), as 1 + the index of the smallest
// one holding its centre, 0 for none: lines are never joined across two papers.
void mark_papers(std::vector<Piece>& pieces, const std::vector<Quad>& papers,
                 const cv::Matx33d& to_view) {
  if (papers.empty()) return;
  std::vector<std::vector<cv::Point2f>> in_view;
  std::vector<double> areas;
  for (const Quad& q : papers) {
    std::vector<cv::Point2f> c;
    for (const cv::Point2f& p : q) c.push_back(map_point(to_view, p));
    areas.push_back(std::abs(cv::contourArea(c)));
    in_view.push_back(std::move(c));
  }
  for (Piece& piece : pieces) {
    cv::Point2f centre(0, 0);
    for (const Point& c : piece.corners) centre += cv::Point2f(float(c.x), float(c.y)) / 4.0f;
    double smallest = 0;
    for (size_t i = 0; i < in_view.size(); ++i) {
      if (cv::pointPolygonTest(in_view[i], centre, false) < 0) continue;
      if (piece.paper == 0 || areas[i] < smallest) {
        piece.paper = static_cast<int>(i) + 1;
        smallest = areas[i];
      }
    }
  }
}

// The outline of each text block of `pieces` (text_blocks): the smallest turned rectangle
// around its pieces, clockwise from its top-left.
std::vector<Quad> block_outlines(const std::vector<Piece>& pieces) {
  const std::vector<int> of = text_blocks(pieces);
  const int count = of.empty() ? 0 : *std::max_element(of.begin(), of.end()) + 1;
  std::vector<std::vector<cv::Point2f>> corners(static_cast<size_t>(count));
  for (size_t i = 0; i < pieces.size(); ++i) {
    for (const Point& c : pieces[i].corners)
      corners[static_cast<size_t>(of[i])].emplace_back(float(c.x), float(c.y));
  }
  std::vector<Quad> out;
  for (const auto& c : corners) {
    cv::Point2f p[4];
    cv::minAreaRect(c).points(p);  // bottom-left, top-left, top-right, bottom-right
    out.push_back({p[1], p[2], p[3], p[0]});
  }
  return out;
}

// A block's outline grown by two text heights on every side: the margin of the paper, and the
// ends of lines the detector found only in part.
Quad widened(const Quad& q, const std::vector<Piece>& pieces, const std::vector<int>& of,
             int block) {
  std::vector<double> heights;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (of[i] != block) continue;
    const auto& c = pieces[i].corners;
    heights.push_back(std::hypot(c[3].x - c[0].x, c[3].y - c[0].y));
  }
  std::nth_element(heights.begin(), heights.begin() + static_cast<long>(heights.size() / 2),
                   heights.end());
  const float pad = static_cast<float>(2 * heights[heights.size() / 2]);
  Quad out;
  for (size_t i = 0; i < 4; ++i) {
    // Each corner moves out along both edges that meet there.
    const cv::Point2f a = q[i] - q[(i + 1) % 4], b = q[i] - q[(i + 3) % 4];
    const double la = cv::norm(a), lb = cv::norm(b);
    out[i] = q[i] + (la > 0 ? a * static_cast<float>(pad / la) : cv::Point2f()) +
             (lb > 0 ? b * static_cast<float>(pad / lb) : cv::Point2f());
  }
  return out;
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
    // The turn of the largest paper, as the flat scan takes it.
    std::optional<Quad> paper;
    if (settings_.rectify) paper = find_document(image, settings_.document_fraction);
    view = prepare_view(image, paper, settings_);
  }
  int quarter_turns = 0;
  orient(view, detector_, classifier_, settings_, quarter_turns);
  detector_.release();
  classifier_.release();
  return quarter_turns;
}

Recognition Pipeline::recognise(const cv::Mat& image) {
  const Settings& s = settings_;
  std::vector<Quad> papers;
  {
    PhaseClock::Scope scope(clock_, "find papers");
    if (s.rectify) papers = find_documents(image, s.document_fraction, kMostPapers);
  }
  // Each paper is read; the one whose text looks most like a certificate is the document. The
  // whole frame is read as well when no paper's text does (a card not told apart from its
  // background, or lying on another paper): its text blocks are then the papers.
  std::vector<Recognition> readings;
  std::vector<PaperReading> measures;
  const double frame_area = static_cast<double>(image.cols) * image.rows;
  auto read = [&](const std::optional<Quad>& paper, const std::vector<Quad>& apart,
                  std::vector<Piece>* pieces) {
    View view;
    {
      PhaseClock::Scope scope(clock_, "prepare view");
      view = prepare_view(image, paper, s);
    }
    Recognition r = recognise_view(std::move(view), image, apart, pieces);
    std::vector<std::string> texts;
    for (const TextLine& l : r.lines) texts.push_back(l.text);
    PaperReading m;
    m.labels = certificate_labels_found(texts);
    m.lines = r.lines.size();
    if (paper) {
      const auto& c = *paper;
      const double w = (cv::norm(c[1] - c[0]) + cv::norm(c[2] - c[3])) / 2,
                   h = (cv::norm(c[3] - c[0]) + cv::norm(c[2] - c[1])) / 2;
      m.area = area_of(c) / frame_area;
      m.aspect = std::max(w, h) / std::max(1.0, std::min(w, h));
    } else {
      m.area = 1;
      m.aspect = static_cast<double>(std::max(image.cols, image.rows)) /
                 std::max(1, std::min(image.cols, image.rows));
    }
    readings.push_back(std::move(r));
    measures.push_back(m);
  };
  for (const Quad& paper : papers) read(paper, papers_within(papers, &paper), nullptr);
  const bool certificate_found = std::any_of(measures.begin(), measures.end(), [](const auto& m) {
    return m.labels >= kCertificateLabels;
  });
  // The frame read whole, when it holds more than one paper's text: the document's lines
  // cannot be told from the others'.
  std::optional<size_t> mixed_frame;
  if (!certificate_found) {
    std::vector<Piece> pieces;
    read(std::nullopt, papers_within(papers, nullptr), &pieces);
    {
      const std::vector<int> of = text_blocks(pieces);
      std::vector<int> sizes(pieces.size(), 0);
      for (int b : of) ++sizes[static_cast<size_t>(b)];
      if (std::count_if(sizes.begin(), sizes.end(), [](int n) { return n >= kBlockPieces; }) > 1)
        mixed_frame = measures.size() - 1;
    }
    if (measures.back().labels >= kCertificateLabels) {
      const std::vector<Quad> blocks = block_outlines(pieces);
      if (blocks.size() > 1) {
        // The block holding the most labels, read again on its own at full resolution.
        const std::vector<int> of = text_blocks(pieces);
        std::vector<std::vector<std::string>> texts(blocks.size());
        for (size_t i = 0; i < pieces.size(); ++i)
          texts[static_cast<size_t>(of[i])].push_back(pieces[i].text);
        size_t best = 0;
        std::vector<int> labels;
        for (size_t b = 0; b < blocks.size(); ++b) {
          labels.push_back(certificate_labels_found(texts[b]));
          if (labels[b] > labels[best]) best = b;
        }
        if (labels[best] >= kCertificateLabels) {
          const size_t whole = measures.size() - 1;
          // Kept apart from it: the blocks of other print (a column of the card's own values
          // may have come out as a block of its own, and must still join its labels).
          std::vector<int> sizes(blocks.size(), 0);
          for (int b : of) ++sizes[static_cast<size_t>(b)];
          std::vector<Quad> apart = {blocks[best]};
          for (size_t b = 0; b < blocks.size(); ++b) {
            if (b != best && labels[b] == 0 && sizes[b] >= kBlockPieces) apart.push_back(blocks[b]);
          }
          read(widened(blocks[best], pieces, of, static_cast<int>(best)), apart, nullptr);
          // The frame read whole mixes the block's lines with the other papers'.
          if (measures.back().labels >= kCertificateLabels) measures[whole].labels = -1;
        }
      }
    }
  }
  const size_t chosen = choose_document(measures);
  Recognition out = std::move(readings[chosen]);
  // Text that holds no certificate's labels at all, or mixed with another paper's (more text
  // blocks, or more lines than a certificate prints, where no paper was told apart): whatever
  // was read is not the document alone.
  const bool paper_chosen = chosen < papers.size();
  if (out.quality.ok && !out.lines.empty() &&
      (measures[chosen].labels == 0 || mixed_frame == chosen ||
       (!paper_chosen && out.lines.size() > kMostCertificateLines))) {
    out.quality.ok = false;
    out.quality.reason = "no_document";
  }
  return out;
}

Recognition Pipeline::recognise_view(View view, const cv::Mat& image,
                                     const std::vector<Quad>& papers,
                                     std::vector<Piece>* in_image) {
  const Settings& s = settings_;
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
  std::vector<const Reading*> piece_readings;  // the reading of each piece
  for (size_t k = 0; k < regions.size(); ++k) {
    const Reading& reading = readings[k];
    if (reading.text.empty() || reading.confidence < s.min_confidence) continue;
    piece_readings.push_back(&reading);
    Piece piece{reading.text, reading.confidence, {}};
    for (size_t i = 0; i < 4; ++i)
      piece.corners[i] = {regions[k].corners[i].x, regions[k].corners[i].y};
    pieces.push_back(std::move(piece));
  }
  mark_papers(pieces, papers, view.to_view);
  if (in_image) {
    const cv::Matx33d back = view.to_view.inv();
    for (Piece p : pieces) {
      for (Point& c : p.corners) {
        const cv::Point2f q = map_point(back, cv::Point2f(float(c.x), float(c.y)));
        c = {q.x, q.y};
      }
      in_image->push_back(std::move(p));
    }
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
    std::string pieces_text;
    std::vector<float> pieces_characters;
    for (size_t i : line.pieces) {
      pieces_text += piece_readings[i]->text;
      const std::vector<float>& c = piece_readings[i]->characters;
      pieces_characters.insert(pieces_characters.end(), c.begin(), c.end());
    }
    text_line.characters = line_character_confidences(line.text, pieces_text, pieces_characters);
    out.lines.push_back(std::move(text_line));
  }
  return out;
}

}  // namespace zennick_ocr
