/*
 * Passes the key's view to recovery_key_file::write and returns the outcome, making no copy of the
 * key here.
 */
#include "commands/recovery_key_cmds.hpp"

#include "export/recovery_key_file.hpp"

namespace commands::recovery_key_cmds {

CommandResult<std::string> save_recovery_key(const std::filesystem::path& desktop_dir,
                                             const util::SecretText& recovery_key) {
  return exporting::recovery_key_file::write(desktop_dir, recovery_key.view());
}

}  // namespace commands::recovery_key_cmds
