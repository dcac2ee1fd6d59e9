#pragma once
// Upper bounds on what a call from the page may carry, all in one place. Each sits well above
// any real use and keeps a hostile or broken caller from growing the process without bound;
// a call over a bound is refused with a text that names the bound, and nothing is written.
#include <cstddef>

namespace input_limits {

inline constexpr std::size_t kMiB = std::size_t{1} << 20;

// One text argument or record member, in UTF-8 bytes (names, notes, values, résumé HTML).
inline constexpr std::size_t kTextBytes = 1 * kMiB;

// A whole document sent as text (the résumé's HTML for export): several sections of text.
inline constexpr std::size_t kDocumentBytes = 8 * kMiB;

// One byte argument (a photo), after its base64 text is decoded: above the photo limit of
// 20 MB, so that limit's own message is what a person meets.
inline constexpr std::size_t kByteArrayBytes = 24 * kMiB;

// One request as JSON text (the runner's line, the window's message). A request that carries a
// picture (app::carries_picture) may hold the picture's base64 text, 4/3 of its bytes, and a
// mebibyte more; anything larger is refused unread. Any other request is refused, once its
// command is known, over the largest document and a mebibyte more.
inline constexpr std::size_t kPictureRequestBytes = kByteArrayBytes / 3 * 4 + kMiB;
inline constexpr std::size_t kRequestBytes = kDocumentBytes + kMiB;

// JSON values (scalars, arrays, objects) in one request, counted while it is read: with the
// size bounds above, what a parsed request holds in memory stays within a small multiple of its
// text (a request of 30 MiB of "[0,0,…" is refused after this many values, not built whole).
inline constexpr std::size_t kRequestValues = 200'000;

// One array of records (field definitions of a type, field values of a certificate).
inline constexpr std::size_t kRecordItems = 4096;

}  // namespace input_limits
