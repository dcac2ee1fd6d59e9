#pragma once
// The resume_block table: a résumé's sections. Plain SQL under the caller's lock and transaction.
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "models/records.hpp"

namespace db::resume_block_repo {

// The résumé's sections by sort order.
Result<std::vector<ResumeBlock>> list_blocks_for_resume(Connection& conn,
                                                        const std::string& resume_id);
// db::no_rows() when no section has the id.
Result<ResumeBlock> find_block(Connection& conn, const std::string& block_id);
Status<> insert_block(Connection& conn, const ResumeBlock& block);
// db::no_rows() when no section has the id.
Status<> set_content(Connection& conn, const std::string& block_id, const std::string& content);
// Each db::no_rows() when no section has the id.
Status<> set_title(Connection& conn, const std::string& block_id, const std::string& title);
Status<> set_sort_order(Connection& conn, const std::string& block_id, int32_t order);
Status<> set_kind_and_entries(Connection& conn, const std::string& block_id,
                              const std::string& kind, const std::vector<ResumeEntry>& entries);
Status<> delete_block(Connection& conn, const std::string& block_id);
// The section holding the entry; db::no_rows() when none does.
Result<std::string> block_of_entry(Connection& conn, const std::string& entry_id);
// db::no_rows() when no section has the id.
Status<> set_visible(Connection& conn, const std::string& block_id, bool visible);

}  // namespace db::resume_block_repo
