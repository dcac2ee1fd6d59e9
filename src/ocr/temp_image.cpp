/*
 * Writes image bytes to a freshly named file and returns an object that owns it. Holding a
 * non-empty path means owning the file: destruction and move assignment unlink it, and both moves
 * empty the source so that just one object removes it.
 */
#include "ocr/temp_image.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ocr {

struct TempImageWriter {
  static TempImage adopt(std::string path) {
    TempImage t;
    t.path_ = std::move(path);
    return t;
  }
};

TempImage::~TempImage() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

TempImage::TempImage(TempImage&& other) noexcept : path_(std::move(other.path_)) {
  // A moved-from string has unspecified contents; any path left there would make the source delete
  // the file.
  other.path_.clear();
}

TempImage& TempImage::operator=(TempImage&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

std::string temp_directory() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

Result<TempImage, TempImageError> write_temp_image(const std::vector<uint8_t>& bytes) {
  using Step = TempImageError::Step;
  std::string name = temp_directory();
  if (name.back() != '/') name += '/';
  name += "zennick_ocr_XXXXXX.png";
  // mkostemps opens with O_CREAT | O_EXCL and mode 0600: an existing name (a planted
  // symbolic link included) is never followed or reused.
  const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return TempImageError{Step::Create, std::strerror(errno)};
  // By now the X's in `name` have been replaced in place, so this is the real path.
  TempImage file = TempImageWriter::adopt(name);  // removed on every path from here on

  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
      const int code = errno;
      ::close(fd);
      return TempImageError{Step::Write, std::strerror(code)};
    }
    // A write may take only part of the bytes; the loop resumes after them.
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return TempImageError{Step::Write, std::strerror(errno)};
  return file;
}

}  // namespace ocr
