/*
 * Declares the commands that list, create and edit résumés. Their ids name a résumé, a block (a
 * section of it), an entry inside a section, or a certificate linked to the résumé. Each command
 * takes the database first and reports failure through CommandResult instead of a separate status.
 * Edits to the order or number of sections and entries return a whole Resume, so a caller can
 * replace its copy, while the two commands for a block's text and visibility return just that
 * block.
 */
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "images/picture_decoder.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

namespace commands::resume_cmds {
CommandResult<std::vector<Resume>> list_resumes(db::Database& db);
CommandResult<Resume> create_resume(db::Database& db, const std::string& title,
                                    const std::string& template_id);
// Takes the block's id alone, without the résumé's, and returns the block instead of the whole
// résumé.
CommandResult<ResumeBlock> update_resume_block(db::Database& db, const std::string& block_id,
                                               const std::string& content);
// Returns no data on success, so a caller that shows the linked certificates has to load them
// again.
CommandResult<Unit> link_cert_to_resume(db::Database& db, const std::string& resume_id,
                                        const std::string& cert_id);
CommandResult<Unit> unlink_cert_from_resume(db::Database& db, const std::string& resume_id,
                                            const std::string& cert_id);
// Has the same effect and the same errors as link_cert_to_resume, and can be swapped with it.
CommandResult<Unit> sync_cert_to_resume(db::Database& db, const std::string& resume_id,
                                        const std::string& cert_id);
// Renames the résumé; a title that is empty or only spaces is refused. Surrounding spaces go.
CommandResult<Resume> update_resume(db::Database& db, const std::string& resume_id,
                                    const std::string& title);
// Takes the wanted state and does not toggle, so the caller need not know the current one.
CommandResult<ResumeBlock> set_resume_block_visible(db::Database& db, const std::string& block_id,
                                                    bool visible);
// Removes the résumé with its sections and links; the certificates stay.
CommandResult<Unit> delete_resume(db::Database& db, const std::string& resume_id);

// Takes a complete ResumeHeader, not single fields, so a caller changing one field sends the
// others along.
CommandResult<Resume> set_resume_header(db::Database& db, const std::string& resume_id,
                                        const ResumeHeader& header);
CommandResult<ResumeHeader> suggest_resume_header(db::Database& db, const std::string& resume_id);
// image_bytes is the encoded picture file, which `decoder` reads; data_dir is the application's
// data folder, not the desktop.
CommandResult<Resume> set_resume_photo(db::Database& db, const std::filesystem::path& data_dir,
                                       const images::PictureDecoder& decoder,
                                       const std::string& resume_id,
                                       const std::vector<uint8_t>& image_bytes,
                                       const ImageCrop& crop);
// An empty optional is a successful answer, so callers must test both the result and the optional
// inside it.
CommandResult<std::optional<ResumePhoto>> get_resume_photo(db::Database& db,
                                                           const std::filesystem::path& data_dir,
                                                           const std::string& resume_id);
CommandResult<Resume> remove_resume_photo(db::Database& db, const std::filesystem::path& data_dir,
                                          const std::string& resume_id);
CommandResult<Resume> set_resume_style(db::Database& db, const std::string& resume_id,
                                       const ResumeStyle& style);

// Returns the whole résumé, in which the caller can find the id of the new section.
CommandResult<Resume> add_resume_section(db::Database& db, const std::string& resume_id,
                                         const std::string& title, const std::string& kind);
CommandResult<Resume> rename_resume_section(db::Database& db, const std::string& block_id,
                                            const std::string& title);
// Indexes shift after a move, so later moves should use the order in the returned résumé.
CommandResult<Resume> move_resume_section(db::Database& db, const std::string& block_id,
                                          int32_t to_index);
CommandResult<Resume> delete_resume_section(db::Database& db, const std::string& block_id);
// Works on one section, given by its block id; the entry commands below then address what is in
// it.
CommandResult<Resume> convert_resume_section_to_entries(db::Database& db,
                                                        const std::string& block_id);

// `block_id` names the section that receives the entry, and `index` may be left out when the
// caller has no position in mind.
CommandResult<Resume> add_resume_entry(db::Database& db, const std::string& block_id,
                                       const ResumeEntry& entry,
                                       const std::optional<int32_t>& index);
CommandResult<Resume> update_resume_entry(db::Database& db, const std::string& entry_id,
                                          const ResumeEntry& entry);
// Has no parameter for a target section, so it cannot be asked to carry an entry into another one.
CommandResult<Resume> move_resume_entry(db::Database& db, const std::string& entry_id,
                                        int32_t to_index);
CommandResult<Resume> delete_resume_entry(db::Database& db, const std::string& entry_id);

// The certificate id alone is not enough: the fields are listed for one résumé and certificate
// together.
CommandResult<std::vector<ResumeCertField>> list_resume_cert_fields(db::Database& db,
                                                                    const std::string& resume_id,
                                                                    const std::string& cert_id);
// Takes the full list of chosen field ids, not additions to an earlier choice, so leaving the list
// out clears the choice.
CommandResult<Resume> set_resume_cert_fields(
    db::Database& db, const std::string& resume_id, const std::string& cert_id,
    const std::optional<std::vector<std::string>>& field_ids);
}  // namespace commands::resume_cmds
