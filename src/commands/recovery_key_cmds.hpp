#pragma once
// Saving the app lock's recovery key, shown once when the lock is turned on, to the desktop.
#include <filesystem>
#include <string>

#include "models/app_error.hpp"
#include "util/secret_text.hpp"

namespace commands::recovery_key_cmds {

// The path of the text file written (exporting/recovery_key_file.hpp).
CommandResult<std::string> save_recovery_key(const std::filesystem::path& desktop_dir,
                                             const util::SecretText& recovery_key);

}  // namespace commands::recovery_key_cmds
