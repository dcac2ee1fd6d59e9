/*
 * Packs a byte buffer into a single zstd frame and unpacks it again. Both functions size the
 * output buffer before calling the library: one from the worst case for the input length, the
 * other from the size the frame declares, once that is within the caller's cap. Library error
 * codes come back as Error values.
 */
#include "backup/compression.hpp"

#include <zstd.h>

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
  const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
  // Both sentinels are the largest values of the type, so they are ruled out before the comparison
  // with `max_output`, which would report them as too large.
  if (declared == ZSTD_CONTENTSIZE_ERROR) return Error{"not a zstd frame"};
  if (declared == ZSTD_CONTENTSIZE_UNKNOWN) return Error{"the frame does not declare its size"};
  if (declared > max_output) return Error{kTooLarge, ErrorCode::TooLarge};
  // The decoder below accepts several frames in a row, so the length of the first is compared with
  // the whole input beforehand.
  const size_t frame_length = ZSTD_findFrameCompressedSize(frame.data(), frame.size());
  if (ZSTD_isError(frame_length)) return Error{"the compressed data ends early"};
  if (frame_length != frame.size()) return Error{"data after the end of the compressed frame"};
  std::unique_ptr<ZSTD_DCtx, DCtxFree> ctx(ZSTD_createDCtx());
  if (!ctx) return Error{"out of memory"};
  // Into a buffer of exactly the declared size: blocks that run longer fail for want of room.
  std::vector<uint8_t> out(static_cast<size_t>(declared));
  const size_t n =
      ZSTD_decompressDCtx(ctx.get(), out.data(), out.size(), frame.data(), frame.size());
  if (ZSTD_isError(n)) return Error{ZSTD_getErrorName(n)};
  if (n != out.size()) return Error{"the frame is shorter than it declares"};
  return out;
}

}  // namespace backup::compression
