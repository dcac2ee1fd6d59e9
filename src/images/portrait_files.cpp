/*
 * Keeps portraits as single files in one folder under the data directory. Writing, reading and
 * removing each pass the name through plain_name before joining it to a path, so a stored name
 * cannot point outside the folder. Reading opens the file once and does its checks and reads on
 * that one descriptor.
 */
#include "images/portrait_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/ids.hpp"
#include "util/private_files.hpp"

namespace images {
namespace {

// The allowed characters hold no slash and no further dot, so a name is always one plain path
// component. A uuid of 36 characters plus ".png" makes 40, well under 64, and ".png" alone is
// refused for having nothing before it.
bool plain_name(std::string_view name) {
  if (!name.ends_with(".png") || name.size() > 64 || name.size() <= 4) return false;
  return name.substr(0, name.size() - 4).find_first_not_of("0123456789abcdef-") ==
         std::string_view::npos;
}

std::filesystem::path folder_of(const std::filesystem::path& data_dir) {
  return data_dir / std::string(kPortraitFolder);
}

// Reads errno, so it must be called right after the failing call, before another one can overwrite
// it.
Error system_error(const char* what) {
  return Error{std::string(what) + ": " + std::strerror(errno)};
}

}  // namespace

std::string new_portrait_name() {
  return util::new_uuid() + ".png";
}

Status<> write_portrait(const std::filesystem::path& data_dir, std::string_view name,
                        std::span<const uint8_t> bytes) {
  if (!plain_name(name)) return Error{"invalid portrait name"};
  if (auto made = util::make_private_dirs(folder_of(data_dir)); !made) return made.error();
  auto written = util::write_private_file(
      folder_of(data_dir) / std::string(name),
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!written) return Error{written.error().text};
  return Unit{};
}

Result<std::vector<uint8_t>> read_portrait(const std::filesystem::path& data_dir,
                                           std::string_view name) {
  if (!plain_name(name)) return Error{"invalid portrait name"};
  const std::filesystem::path path = folder_of(data_dir) / std::string(name);
  // O_NOFOLLOW makes the open fail when the name itself is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return system_error("open portrait");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return system_error("stat portrait");
  // Checked before the buffer is allocated, so the file's size cannot ask for more than
  // kMaxPortraitBytes of memory.
  if (!S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > kMaxPortraitBytes) {
    return Error{"portrait file is not a regular file within its size limit"};
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error("read portrait");
    // The file ended sooner than fstat said; the resize below then trims the buffer to what was
    // really read.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

Status<> remove_portrait(const std::filesystem::path& data_dir, std::string_view name) {
  // write_portrait refuses such names too, so there is no portrait to remove and this counts as
  // done.
  if (!plain_name(name)) return Unit{};
  const std::filesystem::path path = folder_of(data_dir) / std::string(name);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return system_error("remove portrait");
  return Unit{};
}

}  // namespace images
