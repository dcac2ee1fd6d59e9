#pragma once
// Element-wise products and sums of two inputs, computed in one plain loop. OpenCV 4.6's own
// layer takes a general path whenever one input is a per-channel vector (the detector's
// attention blocks multiply each channel of a large map by one weight): 20 ms for a product
// that a loop does in 1 ms, the largest share of the detector's time after its convolutions.

namespace zennick_ocr {

// Networks first run after this call compute element-wise products and sums of two equally
// shaped inputs, or of a map and a per-channel vector ([N, C, 1, ...]), directly; anything
// else (coefficients, max, division, other broadcasts, more inputs) stays OpenCV's own.
// False when the override is left out for the libraries built against (layer_versions.hpp).
bool use_direct_eltwise();

// Networks first run after this call use OpenCV's own element-wise layer again.
void use_opencv_eltwise();

}  // namespace zennick_ocr
