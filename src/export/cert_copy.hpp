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

// The watermark's text: the purpose line and the date ("YYYY-MM-DD").
std::string watermark_text(const std::string& purpose, const std::string& date);

// The whole PDF: pictures in order, as many on a page as fit one above the other, centred.
// Fails with cairo's text when the surface reports an error.
Result<std::string> render_copy_pdf(const std::vector<CopyPicture>& pictures,
                                    const std::string& watermark);

// The watermark alone over a transparent `width`×`height` picture, as a PNG: laid over a
// scan of that size, it gives the same marks as the PDF (used for exports as pictures).
Result<std::string> render_watermark_png(int width, int height, const std::string& watermark);

}  // namespace exporting
