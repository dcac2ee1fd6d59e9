/*
 * Turns a Leptonica image into the grey page Tesseract reads. prepare() takes its working copy
 * from to_grey(), measures the typical component height on a temporary binary image, and uses that
 * one number both to pick the blobs to erase and to choose the final scale. When measuring is
 * impossible the grey image goes back as it stands, so a null result means the grey conversion
 * itself failed.
 */
#include "preprocess.hpp"

#include <algorithm>
#include <vector>

namespace zennick_ocr {

PixPtr to_grey(Pix* pix, const std::string& channel) {
  PixPtr decoloured;
  // `decoloured` owns the palette-free copy that `pix` then points to, so it must outlive the
  // conversions below.
  if (pixGetColormap(pix)) {
    decoloured.reset(pixRemoveColormap(pix, REMOVE_CMAP_BASED_ON_SRC));
    if (!decoloured) return nullptr;
    pix = decoloured.get();
  }
  if (pixGetDepth(pix) == 32) {
    if (channel == "red") return PixPtr(pixGetRGBComponent(pix, COLOR_RED));
    if (channel == "green") return PixPtr(pixGetRGBComponent(pix, COLOR_GREEN));
    if (channel == "max") return PixPtr(pixConvertRGBToGrayMinMax(pix, L_CHOOSE_MAX));
    return PixPtr(pixConvertRGBToLuminance(pix));
  }
  return PixPtr(pixConvertTo8(pix, 0));
}

namespace {

// Median height of the connected components that are not specks.
int median_component_height(Pix* binary) {
  BOXA* boxes = pixConnCompBB(binary, 8);
  if (!boxes) return 0;
  std::vector<int> heights;
  const l_int32 n = boxaGetCount(boxes);
  for (l_int32 i = 0; i < n; ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h);
    if (h >= 6 && w >= 2) heights.push_back(h);
  }
  boxaDestroy(&boxes);
  if (heights.empty()) return 0;
  // With an even count this takes the upper middle: 10, 12, 14, 30 gives 14.
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  return heights[heights.size() / 2];
}

}  // namespace

PixPtr prepare(Pix* pix, const PreprocessRules& rules) {
  PixPtr grey = to_grey(pix, rules.channel);
  if (!grey || rules.max_blob_height <= 0) return grey;
  const l_int32 w = pixGetWidth(grey.get()), h = pixGetHeight(grey.get());
  // Leptonica needs w, h > 2 * whsize + 2.
  const l_int32 whsize = std::clamp(std::min(w, h) / 40, 7, 40);
  if (w < 2 * whsize + 3 || h < 2 * whsize + 3) return grey;
  const l_int32 nx = std::max(1, w / 1000), ny = std::max(1, h / 1000);
  Pix* binary_raw = nullptr;
  if (pixSauvolaBinarizeTiled(grey.get(), whsize, static_cast<l_float32>(rules.sauvola_factor), nx,
                              ny, nullptr, &binary_raw) != 0 ||
      !binary_raw) {
    return grey;
  }
  PixPtr binary(binary_raw);
  const int text_height = median_component_height(binary.get());
  if (text_height <= 0) return grey;
  // This binary image only finds the blobs; Tesseract's own binarisation of the cleaned grey
  // image keeps character strokes better.
  const auto limit = static_cast<l_int32>(text_height * rules.max_blob_height);
  l_int32 changed = 0;
  PixPtr kept(
      pixSelectBySize(binary.get(), w, limit, 8, L_SELECT_HEIGHT, L_SELECT_IF_LTE, &changed));
  if (kept && changed) {
    PixPtr blobs(pixSubtract(nullptr, binary.get(), kept.get()));
    // Growing by two pixels each way also covers the blob's soft edge, which the threshold left
    // out.
    PixPtr grown(blobs ? pixDilateBrick(nullptr, blobs.get(), 5, 5) : nullptr);
    if (grown) pixSetMasked(grey.get(), grown.get(), 255);
  }
  if (rules.min_text_height > 0 && text_height < rules.min_text_height) {
    // Enlargement stops at three times; a failed scaling falls through to the unscaled image.
    const auto factor = static_cast<l_float32>(
        std::min(3.0, static_cast<double>(rules.min_text_height) / text_height));
    if (PixPtr scaled{pixScale(grey.get(), factor, factor)}) return scaled;
  }
  if (rules.max_text_height > 0 && text_height > rules.max_text_height) {
    const auto factor =
        static_cast<l_float32>(static_cast<double>(rules.max_text_height) / text_height);
    if (PixPtr scaled{pixScale(grey.get(), factor, factor)}) return scaled;
  }
  return grey;
}

}  // namespace zennick_ocr
