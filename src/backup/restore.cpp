#include "backup/restore.hpp"

#include <unordered_map>
#include <unordered_set>

#include "backup/image_files.hpp"
#include "backup/rows.hpp"
#include "crypto/aes.hpp"
#include "db/field_aliases.hpp"
#include "db/preset_catalogue.hpp"
#include "db/transaction.hpp"

namespace backup::restore {
namespace {

using IdSet = std::unordered_set<std::string>;
using db::Param;

int64_t flag(bool b) {
  return b ? 1 : 0;
}

class Restorer {
 public:
  Restorer(db::Connection& conn, const std::filesystem::path& data_dir,
           std::span<const uint8_t> key, Mode mode)
      : conn_(conn), data_dir_(data_dir), key_(key) {
    summary_.mode = mode;
  }

  // Removes the files written by a run that did not commit.
  ~Restorer() {
    if (!committed_) {
      for (const auto& s : written_) image_files::remove(data_dir_, s);
    }
  }

  Result<Summary, Failure> run(const Contents& c) {
    auto tx = db::Transaction::begin(conn_);
    if (!tx) return storage(tx.error());
    if (summary_.mode == Mode::Replace) {
      if (auto s = clear_local(); !s) return s.error();
    } else {
      if (auto s = load_local_ids(); !s) return s.error();
      if (auto s = take_over_unused_presets(c); !s) return s.error();
    }
    if (auto s = add_types(c); !s) return s.error();
    if (auto s = add_certs(c); !s) return s.error();
    if (auto s = add_resumes(c); !s) return s.error();
    if (auto s = add_settings(c); !s) return s.error();
    if (auto s = tx.value().commit(); !s) return storage(s.error());
    committed_ = true;
    for (const auto& s : obsolete_files_) image_files::remove(data_dir_, s);
    return summary_;
  }

 private:
  static Failure storage(const Error& e) { return {Failure::Kind::Storage, e.text}; }

  Status<Failure> exec(std::string_view sql, std::initializer_list<Param> params = {}) {
    if (auto s = conn_.execute(sql, params); !s) return storage(s.error());
    return Unit{};
  }

  Status<Failure> collect(std::string_view sql, IdSet& into) {
    auto s = rows::for_each(conn_, sql, [&](rows::Row& r) { into.insert(r.text(0)); });
    if (!s) return storage(s.error());
    return Unit{};
  }

  Result<int64_t, Failure> count(std::string_view sql) {
    int64_t n = 0;
    auto s = rows::for_each(conn_, sql, [&](rows::Row& r) { n = r.int32(0); });
    if (!s) return storage(s.error());
    return n;
  }

  Status<Failure> clear_local() {
    auto s = rows::for_each(conn_, "SELECT file_path, thumbnail_path FROM cert_image",
                            [&](rows::Row& r) {
                              obsolete_files_.push_back({r.text(0), r.text(1)});
                            });
    if (!s) return storage(s.error());
    Tally& gone = summary_.removed;
    for (auto [n, sql] :
         {std::pair{&gone.types, "SELECT COUNT(*) FROM cert_type"},
          std::pair{&gone.certs, "SELECT COUNT(*) FROM cert_instance"},
          std::pair{&gone.images, "SELECT COUNT(*) FROM cert_image"},
          std::pair{&gone.resumes, "SELECT COUNT(*) FROM resume"},
          std::pair{&gone.settings,
                    "SELECT COUNT(*) FROM settings WHERE key != 'encryption_salt'"}}) {
      auto v = count(sql);
      if (!v) return v.error();
      *n = v.value();
    }
    // Children before parents: values refer to fields without cascading.
    for (const char* sql :
         {"DELETE FROM resume_cert_link", "DELETE FROM resume_block", "DELETE FROM resume",
          "DELETE FROM cert_image", "DELETE FROM cert_field_value", "DELETE FROM cert_instance",
          "DELETE FROM cert_field", "DELETE FROM cert_type"}) {
      if (auto e = exec(sql); !e) return e;
    }
    return exec("DELETE FROM settings WHERE key != 'encryption_salt'");
  }

  Status<Failure> load_local_ids() {
    for (auto [set, sql] : {std::pair{&types_, "SELECT id FROM cert_type"},
                            std::pair{&fields_, "SELECT id FROM cert_field"},
                            std::pair{&certs_, "SELECT id FROM cert_instance"},
                            std::pair{&resumes_, "SELECT id FROM resume"},
                            std::pair{&settings_, "SELECT key FROM settings"}}) {
      if (auto s = collect(sql, *set); !s) return s;
    }
    return Unit{};
  }

  // A fresh data folder seeds the presets under ids of its own. The backup's preset takes the
  // place of the local one of the same catalogue entry (told by its icon key, which edits keep)
  // when no certificate uses that one and it was never edited.
  Status<Failure> take_over_unused_presets(const Contents& c) {
    for (const TypeRow& t : c.types) {
      if (!t.is_preset || t.icon.empty() || types_.count(t.id)) continue;
      std::vector<std::string> unused;
      auto s =
          rows::for_each(conn_,
                         "SELECT t.id, t.icon FROM cert_type t WHERE t.is_preset != 0 "
                         "AND t.created_at = t.updated_at "
                         "AND NOT EXISTS (SELECT 1 FROM cert_instance c WHERE c.type_id = t.id)",
                         [&](rows::Row& r) {
                           std::string id = r.text(0);
                           if (r.text(1) == t.icon) unused.push_back(std::move(id));
                         });
      if (!s) return storage(s.error());
      for (const std::string& id : unused) {
        if (auto e = exec("DELETE FROM cert_type WHERE id = ?1", {std::string_view(id)}); !e) {
          return e;
        }
        types_.erase(id);
        ++summary_.removed.types;
      }
    }
    if (summary_.removed.types > 0) {
      fields_.clear();
      return collect("SELECT id FROM cert_field", fields_);
    }
    return Unit{};
  }

  // A field of a preset type that the catalogue encrypts stays encrypted, whatever the backup
  // says: a file must not turn off the encryption of an identity number. (A field the person
  // chose to encrypt stays so too.)
  Status<Failure> insert_field(const std::string& type_id, const FieldRow& f) {
    bool encrypted = f.is_encrypted;
    auto s = rows::for_each(conn_, "SELECT icon, is_preset FROM cert_type WHERE id = ?1",
                            {std::string_view(type_id)}, [&](rows::Row& r) {
                              if (r.int32(1) == 0) return;
                              const auto built_in =
                                  db::preset_catalogue::preset_field_encrypted(r.text(0), f.field_name);
                              encrypted = encrypted || built_in.value_or(false);
                            });
    if (!s) return storage(s.error());
    fields_.insert(f.id);
    field_encrypted_[f.id] = encrypted;
    return exec(
        "INSERT INTO cert_field (id, type_id, field_name, field_type, options_json, sort_order, "
        "is_encrypted, aliases_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {std::string_view(f.id), std::string_view(type_id), std::string_view(f.field_name),
         std::string_view(f.field_type), db::text_or_null(f.options_json), int64_t{f.sort_order},
         flag(encrypted), db::aliases_to_column(f.aliases, f.field_name)});
  }

  // Whether values of the field are stored encrypted, as the database defines the field (a
  // field kept from the local folder, or one just added). A field that does not exist answers
  // true; the value's insert then fails on the missing field.
  Result<bool, Failure> field_encrypted(const std::string& field_id) {
    if (auto it = field_encrypted_.find(field_id); it != field_encrypted_.end()) return it->second;
    bool encrypted = true;
    auto s = rows::for_each(conn_, "SELECT is_encrypted FROM cert_field WHERE id = ?1",
                            {std::string_view(field_id)},
                            [&](rows::Row& r) { encrypted = r.int32(0) != 0; });
    if (!s) return storage(s.error());
    field_encrypted_[field_id] = encrypted;
    return encrypted;
  }

  Status<Failure> add_types(const Contents& c) {
    for (const TypeRow& t : c.types) {
      if (types_.count(t.id)) {
        ++summary_.kept.types;
        continue;
      }
      if (auto e = exec("INSERT INTO cert_type (id, name, icon, is_preset, user_id, created_at, "
                        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                        {std::string_view(t.id), std::string_view(t.name), std::string_view(t.icon),
                         flag(t.is_preset), std::string_view(t.user_id),
                         std::string_view(t.created_at), std::string_view(t.updated_at)});
          !e) {
        return e;
      }
      types_.insert(t.id);
      for (const FieldRow& f : t.fields) {
        if (auto e = insert_field(t.id, f); !e) return e;
      }
      ++summary_.added.types;
    }
    return Unit{};
  }

  // A local type that the merge kept may lack a field the added certificate's values use.
  Status<Failure> add_missing_fields(const Contents& c, const CertRow& cert) {
    for (const ValueRow& v : cert.values) {
      if (fields_.count(v.field_id)) continue;
      for (const TypeRow& t : c.types) {
        for (const FieldRow& f : t.fields) {
          if (f.id != v.field_id || fields_.count(f.id)) continue;
          if (auto e = insert_field(t.id, f); !e) return e;
        }
      }
    }
    return Unit{};
  }

  Status<Failure> add_certs(const Contents& c) {
    for (const CertRow& cert : c.certs) {
      if (certs_.count(cert.id)) {
        ++summary_.kept.certs;
        continue;
      }
      if (summary_.mode == Mode::Merge) {
        if (auto e = add_missing_fields(c, cert); !e) return e;
      }
      if (auto e = exec(
              "INSERT INTO cert_instance (id, type_id, name, notes, is_deleted, "
              "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
              {std::string_view(cert.id), std::string_view(cert.type_id),
               std::string_view(cert.name), std::string_view(cert.notes), flag(cert.is_deleted),
               std::string_view(cert.created_at), std::string_view(cert.updated_at)});
          !e) {
        return e;
      }
      for (const ValueRow& v : cert.values) {
        // Encrypted or not as the field is defined, never as the backup's row says. A value
        // that was sealed at export is ciphertext under another key and stays marked so.
        auto by_field = field_encrypted(v.field_id);
        if (!by_field) return by_field.error();
        const bool encrypted = v.sealed || by_field.value();
        std::string stored = v.value_text;
        if (encrypted && !v.sealed && !v.value_text.empty()) {
          auto sealed = crypto::aes::encrypt(v.value_text, key_);
          if (!sealed) return Failure{Failure::Kind::Encryption, sealed.error().text};
          stored = std::move(sealed).value();
        }
        if (auto e =
                exec("INSERT INTO cert_field_value (id, instance_id, field_id, value_text, "
                     "is_encrypted) VALUES (?1, ?2, ?3, ?4, ?5)",
                     {std::string_view(v.id), std::string_view(cert.id),
                      std::string_view(v.field_id), std::string_view(stored), flag(encrypted)});
            !e) {
          return e;
        }
      }
      for (const ImageRow& img : cert.images) {
        if (auto e = add_image(cert.id, img); !e) return e;
      }
      certs_.insert(cert.id);
      ++summary_.added.certs;
    }
    return Unit{};
  }

  // The files first, sealed under this folder's key and bound to their new names; the row
  // after, with its recognised text sealed the same way.
  Status<Failure> add_image(const std::string& cert_id, const ImageRow& img) {
    std::optional<std::string> ocr_text;
    if (img.ocr_text) {
      auto sealed = crypto::aes::encrypt(*img.ocr_text, key_);
      if (!sealed) return Failure{Failure::Kind::Encryption, sealed.error().text};
      ocr_text = std::move(sealed).value();
    }
    auto stored = image_files::write(data_dir_, img.image, img.thumbnail, key_);
    if (!stored) {
      const auto kind = stored.error().kind == ErrorKind::Encryption ? Failure::Kind::Encryption
                                                                     : Failure::Kind::Files;
      return Failure{kind, stored.error().detail};
    }
    written_.push_back(stored.value());
    if (auto e = exec("INSERT INTO cert_image (id, instance_id, file_path, thumbnail_path, "
                      "ocr_text, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                      {std::string_view(img.id), std::string_view(cert_id),
                       std::string_view(stored.value().file_path),
                       std::string_view(stored.value().thumbnail_path), db::text_or_null(ocr_text),
                       int64_t{img.sort_order}});
        !e) {
      return e;
    }
    ++summary_.added.images;
    return Unit{};
  }

  Status<Failure> add_resumes(const Contents& c) {
    for (const ResumeRow& r : c.resumes) {
      if (resumes_.count(r.id)) {
        ++summary_.kept.resumes;
        continue;
      }
      if (auto e = exec("INSERT INTO resume (id, title, template_id, status, created_at, "
                        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                        {std::string_view(r.id), std::string_view(r.title),
                         std::string_view(r.template_id), std::string_view(r.status),
                         std::string_view(r.created_at), std::string_view(r.updated_at)});
          !e) {
        return e;
      }
      for (const BlockRow& b : r.blocks) {
        if (auto e =
                exec("INSERT INTO resume_block (id, resume_id, block_type, title, "
                     "content_json, sort_order, is_visible) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                     {std::string_view(b.id), std::string_view(r.id),
                      std::string_view(b.block_type), std::string_view(b.title),
                      std::string_view(b.content_json), int64_t{b.sort_order}, flag(b.is_visible)});
            !e) {
          return e;
        }
      }
      for (const LinkRow& l : r.links) {
        if (auto e = exec("INSERT INTO resume_cert_link (id, resume_id, cert_id, display_name) "
                          "VALUES (?1, ?2, ?3, ?4)",
                          {std::string_view(l.id), std::string_view(r.id),
                           std::string_view(l.cert_id), std::string_view(l.display_name)});
            !e) {
          return e;
        }
      }
      resumes_.insert(r.id);
      ++summary_.added.resumes;
    }
    return Unit{};
  }

  Status<Failure> add_settings(const Contents& c) {
    for (const SettingRow& s : c.settings) {
      if (is_local_only_setting(s.key)) continue;
      if (settings_.count(s.key)) {
        ++summary_.kept.settings;
        continue;
      }
      if (auto e = exec("INSERT INTO settings (key, value) VALUES (?1, ?2)",
                        {std::string_view(s.key), std::string_view(s.value)});
          !e) {
        return e;
      }
      settings_.insert(s.key);
      ++summary_.added.settings;
    }
    return Unit{};
  }

  db::Connection& conn_;
  const std::filesystem::path& data_dir_;
  std::span<const uint8_t> key_;
  Summary summary_;
  IdSet types_, fields_, certs_, resumes_, settings_;
  std::unordered_map<std::string, bool> field_encrypted_;
  std::vector<image_files::Stored> written_;
  std::vector<image_files::Stored> obsolete_files_;
  bool committed_ = false;
};

}  // namespace

Result<Summary, Failure> apply(db::Connection& conn, const std::filesystem::path& data_dir,
                               const Contents& contents, Mode mode,
                               std::span<const uint8_t> data_key) {
  Restorer r(conn, data_dir, data_key, mode);
  return r.run(contents);
}

}  // namespace backup::restore
