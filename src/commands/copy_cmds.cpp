/*
 * Has the cert_copies service build a copy of a certificate in memory, then writes each resulting
 * file to the desktop folder and enters it in the session's exported files. The purpose is
 * remembered only after the last file is written, so a failed export adds nothing to the
 * suggestions.
 */
#include "commands/copy_cmds.hpp"

#include "export/export_file.hpp"
#include "services/cert_copies.hpp"
#include "util/ids.hpp"

namespace commands::copy_cmds {

namespace copies = services::cert_copies;

CommandResult<std::string> export_cert_copy(
    db::Database& db, const std::filesystem::path& data_dir, const images::Scanner& scanner,
    const std::filesystem::path& desktop_dir, ExportedFiles& exported,
    const std::string& instance_id, const std::optional<std::vector<std::string>>& image_ids,
    const std::string& purpose, const std::string& format,
    const std::optional<std::vector<CopyRedaction>>& redactions,
    const std::optional<CopySize>& size) {
  copies::CopyRequest request;
  request.instance_id = instance_id;
  // An absent list and an empty one become the same request from here on.
  request.image_ids = image_ids.value_or(std::vector<std::string>{});
  request.purpose = purpose;
  request.format = format;
  request.redactions = redactions.value_or(std::vector<CopyRedaction>{});
  request.size = size;
  auto copy = copies::make_copy(db, data_dir, scanner, request, util::local_time_text("%Y-%m-%d"));
  if (!copy) return std::move(copy).error();
  // An empty desktop path stands for the current directory.
  const std::filesystem::path folder = desktop_dir.empty() ? "." : desktop_dir;
  std::string first;
  for (const auto& [label, bytes] : copy.value().files) {
    const std::string pattern = copy.value().stem + "%Y%m%d" + label;
    auto written = exporting::export_file::write_new(desktop_dir, pattern.c_str(),
                                                     copy.value().extension, bytes);
    // If the second of two files fails, the first stays on disk and can still be found through
    // exported, though the caller gets only the error.
    if (!written) return std::move(written).error();
    exported.remember(written.value(), folder / std::filesystem::path(written.value()).filename());
    if (first.empty()) first = written.value();
  }
  // The file is written: a purpose that could not be remembered costs only the suggestion.
  (void)copies::remember_purpose(db, purpose);
  return first;
}

CommandResult<std::vector<std::string>> list_copy_purposes(db::Database& db) {
  return copies::recent_purposes(db);
}

}  // namespace commands::copy_cmds
