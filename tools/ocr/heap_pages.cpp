#include "heap_pages.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace zennick_ocr {

// Most of the first pass through the detector went to page faults: every layer's output is
// fresh memory, faulted in 4 KiB at a time. The network layers also allocate and free large
// buffers at every pass; served from mapped memory each time, they would cost a page fault per
// page again and again. So the heap is grown once, by more than a recognition needs, that
// stretch is asked to be backed by 2 MiB pages (taken only as it is touched), and it is never
// given back; buffers up to 32 MiB come from it. (glibc can do this itself, but reads that wish
// only from the environment at start.)
void heap_on_huge_pages() {
  constexpr size_t kMiB = 1024 * 1024, kHugePage = 2 * kMiB, kStretch = 512 * kMiB;
  mallopt(M_MMAP_THRESHOLD, 32 * kMiB);
  mallopt(M_TRIM_THRESHOLD, 2 * kStretch);
  mallopt(M_TOP_PAD, kStretch);
  const auto start = reinterpret_cast<uintptr_t>(sbrk(0));
  // More than the heap's first free room, so it grows by the pad; volatile, or the compiler
  // drops the pair.
  void* volatile grow = std::malloc(kMiB);
  std::free(grow);
  mallopt(M_TOP_PAD, 128 * 1024);  // glibc's default again: later growth takes what it needs
  const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace zennick_ocr
