#include "util/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "util/private_files.hpp"

namespace util {

Result<FolderLock, LockRefusal> FolderLock::acquire(const std::filesystem::path& dir) {
  if (auto s = make_private_dirs(dir); !s)
    return LockRefusal{LockRefusal::Kind::Failed, s.error().text};
  const std::filesystem::path path = dir / kLockFileName;
  // Never through a link planted in its place; the file itself stays between runs.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 && (errno == EROFS || errno == EACCES)) {
    // A folder this process cannot write: a lock file already there is locked all the same;
    // without one, there is nothing to guard (no copy can change the folder), and opening the
    // database says what is wrong.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) return FolderLock(-1);
  }
  if (fd < 0) {
    return LockRefusal{LockRefusal::Kind::Failed, path.string() + ": " + std::strerror(errno)};
  }
  (void)::fchmod(fd, 0600);  // one left wider by hand; it holds nothing either way
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return LockRefusal{LockRefusal::Kind::Held, "Zennick 已在运行"};
    return LockRefusal{LockRefusal::Kind::Failed, path.string() + ": " + std::strerror(err)};
  }
  return FolderLock(fd);
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace util
