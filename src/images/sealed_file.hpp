#pragma once
// One picture file at rest: sealed with AES-256-GCM under the data key and authenticated
// together with its relative path ("images/<name>"), so a file only opens under the name it was
// written for. The pictures of records and the restore of a backup both go through here.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "images/image_folder.hpp"
#include "models/app_error.hpp"

namespace images {

// GCM adds a 12-byte nonce and a 16-byte tag to every sealed file.
inline constexpr size_t kSealOverhead = 28;

// Seals `plain` for the file `name` of the folder and writes it, complete before named.
// Errors: Encryption (sealing), Storage (the file).
CommandResult<Unit> write_sealed(const ImageFolder& folder, const std::string& name,
                                 std::span<const uint8_t> plain, std::span<const uint8_t> key);

// Why a stored file did not come back in clear.
struct ReadFailure {
  enum class Kind {
    BadPath,     // the stored path is not a plain name inside the image folder
    Unreadable,  // missing, not a regular file, too large, or a read error
    Sealed,      // does not open under the key (another account's key, or damaged)
  } kind;
  std::string text;
};

// The bytes in clear of the file `relative` names, at most `max_plain` of them.
Result<std::vector<uint8_t>, ReadFailure> read_sealed(const ImageFolder& folder,
                                                      std::string_view relative,
                                                      std::span<const uint8_t> key,
                                                      size_t max_plain);

}  // namespace images
