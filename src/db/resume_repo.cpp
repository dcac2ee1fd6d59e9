/*
 * Reads and writes the resume table, keeping header and style as JSON text beside plain columns.
 * Reads pass through read_resume, where JSON that does not read becomes defaults instead of an
 * error. Two values need care because they do not live in the JSON alone: the photo flag is
 * derived from photo_path, and the template id is held both in the style and in its own column.
 * Updates take their time stamp from the caller, so changes made together can share one.
 */
#include "db/resume_repo.hpp"

#include "db/row.hpp"
#include "models/json_forms.hpp"

namespace db::resume_repo {
namespace {

// Read by position in read_resume. photo_path is fetched only to work out has_photo; the path
// itself is available through photo_path().
constexpr const char* kSelect =
    "SELECT id, title, template_id, status, created_at, updated_at, header_json, style_json, "
    "photo_path FROM resume";

// The header and style as stored; a stored form that does not read (written by hand, or the
// empty object of a résumé made before they existed) reads as the defaults.
ResumeHeader stored_header(std::string_view text) {
  // The last argument turns off exceptions, so bad text reaches the check of h below instead of
  // throwing.
  auto j = nlohmann::json::parse(text, nullptr, false);
  auto h = resume_header_from_json(j);
  return h ? std::move(h).value() : ResumeHeader{};
}

// A style that reads wins over the column. Otherwise the column supplies just the template:
// "sidebar" gives the default style with that template, while a name outside the three leaves the
// default template too.
ResumeStyle stored_style(std::string_view text, const std::string& template_id) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  auto s = resume_style_from_json(j);
  if (s) return std::move(s).value();
  ResumeStyle style;
  // Résumés from before styles existed keep the template they were made with where it is one
  // of today's.
  if (template_id == "clean" || template_id == "sidebar" || template_id == "classic") {
    style.template_id = template_id;
  }
  return style;
}

Resume read_resume(Row& r) {
  Resume resume;
  resume.id = r.text(0);
  resume.title = r.text(1);
  resume.template_id = r.text(2);
  resume.status = r.text(3);
  resume.created_at = r.text(4);
  resume.updated_at = r.text(5);
  resume.header = stored_header(r.text_view(6));
  // Needs template_id, so it must come after that column has been read.
  resume.style = stored_style(r.text_view(7), resume.template_id);
  // Must follow the assignment of header, which would otherwise overwrite the flag. An empty path
  // means no photo.
  resume.header.has_photo = !r.text_view(8).empty();
  return resume;
}

}  // namespace

Result<std::vector<Resume>> list_resumes(Connection& conn) {
  auto stmt = conn.query(std::string(kSelect) + " ORDER BY updated_at DESC");
  if (!stmt) return stmt.error();
  return read_all(stmt.value(), read_resume);
}

Result<Resume> find_resume(Connection& conn, const std::string& resume_id) {
  auto stmt = conn.query(std::string(kSelect) + " WHERE id = ?1", {resume_id});
  if (!stmt) return stmt.error();
  return read_one(stmt.value(), read_resume);
}

Status<> insert_resume(Connection& conn, const Resume& r) {
  ojson header = record_form::write(r.header);
  // The flag is left out so that photo_path stays its only source. The insert does not write
  // photo_path either; a photo is attached afterwards with set_photo_path.
  header.erase("hasPhoto");
  const std::string header_text = header.dump();
  const std::string style_text = record_form::write(r.style).dump();
  // The template_id column and the one inside style_json are written from separate members, so the
  // caller must pass them equal.
  return conn.execute(
      "INSERT INTO resume (id, title, template_id, status, created_at, updated_at, header_json, "
      "style_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      {r.id, r.title, r.template_id, r.status, r.created_at, r.updated_at, header_text,
       style_text});
}

Status<> rename_resume(Connection& conn, const std::string& resume_id, const std::string& title,
                       const std::string& stamp) {
  if (auto s = conn.execute("UPDATE resume SET title = ?1, updated_at = ?2 WHERE id = ?3",
                            {title, stamp, resume_id});
      !s) {
    return s;
  }
  if (conn.changes() == 0) return no_rows();
  return Unit{};
}

// The section and link repositories do not write updated_at, so a change there moves the résumé up
// in list_resumes only if the caller also calls this. It does not check the change count: an
// unknown id succeeds and changes nothing.
Status<> touch_resume(Connection& conn, const std::string& resume_id, const std::string& stamp) {
  return conn.execute("UPDATE resume SET updated_at = ?1 WHERE id = ?2", {stamp, resume_id});
}

// Replaces the whole stored header, and ignores has_photo in the one passed in.
Status<> set_header(Connection& conn, const std::string& resume_id, const ResumeHeader& header,
                    const std::string& stamp) {
  ojson stored = record_form::write(header);
  stored.erase("hasPhoto");
  const std::string text = stored.dump();
  if (auto s = conn.execute("UPDATE resume SET header_json = ?1, updated_at = ?2 WHERE id = ?3",
                            {text, stamp, resume_id});
      !s) {
    return s;
  }
  if (conn.changes() == 0) return no_rows();
  return Unit{};
}

Status<> set_style(Connection& conn, const std::string& resume_id, const ResumeStyle& style,
                   const std::string& stamp) {
  const std::string text = record_form::write(style).dump();
  // Both copies of the template id change in one statement, because read_resume hands out the
  // column and the style side by side.
  if (auto s = conn.execute(
          "UPDATE resume SET style_json = ?1, template_id = ?2, updated_at = ?3 WHERE id = ?4",
          {text, style.template_id, stamp, resume_id});
      !s) {
    return s;
  }
  if (conn.changes() == 0) return no_rows();
  return Unit{};
}

// An unknown id is no_rows(), so an empty string means that the résumé exists but has no photo.
Result<std::string> photo_path(Connection& conn, const std::string& resume_id) {
  auto stmt = conn.query("SELECT photo_path FROM resume WHERE id = ?1", {resume_id});
  if (!stmt) return stmt.error();
  return read_one(stmt.value(), [](Row& r) { return r.text(0); });
}

// Passing an empty path clears the photo, and the next read gives has_photo as false. Only the row
// changes; the file is the caller's to write or remove.
Status<> set_photo_path(Connection& conn, const std::string& resume_id, const std::string& path,
                        const std::string& stamp) {
  if (auto s = conn.execute("UPDATE resume SET photo_path = ?1, updated_at = ?2 WHERE id = ?3",
                            {path, stamp, resume_id});
      !s) {
    return s;
  }
  if (conn.changes() == 0) return no_rows();
  return Unit{};
}

// SQLite leaves rows removed by cascading keys out of the change count, so the check concerns the
// résumé row alone. The photo file is not touched, and its name is gone with the row, so a caller
// that needs it must read photo_path first.
Status<> delete_resume(Connection& conn, const std::string& resume_id) {
  if (auto s = conn.execute("DELETE FROM resume WHERE id = ?1", {resume_id}); !s) return s;
  if (conn.changes() == 0) return no_rows();
  return Unit{};
}

}  // namespace db::resume_repo
