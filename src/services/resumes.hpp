#pragma once
// Résumés: the one owner of their rules. Each call takes the database lock, runs its statements
// in one transaction where there is more than one, and answers with the error's kind.
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

namespace services::resumes {

// Every résumé, most recently updated first, each with its sections and linked certificate ids.
CommandResult<std::vector<Resume>> list(db::Database& db);
// A new draft résumé with the default sections, all empty and visible.
CommandResult<Resume> create(db::Database& db, const std::string& title,
                             const std::string& template_id);
// Renames the résumé; a title that is empty or only spaces is refused. Surrounding spaces go.
CommandResult<Resume> rename(db::Database& db, const std::string& resume_id,
                             const std::string& title);
// Removes the résumé with its sections and links; the certificates stay.
CommandResult<Unit> remove(db::Database& db, const std::string& resume_id);

// Stores `content` unchanged and renews the résumé's `updated_at`; a section id naming no
// section fails as a database error, changing nothing.
CommandResult<ResumeBlock> write_section(db::Database& db, const std::string& block_id,
                                         const std::string& content);
// Shows the section in exports or hides it; renews the résumé's `updated_at`.
CommandResult<ResumeBlock> show_section(db::Database& db, const std::string& block_id,
                                        bool visible);

// Links a certificate; an already linked pair or an id naming no row fails on the constraints.
CommandResult<Unit> link_cert(db::Database& db, const std::string& resume_id,
                              const std::string& cert_id);
// Unlinking a pair that is not linked succeeds and changes nothing.
CommandResult<Unit> unlink_cert(db::Database& db, const std::string& resume_id,
                                const std::string& cert_id);

// A résumé as an export shows it: the résumé and its live linked certificates with their plain
// values, read together. A store failure is an export error.
struct ForExport {
  Resume resume;
  std::vector<LinkedCertSummary> certs;
};
CommandResult<ForExport> for_export(db::Database& db, const std::string& resume_id);

}  // namespace services::resumes
