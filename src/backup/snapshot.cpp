#include "backup/snapshot.hpp"

#include <tuple>
#include <unordered_map>

#include "util/build_config.hpp"
#include "backup/image_files.hpp"
#include "backup/rows.hpp"
#include "crypto/aes.hpp"
#include "util/ids.hpp"

namespace backup {

bool is_local_only_setting(const std::string& key) { return key == "encryption_salt"; }

namespace snapshot {
namespace {

// Position of each record by id, for attaching child rows read in one pass.
template <class T>
std::unordered_map<std::string, size_t> index_of(const std::vector<T>& rows) {
  std::unordered_map<std::string, size_t> at;
  at.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) at.emplace(rows[i].id, i);
  return at;
}

Status<> read_types(db::Connection& conn, Contents& c) {
  auto s = rows::for_each(conn,
                          "SELECT id, name, icon, is_preset, user_id, created_at, updated_at "
                          "FROM cert_type ORDER BY rowid",
                          [&](rows::Row& r) {
                            c.types.push_back({r.text(0), r.text(1), r.text(2), r.boolean(3),
                                               r.text(4), r.text(5), r.text(6), {}});
                          });
  if (!s) return s;
  const auto at = index_of(c.types);
  return rows::for_each(conn,
                        "SELECT type_id, id, field_name, field_type, options_json, sort_order, "
                        "is_encrypted FROM cert_field ORDER BY sort_order, rowid",
                        [&](rows::Row& r) {
                          auto it = at.find(r.text(0));
                          if (it == at.end()) return;
                          c.types[it->second].fields.push_back({r.text(1), r.text(2), r.text(3),
                                                                r.text_or_null(4), r.int32(5),
                                                                r.boolean(6)});
                        });
}

Status<> read_certs(db::Connection& conn, const std::filesystem::path& data_dir,
                    std::span<const uint8_t> key, Contents& c) {
  auto s = rows::for_each(conn,
                          "SELECT id, type_id, name, notes, is_deleted, created_at, updated_at "
                          "FROM cert_instance ORDER BY rowid",
                          [&](rows::Row& r) {
                            c.certs.push_back({r.text(0), r.text(1), r.text(2), r.text(3),
                                               r.boolean(4), r.text(5), r.text(6), {}, {}});
                          });
  if (!s) return s;
  const auto at = index_of(c.certs);
  s = rows::for_each(conn,
                     "SELECT instance_id, id, field_id, value_text, is_encrypted "
                     "FROM cert_field_value ORDER BY rowid",
                     [&](rows::Row& r) {
                       auto it = at.find(r.text(0));
                       if (it == at.end()) return;
                       ValueRow v{r.text(1), r.text(2), r.text(3), r.boolean(4), false};
                       if (v.is_encrypted && !v.value_text.empty()) {
                         if (auto plain = crypto::aes::decrypt(v.value_text, key)) {
                           v.value_text = std::move(plain).value();
                         } else {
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
  s = rows::for_each(conn,
                     "SELECT instance_id, id, sort_order, ocr_text, file_path, thumbnail_path "
                     "FROM cert_image ORDER BY sort_order, rowid",
                     [&](rows::Row& r) {
                       auto it = at.find(r.text(0));
                       if (it == at.end()) return;
                       c.certs[it->second].images.push_back(
                           {r.text(1), r.int32(2), r.text_or_null(3), {}, {}});
                       paths.push_back({it->second, {r.text(4), r.text(5)}});
                     });
  if (!s) return s;
  // Files are read after the statement is done; rows and paths are in the same order per cert.
  std::vector<std::vector<ImageRow>> kept(c.certs.size());
  std::vector<size_t> next(c.certs.size(), 0);
  for (const Paths& p : paths) {
    ImageRow& img = c.certs[p.cert].images[next[p.cert]++];
    auto opened = image_files::read(data_dir, p.files, key);
    if (!opened) return opened.error();
    if (!opened.value()) {
      ++c.unreadable_images;
      continue;
    }
    img.image = std::move(opened.value()->image);
    img.thumbnail = std::move(opened.value()->thumbnail);
    // Recognised text is sealed like a field value; one that does not open travels as none.
    if (img.ocr_text) {
      auto plain = crypto::aes::decrypt(*img.ocr_text, key);
      img.ocr_text = plain ? std::optional<std::string>(std::move(plain).value()) : std::nullopt;
    }
    kept[p.cert].push_back(std::move(img));
  }
  for (size_t i = 0; i < c.certs.size(); ++i) c.certs[i].images = std::move(kept[i]);
  return Unit{};
}

Status<> read_resumes(db::Connection& conn, Contents& c) {
  auto s = rows::for_each(conn,
                          "SELECT id, title, template_id, status, created_at, updated_at "
                          "FROM resume ORDER BY rowid",
                          [&](rows::Row& r) {
                            c.resumes.push_back({r.text(0), r.text(1), r.text(2), r.text(3),
                                                 r.text(4), r.text(5), {}, {}});
                          });
  if (!s) return s;
  const auto at = index_of(c.resumes);
  s = rows::for_each(conn,
                     "SELECT resume_id, id, block_type, title, content_json, sort_order, "
                     "is_visible FROM resume_block ORDER BY sort_order, rowid",
                     [&](rows::Row& r) {
                       auto it = at.find(r.text(0));
                       if (it == at.end()) return;
                       c.resumes[it->second].blocks.push_back({r.text(1), r.text(2), r.text(3),
                                                               r.text(4), r.int32(5),
                                                               r.boolean(6)});
                     });
  if (!s) return s;
  return rows::for_each(conn,
                        "SELECT resume_id, id, cert_id, display_name FROM resume_cert_link "
                        "ORDER BY rowid",
                        [&](rows::Row& r) {
                          auto it = at.find(r.text(0));
                          if (it == at.end()) return;
                          c.resumes[it->second].links.push_back({r.text(1), r.text(2), r.text(3)});
                        });
}

Status<> read_settings(db::Connection& conn, Contents& c) {
  return rows::for_each(conn, "SELECT key, value FROM settings ORDER BY key", [&](rows::Row& r) {
    std::string key = r.text(0);
    if (!is_local_only_setting(key)) c.settings.push_back({std::move(key), r.text(1)});
  });
}

Result<int64_t> count(db::Connection& conn, std::string_view sql) {
  int64_t n = 0;
  auto s = rows::for_each(conn, sql, [&](rows::Row& r) { n = r.int32(0); });
  if (!s) return s.error();
  return n;
}

}  // namespace

Result<Contents> read(db::Connection& conn, const std::filesystem::path& data_dir,
                      std::span<const uint8_t> data_key) {
  Contents c;
  c.created_at = util::now_stamp();
  c.app_version = build_config::version;
  if (auto s = read_types(conn, c); !s) return s.error();
  if (auto s = read_certs(conn, data_dir, data_key, c); !s) return s.error();
  if (auto s = read_resumes(conn, c); !s) return s.error();
  if (auto s = read_settings(conn, c); !s) return s.error();
  return c;
}

Result<Counts> count_local(db::Connection& conn) {
  Counts n;
  for (auto [field, sql] : {std::pair{&n.types, "SELECT COUNT(*) FROM cert_type"},
                            std::pair{&n.certs, "SELECT COUNT(*) FROM cert_instance"},
                            std::pair{&n.images, "SELECT COUNT(*) FROM cert_image"},
                            std::pair{&n.resumes, "SELECT COUNT(*) FROM resume"}}) {
    auto v = count(conn, sql);
    if (!v) return v.error();
    *field = v.value();
  }
  return n;
}

Result<Counts> count_local_only(db::Connection& conn,
                                const std::function<bool(char, const std::string&)>& known) {
  Counts n;
  for (auto [field, kind, sql] : {std::tuple{&n.types, 't', "SELECT id FROM cert_type"},
                                  std::tuple{&n.certs, 'c', "SELECT id FROM cert_instance"},
                                  std::tuple{&n.images, 'i', "SELECT id FROM cert_image"},
                                  std::tuple{&n.resumes, 'r', "SELECT id FROM resume"}}) {
    auto s = rows::for_each(conn, sql, [&, f = field, k = kind](rows::Row& r) {
      if (!known(k, r.text(0))) ++*f;
    });
    if (!s) return s.error();
  }
  return n;
}

}  // namespace snapshot
}  // namespace backup
