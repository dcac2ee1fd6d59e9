#pragma once
// Résumés: the one owner of their rules. Each call takes the database lock, runs its statements
// in one transaction where there is more than one, and answers with the error's kind.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "images/picture_decoder.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

namespace services::resumes {

// Every résumé, most recently updated first, each with its sections and linked certificate ids.
CommandResult<std::vector<Resume>> list(db::Database& db);
// A new draft résumé with the default sections, all empty and visible.
CommandResult<Resume> create(db::Database& db, const std::string& title,
                             const std::string& template_id);
// A new draft résumé holding the given header, style and sections (in their order), with new
// ids throughout; nothing linked, no photo.
CommandResult<Resume> create_whole(db::Database& db, Resume resume);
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

// One résumé with its sections and links.
CommandResult<Resume> find(db::Database& db, const std::string& resume_id);

// Stores the header (texts trimmed, links without an address left out); the photo is kept.
CommandResult<Resume> set_header(db::Database& db, const std::string& resume_id,
                                 const ResumeHeader& header);
// A header to offer the person: the stored one, its empty name taken from an identity card and
// its empty phone from the signed-in account. Nothing is stored.
CommandResult<ResumeHeader> suggest_header(db::Database& db, const std::string& resume_id);
// Stores the style (checked by its reader) and the template id with it.
CommandResult<Resume> set_style(db::Database& db, const std::string& resume_id,
                                const ResumeStyle& style);

// The portrait: cut in the picture helper from `bytes` (PNG, JPEG or WebP, checked as every
// picture is) around `crop` (pixels of the upright picture), narrowed to 3:4, stored as a PNG
// file (0600) in the data folder in place of any earlier one.
CommandResult<Resume> set_photo(db::Database& db, const std::filesystem::path& data_dir,
                                const images::PictureDecoder& decoder, const std::string& resume_id,
                                std::span<const uint8_t> bytes, const ImageCrop& crop);
// The portrait as a data URL, or none.
CommandResult<std::optional<ResumePhoto>> get_photo(db::Database& db,
                                                    const std::filesystem::path& data_dir,
                                                    const std::string& resume_id);
CommandResult<Resume> remove_photo(db::Database& db, const std::filesystem::path& data_dir,
                                   const std::string& resume_id);

// Sections. A new one ("text" or "entries") goes last; titles are trimmed and may not be empty.
// Only sections the person added may be deleted; built-in ones are hidden instead. Converting a
// text section keeps its text as the first entry's bullets (one per line).
CommandResult<Resume> add_section(db::Database& db, const std::string& resume_id,
                                  const std::string& title, const std::string& kind);
CommandResult<Resume> rename_section(db::Database& db, const std::string& block_id,
                                     const std::string& title);
CommandResult<Resume> move_section(db::Database& db, const std::string& block_id, int32_t to_index);
CommandResult<Resume> delete_section(db::Database& db, const std::string& block_id);
CommandResult<Resume> convert_section_to_entries(db::Database& db, const std::string& block_id);

// Entries of a section of the "entries" kind. An entry's texts are trimmed and empty bullets
// left out; `index` (clamped) puts it back where an undone delete took it from, with its id.
CommandResult<Resume> add_entry(db::Database& db, const std::string& block_id,
                                const ResumeEntry& entry, std::optional<int32_t> index);
CommandResult<Resume> update_entry(db::Database& db, const std::string& entry_id,
                                   const ResumeEntry& entry);
CommandResult<Resume> move_entry(db::Database& db, const std::string& entry_id, int32_t to_index);
CommandResult<Resume> delete_entry(db::Database& db, const std::string& entry_id);

// The plain, filled-in fields of a linked certificate and whether the résumé shows each.
CommandResult<std::vector<ResumeCertField>> list_cert_fields(db::Database& db,
                                                             const std::string& resume_id,
                                                             const std::string& cert_id);
// Chooses the fields the link shows; only fields list_cert_fields offers may be chosen.
CommandResult<Resume> set_cert_fields(db::Database& db, const std::string& resume_id,
                                      const std::string& cert_id,
                                      const std::vector<std::string>& field_ids);

// A linked certificate as the built document shows it: its type's name (never the person's own
// label), whether it is an identity document, and the chosen fields with their values.
struct ShownCert {
  std::string type_name;
  bool identity = false;
  std::vector<LinkedCertSummary::Field> fields;
};
// Everything the built document shows, read together. A store failure is an export error.
struct ForDocument {
  Resume resume;
  std::vector<ShownCert> certs;
  std::vector<uint8_t> photo_png;  // empty without a photo
};
CommandResult<ForDocument> for_document(db::Database& db, const std::filesystem::path& data_dir,
                                        const std::string& resume_id);

}  // namespace services::resumes
