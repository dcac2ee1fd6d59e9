#pragma once
// Files and folders that belong to their owner alone: folders 0700, files 0600, written in full
// under a temporary name before they get their own, and never written through a link planted in
// their place. Every file the application writes goes through here.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace util {

// Which step of a file write failed, with the system's (or the writer's) text.
struct FileError {
  enum class Step {
    Create,  // making the folder or the file, or giving the file its name
    Write,   // writing, flushing or closing the content
  };
  Step step;
  std::string text;
};

// Fills a freshly opened file. The descriptor stays owned by the caller; write_all helps.
using FileWriter = std::function<Status<>(int fd)>;

// Writes `bytes` in full to `fd`, retrying interrupted writes.
Status<> write_all(int fd, std::string_view bytes);

// Creates `dir` and any missing parents with mode 0700. Folders that already exist keep their
// mode (a desktop folder is the user's, not ours to change).
Status<> make_private_dirs(const std::filesystem::path& dir);

// Sets an existing folder or regular file to 0700 / 0600 without following a link; a missing
// path is not an error, nor is a read-only file system. For tightening what older versions
// left with wider modes.
Status<> tighten_mode(const std::filesystem::path& path);

// Creates the regular file `path` empty with mode 0600 if it does not exist, and sets an
// existing one to 0600. Refuses a link at `path` (ELOOP) instead of following it. Does nothing
// on a read-only file system (the caller's open then fails in its own terms).
Status<> ensure_private_file(const std::filesystem::path& path);

// Replaces `path` by a 0600 file holding what `write` wrote: a temporary name in the same folder
// (O_CREAT|O_EXCL|O_NOFOLLOW, 0600), fsync, rename over `path`, fsync of the folder. On failure
// the temporary file is removed and `path` is unchanged. A link at `path` is replaced, not
// followed.
Result<Unit, FileError> write_private_file(const std::filesystem::path& path,
                                           const FileWriter& write);
Result<Unit, FileError> write_private_file(const std::filesystem::path& path,
                                           std::string_view bytes);

// Like write_private_file, but never replaces anything: the file is named `stem + extension` in
// `dir`, or, when that name is taken (by anything, a dangling link too), `stem_2 + extension`,
// `stem_3 + extension`, ... The name is given atomically once the content is complete
// (renameat2 with RENAME_NOREPLACE, or link + unlink where the file system lacks it). `dir` must
// exist. Returns the path used.
Result<std::filesystem::path, FileError> write_new_private_file(const std::filesystem::path& dir,
                                                                const std::string& stem,
                                                                const std::string& extension,
                                                                const FileWriter& write);

}  // namespace util
