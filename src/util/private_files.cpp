#include "util/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "util/ids.hpp"

namespace util {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirMode = 0700;

std::string system_text(int err) {
  return std::strerror(err);
}

FileError create_error(int err) {
  return FileError{FileError::Step::Create, system_text(err)};
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now; a delayed write error (a full disk on some file systems) shows up here.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// Best effort: makes a rename in `dir` survive a crash. Some file systems refuse fsync on a
// folder; the file itself is already on disk then.
void sync_dir(const fs::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// A temporary file next to `final_name`, named ".<name>.<random>.tmp", written by `write` and
// flushed to disk. Removed on destruction unless released.
class TempFile {
 public:
  static Result<TempFile, FileError> write(const fs::path& final_name, const FileWriter& write) {
    const fs::path dir = final_name.parent_path();
    for (int attempt = 0;; ++attempt) {
      fs::path tmp = dir / ("." + final_name.filename().string() + "." + new_uuid() + ".tmp");
      const int fd =
          ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
      if (fd < 0) {
        if (errno == EEXIST && attempt < 3) continue;
        return create_error(errno);
      }
      TempFile file(std::move(tmp));
      Fd handle(fd);
      // The umask can only narrow 0600; set it exactly so a strange umask cannot lock the
      // owner out.
      if (::fchmod(fd, kFileMode) != 0) return create_error(errno);
      if (auto s = write(fd); !s) return FileError{FileError::Step::Write, s.error().text};
      if (::fsync(fd) != 0 || handle.close() != 0) {
        return FileError{FileError::Step::Write, system_text(errno)};
      }
      return file;
    }
  }
  TempFile(TempFile&& o) noexcept : path_(std::exchange(o.path_, {})) {}
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const fs::path& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  explicit TempFile(fs::path p) : path_(std::move(p)) {}
  fs::path path_;
};

// Gives `from` the name `to` unless `to` exists. 0: done; EEXIST: taken; other: failure.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The file system cannot rename without replacing: a hard link fails on an existing name
  // (a link there included) just as well.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

Status<> write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{system_text(errno)};
    }
    done += static_cast<size_t>(n);
  }
  return Unit{};
}

Status<> make_private_dirs(const fs::path& dir) {
  if (dir.empty()) return Unit{};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Unit{};
    return Error{system_text(ENOTDIR)};
  }
  if (errno != ENOENT) return Error{system_text(errno)};
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto s = make_private_dirs(dir.parent_path()); !s) return s;
  }
  if (::mkdir(dir.c_str(), kDirMode) != 0 && errno != EEXIST) return Error{system_text(errno)};
  // mkdir applies the umask, which can only narrow 0700.
  return Unit{};
}

Status<> tighten_mode(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Unit{};
    return Error{path.string() + ": " + system_text(errno)};
  }
  Fd handle(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error{path.string() + ": " + system_text(errno)};
  mode_t wanted = S_ISDIR(st.st_mode) ? kDirMode : S_ISREG(st.st_mode) ? kFileMode : 0;
  if (wanted == 0) return Error{path.string() + ": neither a folder nor a regular file"};
  // A read-only file system cannot change modes, nor can anything be written there.
  if ((st.st_mode & 07777) != wanted && ::fchmod(fd, wanted) != 0 && errno != EROFS) {
    return Error{path.string() + ": " + system_text(errno)};
  }
  return Unit{};
}

Status<> ensure_private_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  // On a read-only file system nothing can be created or written: the caller's own open of
  // the file reports that in its terms.
  if (fd < 0 && errno == EROFS) return Unit{};
  if (fd < 0) return Error{path.string() + ": " + system_text(errno)};
  Fd handle(fd);
  if (::fchmod(fd, kFileMode) != 0) return Error{path.string() + ": " + system_text(errno)};
  return Unit{};
}

Result<Unit, FileError> write_private_file(const fs::path& path, const FileWriter& write) {
  auto tmp = TempFile::write(path, write);
  if (!tmp) return std::move(tmp).error();
  if (::rename(tmp.value().path().c_str(), path.c_str()) != 0) return create_error(errno);
  tmp.value().release();
  sync_dir(path.parent_path());
  return Unit{};
}

Result<Unit, FileError> write_private_file(const fs::path& path, std::string_view bytes) {
  return write_private_file(path, [bytes](int fd) { return write_all(fd, bytes); });
}

Result<fs::path, FileError> write_new_private_file(const fs::path& dir, const std::string& stem,
                                                   const std::string& extension,
                                                   const FileWriter& write) {
  auto tmp = TempFile::write(dir / (stem + extension), write);
  if (!tmp) return std::move(tmp).error();
  // A bound, so that a file system answering EEXIST to everything cannot keep us here.
  for (int n = 1; n <= 10000; ++n) {
    const fs::path candidate =
        dir / (n == 1 ? stem + extension : stem + "_" + std::to_string(n) + extension);
    const int err = rename_no_replace(tmp.value().path(), candidate);
    if (err == EEXIST) continue;
    if (err != 0) return create_error(err);
    tmp.value().release();
    sync_dir(dir);
    return candidate;
  }
  return create_error(EEXIST);
}

}  // namespace util
