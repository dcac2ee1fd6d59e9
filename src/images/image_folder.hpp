#pragma once
// The folder of picture files under the data folder ("images", mode 0700). Every access goes
// through one descriptor of the folder opened without following links, and names inside it are
// plain file names, so nothing planted in the folder's or a file's place is ever followed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace images {

inline constexpr std::string_view kFolderName = "images";

// "images/<name>" -> "<name>", or nothing when `relative` is not a plain name inside the folder
// (stored paths are read back from the database and are not trusted to stay inside it).
std::optional<std::string> name_in_folder(std::string_view relative);
std::string relative_path(std::string_view name);

// Unlike util::write_private_file, every call here is relative to the folder's descriptor: the
// folder is checked once when opened, and cannot be swapped for a link between the writes.
class ImageFolder {
 public:
  // Opens <data_dir>/images, creating it (0700) when `create`. an error that is not_found() when it does not
  // exist and `create` is false.
  static Result<ImageFolder> open(const std::filesystem::path& data_dir, bool create);
  static constexpr const char* kMissing = "no image folder";

  ImageFolder(ImageFolder&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ImageFolder& operator=(ImageFolder&&) = delete;
  ImageFolder(const ImageFolder&) = delete;
  ~ImageFolder();

  // Writes `bytes` completely under a temporary name (0600), flushes it to disk, renames it to
  // `name` and flushes the folder: `name` is either absent or complete, whenever the process
  // dies. An existing `name` is replaced.
  Status<> write_file(std::string_view name, std::span<const uint8_t> bytes) const;
  // The whole file; refuses one larger than `max_bytes`.
  Result<std::vector<uint8_t>> read_file(std::string_view name, size_t max_bytes) const;
  // Removes the file; a missing one is not an error.
  Status<> remove_file(std::string_view name) const;
  // Every entry name (temporary files included), "." and ".." left out.
  Result<std::vector<std::string>> names() const;

 private:
  explicit ImageFolder(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace images
