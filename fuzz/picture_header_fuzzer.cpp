// Picture headers from outside, any bytes: the reader finds dimensions only in a PNG, JPEG or
// WebP of that format, never reads past the bytes, finds the same dimensions whatever follows
// the header, and the decode plan for them always lies within the pixel limits without
// enlarging; the stored-picture check agrees with both; the shown frame (size and EXIF
// orientation) agrees with the header and names an orientation from 1 to 8.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "images/picture_checks.hpp"
#include "images/picture_header.hpp"
#include "images/shown_frame.hpp"

namespace {

std::string dims_text(images::Dimensions d) {
  return std::to_string(d.width) + "x" + std::to_string(d.height);
}

void check_plan(images::Format format, images::Dimensions declared) {
  auto plan = images::plan_decode(format, declared);
  if (!plan) {
    // Only what is over the limits is refused, and always with the person-facing text.
    FUZZ_CHECK(!images::within_limits(declared), dims_text(declared));
    FUZZ_CHECK(plan.error().text.starts_with("图片尺寸过大"), plan.error().text);
    return;
  }
  const images::Dimensions t = plan.value().target;
  FUZZ_CHECK(images::within_limits(t), dims_text(declared) + " -> " + dims_text(t));
  FUZZ_CHECK(t.width <= declared.width && t.height <= declared.height,
             dims_text(declared) + " -> " + dims_text(t));
  if (images::within_limits(declared)) {
    FUZZ_CHECK(!plan.value().scaled(), dims_text(declared));
  } else if (format == images::Format::Jpeg) {
    // JPEG scales while decoding, by 1/2, 1/4 or 1/8 only, rounding up.
    bool one_of = false;
    for (int d : {2, 4, 8}) {
      one_of = one_of || (t.width == (declared.width + d - 1) / d &&
                          t.height == (declared.height + d - 1) / d);
    }
    FUZZ_CHECK(one_of, dims_text(declared) + " -> " + dims_text(t));
  } else {
    FUZZ_CHECK(int64_t{declared.width} * declared.height <= images::kMaxDecodePixels,
               dims_text(declared));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that AddressSanitizer sees any read past the end.
  const std::vector<uint8_t> bytes(data, data + size);
  const auto sniffed = images::sniff_format(bytes);
  for (images::Format format : {images::Format::Png, images::Format::Jpeg, images::Format::Webp}) {
    auto header = images::read_header(bytes, format);
    if (!header) continue;
    FUZZ_CHECK(sniffed == format, "dimensions from bytes of another format");
    const images::Dimensions d = header.value();
    FUZZ_CHECK(d.width > 0 && d.height > 0, dims_text(d));

    // The header is all that is read: more bytes after the input find the same dimensions.
    std::vector<uint8_t> longer = bytes;
    longer.insert(longer.end(), 64, 0xff);
    auto again = images::read_header(longer, format);
    FUZZ_CHECK(again && again.value().width == d.width && again.value().height == d.height,
               dims_text(d));
    check_plan(format, d);
  }

  if (auto frame = images::read_stored_frame(bytes)) {
    auto header = images::read_header(bytes, *sniffed);
    FUZZ_CHECK(header && header.value().width == frame.value().width &&
                   header.value().height == frame.value().height,
               "shown frame size");
    FUZZ_CHECK(frame.value().orientation >= 1 && frame.value().orientation <= 8, "orientation");
  }

  auto checked = images::check_picture(bytes);
  if (checked) {
    auto header = images::read_header(bytes, checked.value().format);
    FUZZ_CHECK(header && images::within_limits(header.value()), "check_picture accepted");
  } else if (sniffed && checked.error().refusal == images::Refusal::Oversized) {
    auto header = images::read_header(bytes, *sniffed);
    FUZZ_CHECK(header && !images::within_limits(header.value()), "check_picture oversized");
  }
  return 0;
}
