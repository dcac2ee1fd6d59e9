#include "backup/image_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "util/ids.hpp"
#include "util/private_files.hpp"

namespace backup::image_files {
namespace {

std::filesystem::path resolve(const std::filesystem::path& data_dir, const std::string& path) {
  const std::filesystem::path p(path);
  return p.is_absolute() ? p : data_dir / p;
}

// Owner-only, complete before named, never through a link planted at the name.
Status<> write_private(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  auto written = util::write_private_file(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!written) return Error{written.error().text};
  return Unit{};
}

}  // namespace

Result<std::vector<uint8_t>> read(const std::filesystem::path& data_dir, const std::string& path,
                                  std::span<const uint8_t>) {
  if (path.empty()) return std::vector<uint8_t>{};
  std::ifstream in(resolve(data_dir, path), std::ios::binary);
  if (!in) return Error{"cannot read image file " + path};
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Error{"cannot read image file " + path};
  return bytes;
}

Result<Stored> write(const std::filesystem::path& data_dir, const std::string&,
                     std::span<const uint8_t> image, std::span<const uint8_t> thumbnail,
                     std::span<const uint8_t>) {
  const std::filesystem::path dir = data_dir / "images";
  if (auto made = util::make_private_dirs(dir); !made) return made.error();
  // A fresh name for every write: a restore may bring back an image whose old file stays in use
  // until the restore commits (and is deleted after); and ids from a file never name paths.
  const std::string stem = "images/" + util::new_uuid();
  Stored stored{stem + ".img", ""};
  if (auto s = write_private(data_dir / stored.file_path, image); !s) return s.error();
  if (!thumbnail.empty()) {
    stored.thumbnail_path = stem + ".thumb";
    if (auto s = write_private(data_dir / stored.thumbnail_path, thumbnail); !s) {
      remove(data_dir, stored);
      return s.error();
    }
  }
  return stored;
}

void remove(const std::filesystem::path& data_dir, const Stored& stored) {
  for (const std::string& p : {stored.file_path, stored.thumbnail_path}) {
    if (!p.empty()) ::unlink(resolve(data_dir, p).c_str());
  }
}

}  // namespace backup::image_files
