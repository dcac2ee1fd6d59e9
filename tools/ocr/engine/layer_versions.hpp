#pragma once
// The library versions the layer overrides are written for. Each override relies on details
// that are not a stable interface (tools/ocr/README.md lists them):
// - OpenCV 4.6's dnn layer factory and the parameter names its ONNX importer gives
//   convolutions, fully connected and element-wise layers; the order in which it offers the
//   following layers to a convolution for fusion; the "onnx_node!" prefix of layer names;
//   layers made at a network's first pass.
// - oneDNN 2.x's operation descriptors (convolution_forward::desc, inner_product_forward::desc)
//   and output scales on reorders, which oneDNN 3 replaced.
// With other versions the overrides are left out at compile time and every layer is OpenCV's
// own: slower, the same text.
#include <opencv2/core/version.hpp>

#if __has_include(<oneapi/dnnl/dnnl_version.h>)
#include <oneapi/dnnl/dnnl_version.h>
#endif

#if CV_VERSION_MAJOR == 4 && CV_VERSION_MINOR == 6
#define ZENNICK_OCR_OPENCV_LAYERS 1
#else
#define ZENNICK_OCR_OPENCV_LAYERS 0
#endif

#if ZENNICK_OCR_OPENCV_LAYERS && defined(DNNL_VERSION_MAJOR) && DNNL_VERSION_MAJOR == 2
#define ZENNICK_OCR_ONEDNN_LAYERS 1
#else
#define ZENNICK_OCR_ONEDNN_LAYERS 0
#endif

namespace zennick_ocr {

// Whether the program computes convolutions and fully connected layers by oneDNN.
inline constexpr bool kOnednnLayers = ZENNICK_OCR_ONEDNN_LAYERS;
// Whether the program computes element-wise products and sums in its own loops.
inline constexpr bool kDirectEltwise = ZENNICK_OCR_OPENCV_LAYERS;

}  // namespace zennick_ocr
