#pragma once
// The oneDNN engine and stream the recogniser's layers share: one CPU engine, one in-order
// stream, used by one thread at a time. oneDNN's kernels run on one OpenMP thread (Debian's
// build threads through OpenMP): the recogniser reads one image at a time on a shared machine.
#include <omp.h>

#include <dnnl.hpp>

namespace zennick_ocr {

struct OnednnRuntime {
  OnednnRuntime() { omp_set_num_threads(1); }
  dnnl::engine engine{dnnl::engine::kind::cpu, 0};
  dnnl::stream stream{engine};
};

inline OnednnRuntime& onednn_runtime() {
  static OnednnRuntime r;
  return r;
}

}  // namespace zennick_ocr
