#pragma once
// OpenCV's dnn module reads the networks and runs every layer but the convolutions, which are
// computed by oneDNN. OpenCV 4.6's own convolution (direct loops for the depthwise and small
// layers of these mobile networks) took most of a pass; oneDNN's kernels take well under half
// of its time, and they apply the activation that follows while the output is still in cache.

namespace zennick_ocr {

// Networks first run after this call (OpenCV makes the layers then) compute their 2-D
// convolutions with oneDNN, on one thread; the blocked copies the layers share make this
// for one thread of networks at a time.
// Convolutions it does not cover (weights given as an input, other than 2-D, named padding
// modes) stay OpenCV's own.
void use_onednn_convolution();

// Networks first run after this call use OpenCV's own convolution again.
void use_opencv_convolution();

// How many times so far a convolution read its input straight from the blocked output of the
// one before it (marked pairs, models/prepare_models.py), for tests and measurements. The
// producer of a marked pair leaves OpenCV's copy of its output unwritten, so a network with
// marks must be run to its end and only its final outputs read.
long long blocked_hand_overs();

}  // namespace zennick_ocr
