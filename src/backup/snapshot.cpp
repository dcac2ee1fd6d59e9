/*
 * Gathers the database's rows and picture files into one Contents, and counts local records for
 * comparison with a backup. Where records have children, the parent table is read first, its ids
 * are indexed, and child rows are then attached by position. The readers for types, certificates,
 * résumés and settings fill separate parts of the same Contents, and the first one to return an
 * error ends the whole read. Data that merely does not decrypt is no error: it is kept as stored,
 * dropped or counted, depending on its kind.
 */
#include "backup/snapshot.hpp"

#include <tuple>
#include <unordered_map>

#include "backup/image_files.hpp"
#include "crypto/aes.hpp"
#include "db/cert_image_repo.hpp"
#include "db/field_aliases.hpp"
#include "db/settings_repo.hpp"
#include "db/table_rows.hpp"
#include "util/build_config.hpp"
#include "util/ids.hpp"

namespace backup {

// read_settings asks this for each key, so a setting it names stays out of the Contents.
bool is_local_only_setting(const std::string& key) {
  return db::settings_repo::is_local_only(key);
}

namespace snapshot {
namespace {

namespace tables = db::table_rows;
using db::Row;

// Position of each record by id, for attaching child rows read in one pass.
template <class T>
std::unordered_map<std::string, size_t> index_of(const std::vector<T>& rows) {
  // The positions hold only while the rows keep their order. A repeated id keeps its first
  // position, as emplace does not overwrite.
  std::unordered_map<std::string, size_t> at;
  at.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) at.emplace(rows[i].id, i);
  return at;
}

Status<> read_types(db::Connection& conn, Contents& c) {
  auto s = tables::for_each(conn, tables::kCertType, [&](Row& r) {
    c.types.push_back(
        {r.text(0), r.text(1), r.text(2), r.boolean(3), r.text(4), r.text(5), r.text(6), {}});
  });
  if (!s) return s;
  // Built once the last type is in place: a type appended later would be missing here and its
  // fields would be skipped.
  const auto at = index_of(c.types);
  return tables::for_each(conn, tables::kCertField, [&](Row& r) {
    auto it = at.find(r.text(1));
    // A field whose type was not read is skipped without an error; the other child tables are
    // treated the same way.
    if (it == at.end()) return;
    c.types[it->second].fields.push_back({r.text(0), r.text(2), r.text(3), r.text_or_null(4),
                                          r.int32(5), r.boolean(6),
                                          db::aliases_from_column(r.text_or_null(7))});
  });
}

// Reads certificates, then their values, then image rows, and opens the picture files last. The
// index built after the first step serves both child tables.
Status<> read_certs(db::Connection& conn, const std::filesystem::path& data_dir,
                    std::span<const uint8_t> key, bool all_sealed, Contents& c) {
  auto s = tables::for_each(conn, tables::kCertInstance, [&](Row& r) {
    c.certs.push_back(
        {r.text(0), r.text(1), r.text(2), r.text(3), r.boolean(4), r.text(5), r.text(6), {}, {}});
    // Sealed notes that do not open under this key travel as stored: notes carry no flag.
    std::string& notes = c.certs.back().notes;
    // Empty notes are not passed to decryption, and only a success is assigned, so a failure
    // leaves the stored text untouched.
    if (all_sealed && !notes.empty()) {
      if (auto plain = crypto::aes::decrypt(notes, key)) notes = std::move(plain).value();
    }
  });
  if (!s) return s;
  const auto at = index_of(c.certs);
  s = tables::for_each(conn, tables::kCertFieldValue, [&](Row& r) {
    auto it = at.find(r.text(1));
    if (it == at.end()) return;
    ValueRow v{r.text(0), r.text(2), r.text(3), r.boolean(4), false};
    // With all_sealed a value is opened whatever its own flag says. is_encrypted stays as the
    // column had it, even though value_text becomes plain text.
    if ((v.is_encrypted || all_sealed) && !v.value_text.empty()) {
      if (auto plain = crypto::aes::decrypt(v.value_text, key)) {
        v.value_text = std::move(plain).value();
      } else {
        // value_text still holds its stored form here; this mark is what tells it from plain text.
        v.sealed = true;
      }
    }
    c.certs[it->second].values.push_back(std::move(v));
  });
  if (!s) return s;
  struct Paths {
    size_t cert;
    image_files::Stored files;
  };
  std::vector<Paths> paths;
  s = tables::for_each(conn, tables::kCertImage, [&](Row& r) {
    auto it = at.find(r.text(1));
    if (it == at.end()) return;
    ImageRow img;
    img.id = r.text(0);
    img.sort_order = r.int32(5);
    img.ocr_text = r.text_or_null(4);
    if (auto corners = db::cert_image_repo::corners_from_column(r.text_or_null(8))) {
      for (const ImagePoint& p : *corners) img.corners.push_back({p.x, p.y});
    }
    img.rotation = r.int32(9);
    img.side = r.text(10);
    c.certs[it->second].images.push_back(std::move(img));
    // Added in the same callback as the image row, so the nth path of a certificate belongs to its
    // nth image.
    paths.push_back({it->second, {r.text(2), r.text(3), r.text(6), r.text(7)}});
  });
  if (!s) return s;
  // Files are read after the statement is done; rows and paths are in the same order per cert.
  std::vector<std::vector<ImageRow>> kept(c.certs.size());
  // Per certificate, the position of the next image to take. It advances before the file is read,
  // so an unreadable picture does not shift the later ones. With three images of which the second
  // does not open, next ends at 3, kept holds 2 and unreadable_images grows by 1.
  std::vector<size_t> next(c.certs.size(), 0);
  for (const Paths& p : paths) {
    ImageRow& img = c.certs[p.cert].images[next[p.cert]++];
    auto opened = image_files::read(data_dir, p.files, key);
    // An error ends the whole read, while an empty result below costs only this picture.
    if (!opened) return opened.error();
    if (!opened.value()) {
      ++c.unreadable_images;
      continue;
    }
    img.image = std::move(opened.value()->image);
    img.thumbnail = std::move(opened.value()->thumbnail);
    img.scan = std::move(opened.value()->scan);
    img.scan_thumbnail = std::move(opened.value()->scan_thumbnail);
    // Recognised text is sealed like a field value; one that does not open travels as none.
    if (img.ocr_text) {
      auto plain = crypto::aes::decrypt(*img.ocr_text, key);
      img.ocr_text = plain ? std::optional<std::string>(std::move(plain).value()) : std::nullopt;
    }
    kept[p.cert].push_back(std::move(img));
  }
  // Swaps the full list, whose readable entries have been moved from, for the pictures that
  // opened, still in row order.
  for (size_t i = 0; i < c.certs.size(); ++i) c.certs[i].images = std::move(kept[i]);
  return Unit{};
}

Status<> read_resumes(db::Connection& conn, Contents& c) {
  auto s = tables::for_each(conn, tables::kResume, [&](Row& r) {
    c.resumes.push_back({r.text(0),
                         r.text(1),
                         r.text(2),
                         r.text(3),
                         r.text(4),
                         r.text(5),
                         {},
                         {},
                         r.text(6),
                         r.text(7)});
  });
  if (!s) return s;
  // Shared by blocks and links, which both name their résumé in column 1.
  const auto at = index_of(c.resumes);
  s = tables::for_each(conn, tables::kResumeBlock, [&](Row& r) {
    auto it = at.find(r.text(1));
    if (it == at.end()) return;
    c.resumes[it->second].blocks.push_back({r.text(0), r.text(2), r.text(3), r.text(4), r.int32(5),
                                            r.boolean(6), r.text(7), r.text(8)});
  });
  if (!s) return s;
  return tables::for_each(conn, tables::kResumeCertLink, [&](Row& r) {
    auto it = at.find(r.text(1));
    if (it == at.end()) return;
    c.resumes[it->second].links.push_back({r.text(0), r.text(2), r.text(3), r.text_or_null(4)});
  });
}

Status<> read_settings(db::Connection& conn, Contents& c) {
  return tables::for_each(conn, tables::kSettings, [&](Row& r) {
    std::string key = r.text(0);
    // The key is tested before it is moved into the row.
    if (!is_local_only_setting(key)) c.settings.push_back({std::move(key), r.text(1)});
  });
}

}  // namespace

// On an error the partly filled Contents is discarded, so a caller gets either a complete result
// or none.
Result<Contents> read(db::Connection& conn, const std::filesystem::path& data_dir,
                      std::span<const uint8_t> data_key, bool all_sealed) {
  Contents c;
  c.created_at = util::now_stamp();
  c.app_version = build_config::version;
  if (auto s = read_types(conn, c); !s) return s.error();
  if (auto s = read_certs(conn, data_dir, data_key, all_sealed, c); !s) return s.error();
  if (auto s = read_resumes(conn, c); !s) return s.error();
  if (auto s = read_settings(conn, c); !s) return s.error();
  return c;
}

Result<Counts> count_local(db::Connection& conn) {
  Counts n;
  // Pairs each counter with its table by address, so the loop writes straight into n.
  for (auto [field, table] :
       {std::pair{&n.types, &tables::kCertType}, std::pair{&n.certs, &tables::kCertInstance},
        std::pair{&n.images, &tables::kCertImage}, std::pair{&n.resumes, &tables::kResume}}) {
    auto v = tables::count(conn, *table);
    if (!v) return v.error();
    *field = v.value();
  }
  return n;
}

Result<Counts> count_local_only(db::Connection& conn,
                                const std::function<bool(char, const std::string&)>& known) {
  Counts n;
  for (auto [field, kind, table] : {std::tuple{&n.types, 't', &tables::kCertType},
                                    std::tuple{&n.certs, 'c', &tables::kCertInstance},
                                    std::tuple{&n.images, 'i', &tables::kCertImage},
                                    std::tuple{&n.resumes, 'r', &tables::kResume}}) {
    // Visits ids one by one, as the answer depends on each. With local types a and b, of which
    // known names only a, types becomes 1.
    auto s = tables::for_each_key(conn, *table, [&, f = field, k = kind](std::string_view id) {
      if (!known(k, std::string(id))) ++*f;
    });
    if (!s) return s.error();
  }
  return n;
}

}  // namespace snapshot
}  // namespace backup
