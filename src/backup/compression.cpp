#include "backup/compression.hpp"

#include <zstd.h>

#include <algorithm>
#include <memory>

namespace backup::compression {
namespace {
constexpr int kLevel = 3;

struct DCtxFree {
  void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};
}  // namespace

Result<std::vector<uint8_t>> compress(std::span<const uint8_t> plain) {
  std::vector<uint8_t> out(ZSTD_compressBound(plain.size()));
  const size_t n = ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), kLevel);
  if (ZSTD_isError(n)) return Error{ZSTD_getErrorName(n)};
  out.resize(n);
  out.shrink_to_fit();
  return out;
}

Result<std::vector<uint8_t>> decompress(std::span<const uint8_t> frame, size_t max_output) {
  std::unique_ptr<ZSTD_DCtx, DCtxFree> ctx(ZSTD_createDCtx());
  if (!ctx) return Error{"out of memory"};
  // Reserve what the frame announces (within the cap) to avoid regrowing; streaming below
  // enforces the cap either way.
  std::vector<uint8_t> out;
  const unsigned long long announced = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (announced != ZSTD_CONTENTSIZE_UNKNOWN && announced != ZSTD_CONTENTSIZE_ERROR) {
    if (announced > max_output) return Error{"too large"};
    out.reserve(static_cast<size_t>(announced));
  }
  ZSTD_inBuffer in{frame.data(), frame.size(), 0};
  std::vector<uint8_t> chunk(ZSTD_DStreamOutSize());
  for (;;) {
    ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
    const size_t hint = ZSTD_decompressStream(ctx.get(), &o, &in);
    if (ZSTD_isError(hint)) return Error{ZSTD_getErrorName(hint)};
    if (o.pos > max_output - out.size()) return Error{"too large"};
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(o.pos));
    if (hint == 0) break;  // frame decoded and flushed
    // No input left and room to spare in the output: the decoder is waiting for more.
    if (in.pos == in.size && o.pos < o.size) return Error{"the compressed data ends early"};
  }
  if (in.pos != in.size) return Error{"data after the end of the compressed frame"};
  return out;
}

}  // namespace backup::compression
