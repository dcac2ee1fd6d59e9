#pragma once
// The payload inside the encryption: a JSON manifest of every row, then the image bytes.
//
//   offset  size  field
//        0     4  manifest length M (little-endian)
//        4     M  manifest: one UTF-8 JSON object (keys below)
//      4+M   ...  blob area: image and thumbnail bytes, referred to from the manifest as
//                 [offset, length] pairs counted from the start of the blob area
//
// Manifest: {"createdAt", "appVersion",
//   "types":   [{"id","name","icon","isPreset","userId","createdAt","updatedAt",
//                "fields": [{"id","fieldName","fieldType","optionsJson"(text|null),"sortOrder",
//                            "isEncrypted","aliases"(optional: [text], written when any)}]}],
//   "certs":   [{"id","typeId","name","notes","isDeleted","createdAt","updatedAt",
//                "values": [{"id","fieldId","valueText","isEncrypted","sealed"}],
//                "images": [{"id","sortOrder","ocrText"(text|null),"image":[o,n],
//                            "thumbnail":[o,n],"scan":[o,n],"scanThumbnail":[o,n],
//                            "corners":[{"x","y"} × 4, or none],"rotation","side"}]}],
//   (the image keys from "scan" on are absent in files from before scans: no scan, no
//    corners, rotation 0, side "")
//   "resumes": [{"id","title","templateId","status","createdAt","updatedAt",
//                "blocks": [{"id","blockType","title","contentJson","sortOrder","isVisible",
//                            "kind"(text|null), "entries"(JSON text|null)}],
//                "links":  [{"id","certId","displayName","fieldIds"(JSON text|null)}],
//                "header"(JSON text|null), "style"(JSON text|null)}],
//   (the keys marked text|null after "isVisible", "displayName" and "links" are absent in
//    files from before résumés had entries: null)
//   "settings":[{"key","value"}],
//   "unreadableImages": n (optional, written when n > 0: pictures that could not be opened at
//                          export time and are not in the file)}
// Every other key is required; unknown keys are ignored (each row's columns are described once
// in payload.cpp, for writing and reading both). Image, thumbnail and ocrText are in
// clear: the whole payload is encrypted.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "backup/contents.hpp"
#include "util/result.hpp"

namespace backup::payload {

// Fails only on text that is not UTF-8 (the error names the record).
Result<std::vector<uint8_t>> encode(const Contents& contents);

// What decode() refuses, by kind; `text` says what and where
// ("certs[3].values[0]: missing key fieldId").
struct DecodeError {
  enum class Kind {
    Malformed,    // not the layout above
    BlobRange,    // an [offset, length] pair outside the blob area, or not after the previous one
    TextTooLong,  // a text over input_limits::kTextBytes, the cap of every text the page sends
    TooMany,      // more list items than the page may send in one call, or a manifest of more
                  // JSON values than kMaxManifestValues
  } kind;
  std::string text;
};

// A manifest of more JSON values is refused while being parsed: the parsed form takes up to
// some 70 bytes a value (an empty object in a list), so this holds it near 140 MiB; a
// certificate with its values and pictures takes about 90 values, so twenty thousand of them fit.
inline constexpr size_t kMaxManifestValues = 2'000'000;

// Reads the manifest and the blob area. The [offset, length] pairs must lie inside the blob area
// and, except empty ones, follow one another in the order they are listed (certs in order, each
// image before its thumbnail, then its scan and the scan's thumbnail) without overlapping: every
// byte of the area is copied out at most once. They are all checked before any picture's bytes
// are copied. What the values mean (pictures, corners, turns, sides) is checked afterwards
// (picture_checks.hpp).
Result<Contents, DecodeError> decode(std::span<const uint8_t> bytes);

}  // namespace backup::payload
