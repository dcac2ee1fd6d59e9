#pragma once
// The 复印件 of a certificate: its flat scans laid out on A4 pages at the document's true size,
// each under a watermark that repeats diagonally across the whole picture, so that no part of it
// can be cropped out without the text. The watermark is laid out by pango as plain text (never
// markup) and drawn by cairo, so the PDF carries it as text a reader can find; the scans' JPEG
// bytes are embedded as they are (never decoded or compressed again here).
#include <cstdint>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace exporting {

struct CopyPicture {
  std::vector<uint8_t> jpeg;  // the scan, as stored
  int width = 0;              // its pixels
  int height = 0;
  double width_mm = 0;  // printed size
  double height_mm = 0;
};

// Identity cards (ISO/IEC 7810 ID-1).
inline constexpr double kCardWidthMm = 85.6;
inline constexpr double kCardHeightMm = 54.0;
// A passport's data page (ISO/IEC 7810 ID-3) and A5, both as they lie in landscape and
// portrait respectively; fixed_size turns them with the picture.
inline constexpr double kPassportWidthMm = 125.0;
inline constexpr double kPassportHeightMm = 88.0;
inline constexpr double kA5WidthMm = 148.0;
inline constexpr double kA5HeightMm = 210.0;
// The page, its margins, and the gap between pictures on one page. A page whose first picture
// is wider than the upright page's printable area is laid sideways (A4 landscape).
inline constexpr double kPageWidthMm = 210.0;
inline constexpr double kPageHeightMm = 297.0;
inline constexpr double kMarginMm = 20.0;
inline constexpr double kGapMm = 15.0;
inline constexpr double kAreaWidthMm = kPageWidthMm - 2 * kMarginMm;
inline constexpr double kAreaHeightMm = kPageHeightMm - 2 * kMarginMm;
// The default purpose line.
inline constexpr const char* kDefaultPurpose = "仅供____使用，他用无效";

// The printed size of a picture of `width`×`height` pixels: an identity card's at its true size
// (turned with the picture), anything else as large as it fits in the page's printable area.
struct PrintedSize {
  double width_mm;
  double height_mm;
};
PrintedSize card_size(int width, int height);
PrintedSize page_fitted_size(int width, int height);
// `size` as it is, or turned a quarter when the picture stands and the size lies (or the other
// way round): the document is drawn at exactly that size, its longer side along the picture's.
PrintedSize fixed_size(int width, int height, PrintedSize size);

// The watermark's text: the purpose line and the date ("YYYY-MM-DD").
std::string watermark_text(const std::string& purpose, const std::string& date);

// The whole PDF: pictures in order, as many on a page as fit one above the other, centred; A4
// upright, or sideways for a picture only that way fits.
// Fails with cairo's text when the surface reports an error.
Result<std::string> render_copy_pdf(const std::vector<CopyPicture>& pictures,
                                    const std::string& watermark);

// The watermark alone over a transparent `width`×`height` picture, as a PNG: laid over a
// scan of that size, it gives the same marks as the PDF (used for exports as pictures).
Result<std::string> render_watermark_png(int width, int height, const std::string& watermark);

}  // namespace exporting
