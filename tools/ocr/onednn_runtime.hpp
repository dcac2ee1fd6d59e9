#pragma once
// The oneDNN engine and stream the recogniser's layers share: one CPU engine, one in-order
// stream, used by one thread at a time.
#include <dnnl.hpp>

namespace zennick_ocr {

struct OnednnRuntime {
  dnnl::engine engine{dnnl::engine::kind::cpu, 0};
  dnnl::stream stream{engine};
};

inline OnednnRuntime& onednn_runtime() {
  static OnednnRuntime r;
  return r;
}

}  // namespace zennick_ocr
