#include "commands/pdf_cmds.hpp"

#include "commands/not_yet.hpp"

namespace commands::pdf_cmds {
CommandResult<std::string> export_resume_pdf(db::Database&, const std::filesystem::path&,
                                             const std::string&, const std::string&) {
  return not_yet_available("export_resume_pdf");
}
}  // namespace commands::pdf_cmds
