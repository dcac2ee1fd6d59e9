#pragma once
// One running copy per data folder: an exclusive flock(2) on a lock file in the folder, held
// for as long as the object lives (the window's or the runner's whole life). The kernel drops
// the lock when the process ends, however it ends, so a crash never leaves a stale lock.
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace util {

inline constexpr const char* kLockFileName = "zennick.lock";

struct LockRefusal {
  enum class Kind {
    Held,    // another process holds the folder
    Failed,  // the folder or lock file could not be made or opened
  } kind;
  std::string text;
};

class FolderLock {
 public:
  // Creates `dir` (0700) if needed and takes the lock on `dir`/zennick.lock (0600) without
  // waiting.
  static Result<FolderLock, LockRefusal> acquire(const std::filesystem::path& dir);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace util
