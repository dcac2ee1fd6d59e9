/*
 * Names an exported HTML file after the local time and writes its bytes with POSIX calls,
 * reporting a failure with the system's own text for errno.
 */
#include "commands/export_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/ids.hpp"

namespace commands::export_file {
namespace {

std::string system_text(int err) {
  return std::strerror(err);
}

}  // namespace

std::string file_name_now() {
  return "简历_" + util::local_time_text("%Y%m%d_%H%M%S") + ".html";
}

CommandResult<Unit> write_whole(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return AppError::export_("创建文件失败: " + system_text(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked: if 4 of 10 go out first, the next call starts at
    // offset 4 and asks for 6.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may overwrite errno.
      const int err = errno;
      ::close(fd);
      return AppError::export_("写入文件失败: " + system_text(err));
    }
    done += static_cast<size_t>(n);
  }
  // A delayed write error (for example a full disk on some file systems) shows up at close.
  if (::close(fd) != 0) return AppError::export_("写入文件失败: " + system_text(errno));
  return Unit{};
}

}  // namespace commands::export_file
