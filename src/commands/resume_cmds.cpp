/*
 * Forwards each résumé command to one function in services::resumes and returns its result.
 * Nothing here checks ids, titles, indexes or image bytes, or runs a query itself, so a rule about
 * them has to go into the service, where other callers get it too. The one argument changed on the
 * way is an absent field list in set_resume_cert_fields. Commands say "block" where the service
 * says "section"; the same id is meant by both.
 */
#include "commands/resume_cmds.hpp"

#include "services/resumes.hpp"

namespace commands::resume_cmds {

namespace resumes = services::resumes;

CommandResult<std::vector<Resume>> list_resumes(db::Database& db) {
  return resumes::list(db);
}

// Both texts go on as given; whether an empty title or an unknown template is accepted is decided
// by resumes::create.
CommandResult<Resume> create_resume(db::Database& db, const std::string& title,
                                    const std::string& template_id) {
  return resumes::create(db, title, template_id);
}

// Replaces the text through write_section; the entries of a section have their own commands
// further down.
CommandResult<ResumeBlock> update_resume_block(db::Database& db, const std::string& block_id,
                                               const std::string& content) {
  return resumes::write_section(db, block_id, content);
}

CommandResult<Unit> link_cert_to_resume(db::Database& db, const std::string& resume_id,
                                        const std::string& cert_id) {
  return resumes::link_cert(db, resume_id, cert_id);
}

// Takes the same pair of ids as link_cert_to_resume, since a link is named by its two ends and has
// no id of its own here.
CommandResult<Unit> unlink_cert_from_resume(db::Database& db, const std::string& resume_id,
                                            const std::string& cert_id) {
  return resumes::unlink_cert(db, resume_id, cert_id);
}

// The page's "sync" action is the link itself: same insert, same failures.
CommandResult<Unit> sync_cert_to_resume(db::Database& db, const std::string& resume_id,
                                        const std::string& cert_id) {
  return resumes::link_cert(db, resume_id, cert_id);
}

// Only the title is changed through this command; header, style and photo each have a separate
// setter.
CommandResult<Resume> update_resume(db::Database& db, const std::string& resume_id,
                                    const std::string& title) {
  return resumes::rename(db, resume_id, title);
}

CommandResult<ResumeBlock> set_resume_block_visible(db::Database& db, const std::string& block_id,
                                                    bool visible) {
  return resumes::show_section(db, block_id, visible);
}

CommandResult<Unit> delete_resume(db::Database& db, const std::string& resume_id) {
  return resumes::remove(db, resume_id);
}

CommandResult<Resume> set_resume_header(db::Database& db, const std::string& resume_id,
                                        const ResumeHeader& header) {
  return resumes::set_header(db, resume_id, header);
}

// Returns a header and not a résumé. A caller who wants the suggestion on the résumé passes it to
// set_resume_header.
CommandResult<ResumeHeader> suggest_resume_header(db::Database& db, const std::string& resume_id) {
  return resumes::suggest_header(db, resume_id);
}

// The picture goes on undecoded together with its crop, so decoding and cropping both happen
// behind set_photo, using the decoder the caller supplies.
CommandResult<Resume> set_resume_photo(db::Database& db, const std::filesystem::path& data_dir,
                                       const images::PictureDecoder& decoder,
                                       const std::string& resume_id,
                                       const std::vector<uint8_t>& image_bytes,
                                       const ImageCrop& crop) {
  return resumes::set_photo(db, data_dir, decoder, resume_id, image_bytes, crop);
}

CommandResult<std::optional<ResumePhoto>> get_resume_photo(db::Database& db,
                                                           const std::filesystem::path& data_dir,
                                                           const std::string& resume_id) {
  return resumes::get_photo(db, data_dir, resume_id);
}

// Needs data_dir as well as the database, like the other two photo commands, so all three must be
// given the same folder.
CommandResult<Resume> remove_resume_photo(db::Database& db, const std::filesystem::path& data_dir,
                                          const std::string& resume_id) {
  return resumes::remove_photo(db, data_dir, resume_id);
}

CommandResult<Resume> set_resume_style(db::Database& db, const std::string& resume_id,
                                       const ResumeStyle& style) {
  return resumes::set_style(db, resume_id, style);
}

CommandResult<Resume> add_resume_section(db::Database& db, const std::string& resume_id,
                                         const std::string& title, const std::string& kind) {
  return resumes::add_section(db, resume_id, title, kind);
}

CommandResult<Resume> rename_resume_section(db::Database& db, const std::string& block_id,
                                            const std::string& title) {
  return resumes::rename_section(db, block_id, title);
}

// The index is signed and is not clamped here, so a negative or too large value reaches
// move_section as it is.
CommandResult<Resume> move_resume_section(db::Database& db, const std::string& block_id,
                                          int32_t to_index) {
  return resumes::move_section(db, block_id, to_index);
}

CommandResult<Resume> delete_resume_section(db::Database& db, const std::string& block_id) {
  return resumes::delete_section(db, block_id);
}

CommandResult<Resume> convert_resume_section_to_entries(db::Database& db,
                                                        const std::string& block_id) {
  return resumes::convert_section_to_entries(db, block_id);
}

// An absent index stays absent on the way to add_entry; no default position is filled in here.
CommandResult<Resume> add_resume_entry(db::Database& db, const std::string& block_id,
                                       const ResumeEntry& entry,
                                       const std::optional<int32_t>& index) {
  return resumes::add_entry(db, block_id, entry, index);
}

// The entry to change is picked by entry_id, which is passed apart from the new content in
// `entry`.
CommandResult<Resume> update_resume_entry(db::Database& db, const std::string& entry_id,
                                          const ResumeEntry& entry) {
  return resumes::update_entry(db, entry_id, entry);
}

// Neither the section nor the résumé is passed, so the service has to find both from the entry id
// alone.
CommandResult<Resume> move_resume_entry(db::Database& db, const std::string& entry_id,
                                        int32_t to_index) {
  return resumes::move_entry(db, entry_id, to_index);
}

CommandResult<Resume> delete_resume_entry(db::Database& db, const std::string& entry_id) {
  return resumes::delete_entry(db, entry_id);
}

CommandResult<std::vector<ResumeCertField>> list_resume_cert_fields(db::Database& db,
                                                                    const std::string& resume_id,
                                                                    const std::string& cert_id) {
  return resumes::list_cert_fields(db, resume_id, cert_id);
}

// An absent list chooses nothing, like an empty one.
CommandResult<Resume> set_resume_cert_fields(
    db::Database& db, const std::string& resume_id, const std::string& cert_id,
    const std::optional<std::vector<std::string>>& field_ids) {
  // value_or copies the caller's list, or makes an empty one: two ids arrive as two, an absent
  // list as zero. The temporary lives until set_cert_fields returns, so it can be passed by
  // reference.
  return resumes::set_cert_fields(db, resume_id, cert_id,
                                  field_ids.value_or(std::vector<std::string>{}));
}

}  // namespace commands::resume_cmds
