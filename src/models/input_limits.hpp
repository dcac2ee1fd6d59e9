#pragma once
// Upper bounds on what a call from the page may carry, all in one place. Each sits well above
// any real use and keeps a hostile or broken caller from growing the process without bound;
// a call over a bound is refused with a text that names the bound, and nothing is written.
#include <cstddef>

namespace input_limits {

inline constexpr std::size_t kMiB = std::size_t{1} << 20;

// One request as JSON text (the runner's line, the window's message), checked before parsing.
// A 20 MB photo sent as a JSON array of bytes takes about 3.6 characters per byte (≈ 69 MiB);
// anything larger than this is refused unread.
inline constexpr std::size_t kRequestBytes = 72 * kMiB;

// One text argument or record member, in UTF-8 bytes (names, notes, values, résumé HTML).
inline constexpr std::size_t kTextBytes = 1 * kMiB;

// A whole document sent as text (the résumé's HTML for export): several sections of text.
inline constexpr std::size_t kDocumentBytes = 8 * kMiB;

// One byte-array argument (a photo): above the photo limit of 20 MB, so that limit's own
// message is what a person meets.
inline constexpr std::size_t kByteArrayBytes = 24 * kMiB;

// One array of records (field definitions of a type, field values of a certificate).
inline constexpr std::size_t kRecordItems = 4096;

}  // namespace input_limits
