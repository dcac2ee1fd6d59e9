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
//                            "isEncrypted"}]}],
//   "certs":   [{"id","typeId","name","notes","isDeleted","createdAt","updatedAt",
//                "values": [{"id","fieldId","valueText","isEncrypted","sealed"}],
//                "images": [{"id","sortOrder","ocrText"(text|null),"image":[o,n],
//                            "thumbnail":[o,n]}]}],
//   "resumes": [{"id","title","templateId","status","createdAt","updatedAt",
//                "blocks": [{"id","blockType","title","contentJson","sortOrder","isVisible"}],
//                "links":  [{"id","certId","displayName"}]}],
//   "settings":[{"key","value"}],
//   "unreadableImages": n (optional, written when n > 0: pictures that could not be opened at
//                          export time and are not in the file)}
// Every other key is required; unknown keys are ignored. Image, thumbnail and ocrText are in
// clear: the whole payload is encrypted.
#include <cstdint>
#include <span>
#include <vector>

#include "backup/contents.hpp"
#include "util/result.hpp"

namespace backup::payload {

// Fails only on text that is not UTF-8 (the error names the record).
Result<std::vector<uint8_t>> encode(const Contents& contents);

// The error says what is malformed and where ("certs[3].values[0]: missing key fieldId").
Result<Contents> decode(std::span<const uint8_t> bytes);

}  // namespace backup::payload
