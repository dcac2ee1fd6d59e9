#pragma once
// Prepares a photo for Tesseract: one colour channel (red seals vanish in it), adaptive
// (Sauvola) binarisation, and removal of blobs far taller than text (photos, seal centres,
// card edges), which would otherwise pull text lines apart in a single-block layout.
#include <leptonica/allheaders.h>

#include <memory>
#include <string>

namespace zennick_ocr {

struct PixDeleter {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

struct PreprocessRules {
  std::string channel = "red";  // "red", "green" or "grey"
  double sauvola_factor = 0.34;
  double max_blob_height = 2.4;  // in median component heights
  // Larger text is scaled down to this median component height: the small Chinese model
  // reads such text better, and faster (measured on generated documents: 16 beat 12 to 26).
  int max_text_height = 16;
  int min_text_height = 0;  // smaller text is scaled up to this median component height
};

// 8-bit grey image from one channel (colour images) or the luminance (others).
PixPtr to_grey(Pix* pix, const std::string& channel);

// The image Tesseract reads: the grey image with the large blobs painted white.
PixPtr prepare(Pix* pix, const PreprocessRules& rules);

}  // namespace zennick_ocr
