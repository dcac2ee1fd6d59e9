/*
 * Works out the user's folders from the environment and user-dirs.dirs, and finds helper programs
 * relative to the running executable. An unset, empty or relative variable counts as missing and
 * leads to the next fallback. Only the data folder can fail with an error; the other lookups still
 * return a path.
 */
#include "shell/platform/xdg_paths.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace shell {
namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  std::filesystem::path p(v);
  // The XDG conventions ignore relative values.
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// Reads XDG_DESKTOP_DIR="..." from user-dirs.dirs, expanding a leading $HOME.
std::optional<std::filesystem::path> user_dirs_desktop(const std::filesystem::path& home) {
  std::filesystem::path config = env_path("XDG_CONFIG_HOME").value_or(home / ".config");
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DESKTOP_DIR=\"";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    auto end = line.rfind('"');
    // The key is 17 characters and ends in the opening quote at index 16. A result of 16 means
    // there is no closing quote, and 17 an empty value; both lines are skipped.
    if (end <= key.size()) continue;
    std::string value = line.substr(key.size(), end - key.size());
    // Drops "$HOME/" (6 characters), so "$HOME/Desktop" gives "Desktop" under home; a bare "$HOME"
    // leaves nothing to append.
    if (value.rfind("$HOME", 0) == 0) return home / value.substr(value.size() > 5 ? 6 : 5);
    if (!value.empty() && value[0] == '/') return std::filesystem::path(value);
  }
  return std::nullopt;
}

}  // namespace

Result<std::filesystem::path> app_data_dir(const char* app_id) {
  // Tried first, so HOME is not needed when this is set.
  if (auto data = env_path("XDG_DATA_HOME")) return *data / app_id;
  auto home = env_path("HOME");
  if (!home) return Error{"cannot resolve the data directory: HOME is not set"};
  return *home / ".local" / "share" / app_id;
}

std::filesystem::path desktop_dir() {
  auto home = env_path("HOME");
  if (!home) return ".";
  return user_dirs_desktop(*home).value_or(*home / "Desktop");
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

namespace {

std::filesystem::path helper_path(const char* name) {
  const auto dir = executable_dir();
  auto beside = dir / name;
  std::error_code ec;
  if (std::filesystem::is_regular_file(beside, ec)) return beside;
  // From /opt/app/bin this looks in /opt/app/libexec; a file beside the executable wins over it.
  auto installed = dir.parent_path() / "libexec" / "zennick" / name;
  if (std::filesystem::is_regular_file(installed, ec)) return installed;
  return beside;  // missing either way: the command's error names this path's failure
}

}  // namespace

std::filesystem::path recogniser_path() {
  return helper_path("zennick-ocr");
}

std::filesystem::path picture_helper_path() {
  return helper_path("zennick-picture");
}

std::filesystem::path scan_helper_path() {
  return helper_path("zennick-scan");
}

}  // namespace shell
