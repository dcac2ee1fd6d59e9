#pragma once
// Whether a photo can be read reliably: sharpness of the text, light on the page and the size of
// the text in the frame, measured on what the detector found. A photo below what reads reliably
// gets a reason, which the application shows beside whatever was read.
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "line_image.hpp"

namespace zennick_ocr {

struct QualityRules {
  // Sharpness: the mean squared second derivative across a line's text, at a text height of
  // 32 pixels, as a share of the line's own contrast (variance). Hand-shake and focus blur
  // take the fine strokes away first.
  double min_sharpness = 0.08;
  double min_paper_light = 60;  // brightness (0 to 255) of the paper: its 90th percentile
  // The median height of the text, in pixels of the photo scaled to a 1600-pixel longer side.
  double min_text_height = 9;
  // Fewer pieces read than any certificate holds lines: the document is too small to read (or
  // mostly outside the frame).
  int min_pieces = 4;
  // The recogniser's own mean confidence over the pieces read. On the tuning photos it was
  // 0.94 or more; readings of blurred, dim or small documents that came out wrong mostly fell
  // below 0.93.
  double min_mean_confidence = 0.935;
  // A soft photo (sharpness below `soft_sharpness`) with a piece read less surely than
  // `min_soft_confidence`: hand-shake that turned a character into another ("A1" read "AI")
  // while the rest of the page read well.
  double soft_sharpness = 0.45;
  double min_soft_confidence = 0.76;
};

struct Quality {
  bool ok = true;
  std::string reason;  // "blurred", "too_dark", "too_small" or "no_document" when not ok
  // The measures, for tuning.
  double sharpness = 0, paper_light = 0, text_height = 0, mean_confidence = 0;
  double lowest_confidence = 0;  // of the pieces read
};

// `view`: the image the regions were found on; `frame_scale`: view pixels per pixel of the photo
// scaled to a 1600-pixel longer side. `confidences`: of the pieces read.
Quality assess_quality(const cv::Mat& view, const std::vector<Region>& regions,
                       const std::vector<float>& confidences, double frame_scale,
                       const QualityRules& rules);

}  // namespace zennick_ocr
