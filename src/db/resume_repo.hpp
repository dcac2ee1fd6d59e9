#pragma once
// Résumés, their seven fixed sections and their links to certificates.
// Operations of more than one statement run in one transaction.
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "models/records.hpp"

namespace db::resume_repo {

// Every résumé, most recently updated first, each with its sections and linked certificate ids.
Result<std::vector<Resume>> list_resumes(Database& database);
// A new draft résumé with the default sections, all empty and visible.
Result<Resume> create_resume(Database& database, const std::string& title,
                             const std::string& template_id);
// Stores `content` unchanged and renews the owning résumé's `updated_at`. Fails, changing
// nothing, when no section has `block_id`.
Result<ResumeBlock> update_resume_block(Database& database, const std::string& block_id,
                                        const std::string& content);
// Plain insert: an already linked pair or an id naming no row fails on the table's constraints.
Status<> link_cert_to_resume(Database& database, const std::string& resume_id,
                             const std::string& cert_id);
// Removing a pair that is not linked succeeds and changes nothing.
Status<> unlink_cert_from_resume(Database& database, const std::string& resume_id,
                                 const std::string& cert_id);
// The résumé's sections by sort order. Runs under the caller's lock.
Result<std::vector<ResumeBlock>> list_blocks_for_resume(Connection& conn,
                                                        const std::string& resume_id);

}  // namespace db::resume_repo

namespace db::resume_repo {

// Renames the résumé and renews its `updated_at`; returns it as listed. Fails with the no-row
// text when no résumé has the id.
Result<Resume> rename_resume(Database& database, const std::string& resume_id,
                             const std::string& title);
// Shows the section in exports or hides it; renews the résumé's `updated_at`. Fails with the
// no-row text when no section has `block_id`, changing nothing.
Result<ResumeBlock> set_block_visible(Database& database, const std::string& block_id,
                                      bool visible);
// Removes the résumé; its sections and links go with it (cascading keys), its certificates stay.
// Fails with the no-row text when no résumé has the id.
Status<> delete_resume(Database& database, const std::string& resume_id);
// The live certificates linked to the résumé in the order they were linked, each with the values
// stored in plain text under fields not meant to be encrypted. Empty values are left out.
Result<std::vector<LinkedCertSummary>> linked_cert_summaries(Database& database,
                                                             const std::string& resume_id);

}  // namespace db::resume_repo
