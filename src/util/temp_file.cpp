/*
 * Creates a uniquely named file, fills it and hands back an object whose destructor unlinks it, so
 * whoever owns the path owns the file. An empty path_ means there is nothing to remove.
 */
#include "util/temp_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace util {

struct TempFileWriter {
  static TempFile adopt(std::string path) {
    TempFile t;
    t.path_ = std::move(path);
    return t;
  }
};

TempFile::~TempFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) {
  // A moved-from string has an unspecified value; clearing it keeps two objects from unlinking the
  // same name.
  other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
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

Result<TempFile, TempFileError> write_temp_file(std::span<const uint8_t> bytes,
                                                std::string_view prefix, std::string_view suffix) {
  using Step = TempFileError::Step;
  std::string name = temp_directory();
  if (name.back() != '/') name += '/';
  name += prefix;
  name += "XXXXXX";
  name += suffix;
  // mkostemps opens with O_CREAT | O_EXCL and mode 0600: an existing name (a planted
  // symbolic link included) is never followed or reused.
  const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return TempFileError{Step::Create, std::strerror(errno)};
  // mkostemps has replaced the six X in `name` in place, so this is the real path.
  TempFile file = TempFileWriter::adopt(name);  // removed on every path from here on

  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may overwrite errno, so the write's code is kept first.
      const int code = errno;
      ::close(fd);
      return TempFileError{Step::Write, std::strerror(code)};
    }
    // A short write is no failure: the loop goes on from the first byte not yet written.
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return TempFileError{Step::Write, std::strerror(errno)};
  return file;
}

}  // namespace util
