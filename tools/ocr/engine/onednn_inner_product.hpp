#pragma once
// Fully connected layers (ONNX MatMul with constant weights) computed by oneDNN. OpenCV 4.6
// multiplies each input row by the whole weight matrix in turn, reading it again for every
// row: the recogniser's output layer (80 rows by 6 625 characters) took 4 ms a pass, most of
// it spent re-reading 3 MiB of weights. oneDNN's kernels block the product.

namespace zennick_ocr {

// Networks first run after this call compute fully connected layers with constant weights by
// oneDNN (one thread); those with the weights as a second input stay OpenCV's own.
// False when the override is left out for the libraries built against (layer_versions.hpp).
bool use_onednn_inner_product();

// Networks first run after this call use OpenCV's own fully connected layer again.
void use_opencv_inner_product();

}  // namespace zennick_ocr
