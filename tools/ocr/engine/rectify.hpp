#pragma once
// Photo preparation before detection: finds a document lying in the frame and warps it flat
// (perspective), evens out uneven light, and turns the page by quarter turns. Every step
// keeps the homography from the original image, so boxes can be reported there.
#include <array>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

namespace zennick_ocr {

struct View {
  cv::Mat image;                             // BGR
  cv::Matx33d to_view = cv::Matx33d::eye();  // original pixel -> view pixel
};

// The four corners (clockwise from top-left) of a document that fills at least
// `min_fraction` of the frame and stands out from its background, if one is found: the largest
// of find_documents.
std::optional<std::array<cv::Point2f, 4>> find_document(const cv::Mat& bgr, double min_fraction);

// Every paper-like quadrilateral covering at least `min_fraction` of the frame, largest first,
// at most `most`: a card and a sheet beside it, a card lying on a sheet. The two edges of one
// outline count once, and a small quadrilateral inside a paper (a photo box) is no paper.
std::vector<std::array<cv::Point2f, 4>> find_documents(const cv::Mat& bgr, double min_fraction,
                                                       size_t most);

// The document warped to a rectangle; its size follows the corners' edge lengths.
View rectify(const cv::Mat& bgr, const std::array<cv::Point2f, 4>& corners);

// The view turned clockwise by `quarter_turns` (1, 2 or 3).
View turn(const View& view, int quarter_turns);

// Divides each channel by a smooth estimate of the light falling on the page.
cv::Mat even_light(const cv::Mat& bgr);

// Seal ink taken out: pixels whose red stands well above their green and blue (by more than
// `margin` of 255) fade out, paler in proportion to their redness. Seals stamped over a value
// otherwise cut it short or add their own characters to it. With `against_paper`, each channel
// is first taken as a share of the paper colour around the pixel, so that a tinted or dim
// light neither hides a seal nor makes the paper itself look red, and the ink becomes that
// paper colour (a paler or darker trace would still be found as text). Without it, the raw
// colour is compared and the ink becomes a grey paler than its red channel.
cv::Mat drop_red_ink(const cv::Mat& bgr, int margin, bool against_paper);

// The colour of the paper around each pixel: print taken out, slow changes of light kept.
cv::Mat paper_colour(const cv::Mat& bgr);

// A point of the original image mapped by a homography.
cv::Point2f map_point(const cv::Matx33d& h, cv::Point2f p);

}  // namespace zennick_ocr
