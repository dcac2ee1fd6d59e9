#pragma once
// The files this session exported, and how the platform opens them. Only a file in this list may
// be opened from the page, so the page cannot have the desktop open arbitrary paths.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace commands {

// Opening with the desktop's default handler; the window shell provides both, a headless runner
// neither. Each returns the platform's error text on failure.
struct FileOpener {
  std::function<Status<>(const std::filesystem::path& file)> open_file;
  std::function<Status<>(const std::filesystem::path& file)> reveal_file;
};

class ExportedFiles {
 public:
  // `shown` is the path as the export command returned it (valid UTF-8), `file` the real one.
  void remember(const std::string& shown, const std::filesystem::path& file) {
    files_[shown] = file;
  }
  // The real path of an exported file named as the page was told it.
  std::optional<std::filesystem::path> find(const std::string& shown) const {
    auto it = files_.find(shown);
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::filesystem::path> files_;
};

}  // namespace commands
