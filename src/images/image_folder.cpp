/*
 * Reads, writes, lists and removes files in one private folder through a descriptor held for the
 * object's lifetime. ImageFolder::open checks the folder once, and later calls reach entries
 * relative to that descriptor. The methods that take a name pass it through plain_name first,
 * since a slash or .. would lead out of the folder. name_in_folder and relative_path convert
 * between stored paths and those names.
 */
#include "images/image_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "util/private_files.hpp"

namespace images {
namespace {

// Reads errno, so call it right after the failing call, before another one can overwrite it.
Error system_error(const std::string& what) {
  return Error{what + ": " + std::strerror(errno)};
}

// With no slash among the allowed characters a name cannot reach another folder. A leading dot is
// allowed, which lets remove_file take the temporary names made below.
bool plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 200) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// A descriptor closed on every path.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Six bytes give 12 hex digits, so a.img becomes .a.img.tmp- plus 12 digits, 18 characters longer.
// A name of up to 182 characters thus keeps its temporary within plain_name's limit of 200.
std::string temporary_name(std::string_view name) {
  std::array<unsigned char, 6> noise{};
  if (RAND_bytes(noise.data(), static_cast<int>(noise.size())) != 1) {
    noise.fill(static_cast<unsigned char>(::getpid()));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "." + std::string(name) + ".tmp-";
  for (unsigned char b : noise) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

std::optional<std::string> name_in_folder(std::string_view relative) {
  const std::string prefix = std::string(kFolderName) + "/";
  // images/a.img gives a.img; images/ and images/a/b give nothing, the first for its empty name,
  // the second for its slash.
  if (relative.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view name = relative.substr(prefix.size());
  if (!plain_name(name)) return std::nullopt;
  return std::string(name);
}

std::string relative_path(std::string_view name) {
  return std::string(kFolderName) + "/" + std::string(name);
}

Result<ImageFolder> ImageFolder::open(const std::filesystem::path& data_dir, bool create) {
  const std::filesystem::path path = data_dir / kFolderName;
  // An existing entry is fine at this point; the open below refuses it when it is a link or not a
  // directory.
  if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return system_error("creating " + path.string());
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT && !create) return Error{kMissing, ErrorCode::NotFound};
    return system_error("opening " + path.string());
  }
  Fd dir(fd);
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) return system_error("reading " + path.string());
  if (st.st_uid != ::geteuid()) return Error{path.string() + " belongs to another user"};
  // Done on the descriptor, so the folder restricted is the one just checked, whatever the path
  // names now.
  if ((st.st_mode & 07777) != 0700 && ::fchmod(dir.get(), 0700) != 0) {
    return system_error("restricting " + path.string());
  }
  return ImageFolder(dir.release());
}

ImageFolder::~ImageFolder() {
  if (fd_ >= 0) ::close(fd_);
}

Status<> ImageFolder::write_file(std::string_view name, std::span<const uint8_t> bytes) const {
  if (!plain_name(name)) return Error{"not a plain file name: " + std::string(name)};
  const std::string final_name(name);
  std::string temp;
  int raw = -1;
  for (int attempt = 0; attempt < 8 && raw < 0; ++attempt) {
    temp = temporary_name(name);
    // O_EXCL makes a taken name fail with EEXIST, which is tried again, up to 8 times in all;
    // another error ends the loop at once.
    raw = ::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (raw < 0 && errno != EEXIST) break;
  }
  if (raw < 0) return system_error("creating a file in the image folder");
  Fd file(raw);
  // The error is built before this runs, so unlinkat cannot disturb the errno text in it.
  auto discard = [&](Error e) -> Status<> {
    ::unlinkat(fd_, temp.c_str(), 0);
    return e;
  };
  if (auto w =
          util::write_all(file.get(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
      !w) {
    return discard(Error{"writing " + final_name + ": " + w.error().text});
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  if (::fsync(file.get()) != 0) return discard(system_error("flushing " + final_name));
  // release comes first so that Fd does not close the same number again, even when close fails.
  if (::close(file.release()) != 0) return discard(system_error("closing " + final_name));
  if (::renameat(fd_, temp.c_str(), fd_, final_name.c_str()) != 0) {
    return discard(system_error("naming " + final_name));
  }
  // By now the file has its final name, so no temporary is left to discard; on failure the caller
  // gets an error although the file exists.
  if (::fsync(fd_) != 0) return system_error("flushing the image folder");
  return Unit{};
}

Result<std::vector<uint8_t>> ImageFolder::read_file(std::string_view name, size_t max_bytes) const {
  if (!plain_name(name)) return Error{"not a plain file name: " + std::string(name)};
  const std::string file_name(name);
  Fd file(::openat(fd_, file_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return system_error("opening " + file_name);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return system_error("reading " + file_name);
  if (!S_ISREG(st.st_mode)) return Error{file_name + " is not a regular file"};
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return Error{file_name + " is too large"};
  // Allocated only after the limit check. read may return less than asked, hence the loop; a file
  // that shrank meanwhile ends it early and is cut to what was read.
  std::vector<uint8_t> out(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(file.get(), out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error("reading " + file_name);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return out;
}

Status<> ImageFolder::remove_file(std::string_view name) const {
  if (!plain_name(name)) return Error{"not a plain file name: " + std::string(name)};
  const std::string file_name(name);
  if (::unlinkat(fd_, file_name.c_str(), 0) != 0 && errno != ENOENT) {
    return system_error("removing " + file_name);
  }
  return Unit{};
}

Result<std::vector<std::string>> ImageFolder::names() const {
  // fdopendir takes over the descriptor it is given: hand it a duplicate.
  const int dup = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return system_error("listing the image folder");
  // The duplicate shares its read position with fd_, so without the rewind a second listing would
  // start where the first ended.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(dup), &::closedir);
  if (!dir) {
    ::close(dup);
    return system_error("listing the image folder");
  }
  ::rewinddir(dir.get());
  std::vector<std::string> out;
  // readdir returns null both at the end and on failure; only errno, cleared first, tells them
  // apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view n = entry->d_name;
    if (n != "." && n != "..") out.emplace_back(n);
  }
  if (errno != 0) return system_error("listing the image folder");
  return out;
}

}  // namespace images
