#pragma once
// OpenCV's dnn module reads the networks and runs every layer but the convolutions, which are
// computed by oneDNN. OpenCV 4.6's own convolution (direct loops for the depthwise and small
// layers of these mobile networks) took most of a pass; oneDNN's kernels take well under half
// of its time, and they apply the activation that follows while the output is still in cache.
#include <memory>

namespace zennick_ocr {

// Networks first run after this call (OpenCV makes the layers then) compute their 2-D
// convolutions with oneDNN, on one thread. Convolutions it does not cover (weights given as an
// input, other than 2-D, named padding modes) stay OpenCV's own. False when the override is
// left out for the libraries built against (layer_versions.hpp).
bool use_onednn_convolution();

// Networks first run after this call use OpenCV's own convolution again.
void use_opencv_convolution();

// The blocked copies of the convolutions' inputs and outputs. Networks that run one after
// another (never two passes at once) may share one set: it then costs no more memory than the
// largest layer of any of them needs.
class ConvolutionBuffers;

// What the oneDNN convolutions of one network share: the buffers above and the output one of
// them hands to the next in the kernels' blocked layout. The model preparation marks
// convolution pairs whose first output, after the layers it takes over, goes to the second and
// nowhere else (models/prepare_models.py); the producer then leaves OpenCV's copy of its
// output unwritten, so a network with marks must be run to its end and only its final outputs
// read. A hand-over happens only between two convolutions of the same context; convolutions
// made outside any context keep their outputs in OpenCV's layout.
class ConvolutionContext {
 public:
  explicit ConvolutionContext(bool hand_over = true,
                              std::shared_ptr<ConvolutionBuffers> buffers = nullptr);
  ~ConvolutionContext();
  ConvolutionContext(const ConvolutionContext&) = delete;
  ConvolutionContext& operator=(const ConvolutionContext&) = delete;

  static std::shared_ptr<ConvolutionBuffers> make_buffers();

  // How many times so far a convolution of this context read its input straight from the
  // blocked output of the one before it (for tests and measurements).
  long long hand_overs() const;

  struct State;

  // Convolutions OpenCV makes while a Bind lives on this thread belong to the context. OpenCV
  // makes a network's layers while importing it and at its first pass: both run inside one.
  class Bind {
   public:
    explicit Bind(ConvolutionContext& context);
    ~Bind();
    Bind(const Bind&) = delete;
    Bind& operator=(const Bind&) = delete;

   private:
    const std::shared_ptr<State>* previous_;
  };

 private:
  std::shared_ptr<State> state_;  // shared with the convolutions made in it, which may outlive it
};

}  // namespace zennick_ocr
