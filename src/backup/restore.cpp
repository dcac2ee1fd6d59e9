/*
 * Writes a decoded backup into the local database and data folder, either replacing what is there
 * or merging into it. One Restorer does one run inside one transaction: it clears the local rows
 * or loads their ids, then adds types, certificates, resumes and settings in that order, since
 * later rows refer to earlier ones. Image files lie outside the transaction, so two lists keep
 * them in step with it: new files are removed if the run does not commit, and replaced files are
 * removed only after it has. Text and pictures are sealed under the local data key on the way in.
 */
#include "backup/restore.hpp"

#include <unordered_map>
#include <unordered_set>

#include "backup/image_files.hpp"
#include "crypto/aes.hpp"
#include "db/cert_field_repo.hpp"
#include "db/cert_image_repo.hpp"
#include "db/cert_type_repo.hpp"
#include "db/field_aliases.hpp"
#include "db/preset_catalogue.hpp"
#include "db/settings_repo.hpp"
#include "db/table_rows.hpp"
#include "db/transaction.hpp"

namespace backup::restore {
namespace {

using IdSet = std::unordered_set<std::string>;
using db::Param;
namespace tables = db::table_rows;

int64_t flag(bool b) {
  return b ? 1 : 0;
}

// Holds the state of a single run. The id sets, summary and file lists build up as rows are added
// and are not reset, so each restore needs a fresh object.
class Restorer {
 public:
  Restorer(db::Connection& conn, const std::filesystem::path& data_dir,
           std::span<const uint8_t> key, Mode mode, bool seal_all)
      : conn_(conn), data_dir_(data_dir), key_(key), seal_all_(seal_all) {
    summary_.mode = mode;
  }

  // Removes the files written by a run that did not commit.
  ~Restorer() {
    // This covers every early return from run(). By then the transaction object, a local of run(),
    // is already gone, so the files are removed after the database work has ended.
    if (!committed_) {
      for (const auto& s : written_) image_files::remove(data_dir_, s);
    }
  }

  Result<Summary, Failure> run(const Contents& c) {
    auto tx = db::Transaction::begin(conn_);
    if (!tx) return storage(tx.error());
    // Replace leaves the id sets empty, so in that mode an id found in them can only be a repeat
    // within the backup. Merge fills them from the database first, and takes over presets before
    // add_types() decides which types to keep.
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
    // Set before the old files are removed: from here on the new files belong to committed rows
    // and the destructor must leave them alone.
    committed_ = true;
    // Doing this any earlier would lose the local pictures if a later step failed while their rows
    // were still in the database.
    for (const auto& s : obsolete_files_) image_files::remove(data_dir_, s);
    return summary_;
  }

 private:
  static Failure storage(const Error& e) { return {Failure::Kind::Storage, e.text}; }

  // A data-layer step, its failure a storage failure.
  static Status<Failure> stored(const Status<>& s) {
    if (!s) return storage(s.error());
    return Unit{};
  }

  Status<Failure> insert(const tables::Table& table, std::initializer_list<Param> values) {
    return stored(tables::insert(conn_, table, values));
  }

  Status<Failure> collect(const tables::Table& table, IdSet& into) {
    return stored(
        tables::for_each_key(conn_, table, [&](std::string_view key) { into.emplace(key); }));
  }

  // Removes the local rows in three steps whose order matters: note the image files, count the
  // rows for the summary, then delete. Once the rows are gone, neither the paths nor the counts
  // can be read back.
  Status<Failure> clear_local() {
    auto s = tables::for_each(conn_, tables::kCertImage, [&](db::Row& r) {
      // The column positions match the order add_image() inserts in: 2 and 3 are the picture and
      // its thumbnail, 6 and 7 the scan and its thumbnail.
      obsolete_files_.push_back({r.text(2), r.text(3), r.text(6), r.text(7)});
    });
    if (!s) return storage(s.error());
    Tally& gone = summary_.removed;
    // Each pair ties a tally to its table, so one loop fills them all. Fields, values, blocks and
    // links are deleted below without being counted.
    for (auto [n, table] : {std::pair{&gone.types, &tables::kCertType},
                            std::pair{&gone.certs, &tables::kCertInstance},
                            std::pair{&gone.images, &tables::kCertImage},
                            std::pair{&gone.resumes, &tables::kResume}}) {
      auto v = tables::count(conn_, *table);
      if (!v) return storage(v.error());
      *n = v.value();
    }
    // Settings are counted and deleted through the matching pair count_shared() and
    // delete_shared(), not as a whole table like the others.
    auto settings = db::settings_repo::count_shared(conn_);
    if (!settings) return storage(settings.error());
    gone.settings = settings.value();
    // Children before parents: values refer to fields without cascading.
    for (const tables::Table* table :
         {&tables::kResumeCertLink, &tables::kResumeBlock, &tables::kResume, &tables::kCertImage,
          &tables::kCertFieldValue, &tables::kCertInstance, &tables::kCertField,
          &tables::kCertType}) {
      if (auto e = stored(tables::delete_all(conn_, *table)); !e) return e;
    }
    return stored(db::settings_repo::delete_shared(conn_));
  }

  // Loads the ids that decide what a merge keeps. Images, values, blocks and links have no set,
  // because they are added only along with a new certificate or resume.
  Status<Failure> load_local_ids() {
    for (auto [set, table] :
         {std::pair{&types_, &tables::kCertType}, std::pair{&fields_, &tables::kCertField},
          std::pair{&certs_, &tables::kCertInstance}, std::pair{&resumes_, &tables::kResume},
          std::pair{&settings_, &tables::kSettings}}) {
      if (auto s = collect(*table, *set); !s) return s;
    }
    return Unit{};
  }

  // A fresh data folder seeds the presets under ids of its own. The backup's preset takes the
  // place of the local one of the same catalogue entry (told by its icon key, which edits keep)
  // when no certificate uses that one and it was never edited.
  Status<Failure> take_over_unused_presets(const Contents& c) {
    for (const TypeRow& t : c.types) {
      // A type whose id is already here needs no takeover: add_types() will keep the local one.
      if (!t.is_preset || t.icon.empty() || types_.count(t.id)) continue;
      // Asked again for each backup preset, because an earlier turn of the loop may have deleted
      // one. If two backup presets share an icon, the second no longer finds the local preset the
      // first replaced.
      auto presets = db::cert_type_repo::untouched_unused_presets(conn_);
      if (!presets) return storage(presets.error());
      for (const db::cert_type_repo::PresetRef& p : presets.value()) {
        if (p.icon != t.icon) continue;
        if (auto e = stored(db::cert_type_repo::delete_type_row(conn_, p.id)); !e) return e;
        // Dropping the id keeps the set true to the database. If the backup also holds a type with
        // this id, add_types() then inserts it instead of counting it as kept.
        types_.erase(p.id);
        ++summary_.removed.types;
      }
    }
    // In a merge this count comes only from the loop above. The field ids are read afresh because
    // those of a deleted preset would otherwise still look present, and add_missing_fields() would
    // skip fields that certificates need.
    if (summary_.removed.types > 0) {
      fields_.clear();
      return collect(tables::kCertField, fields_);
    }
    return Unit{};
  }

  // A field of a preset type that the catalogue encrypts stays encrypted, whatever the backup
  // says: a file must not turn off the encryption of an identity number. (A field the person
  // chose to encrypt stays so too.)
  Status<Failure> insert_field(const std::string& type_id, const FieldRow& f) {
    bool encrypted = f.is_encrypted;
    // The type is read from the database, not from the backup, so its row must be inserted before
    // its fields. For a type kept in a merge, the local row's preset flag and icon decide.
    auto type = db::cert_type_repo::find_type_row(conn_, type_id);
    if (!type) return storage(type.error());
    if (type.value() && type.value()->is_preset) {
      const auto built_in =
          db::preset_catalogue::preset_field_encrypted(type.value()->icon, f.field_name);
      // Encryption can only be turned on here: a backup saying false for a field the catalogue
      // encrypts gives true, a backup saying true stays true, and a field the catalogue does not
      // know keeps the backup's choice.
      encrypted = encrypted || built_in.value_or(false);
    }
    fields_.insert(f.id);
    // Remembers the final decision, not the backup's flag, so field_encrypted() answers for this
    // field without a query when the values arrive.
    field_encrypted_[f.id] = encrypted;
    return insert(
        tables::kCertField,
        {std::string_view(f.id), std::string_view(type_id), std::string_view(f.field_name),
         std::string_view(f.field_type), db::text_or_null(f.options_json), int64_t{f.sort_order},
         flag(encrypted), db::aliases_to_column(f.aliases, f.field_name)});
  }

  // Whether values of the field are stored encrypted, as the database defines the field (a
  // field kept from the local folder, or one just added). A field that does not exist answers
  // true; the value's insert then fails on the missing field.
  Result<bool, Failure> field_encrypted(const std::string& field_id) {
    // The database is asked at most once per field, however many certificates have a value for it.
    if (auto it = field_encrypted_.find(field_id); it != field_encrypted_.end()) return it->second;
    auto stored_flag = db::cert_field_repo::is_encrypted(conn_, field_id);
    if (!stored_flag) return storage(stored_flag.error());
    const bool encrypted = stored_flag.value().value_or(true);
    field_encrypted_[field_id] = encrypted;
    return encrypted;
  }

  Status<Failure> add_types(const Contents& c) {
    for (const TypeRow& t : c.types) {
      // A kept type is skipped whole, fields included. Fields it lacks are added later by
      // add_missing_fields(), and only those that an added certificate uses.
      if (types_.count(t.id)) {
        ++summary_.kept.types;
        continue;
      }
      if (auto e = insert(tables::kCertType,
                          {std::string_view(t.id), std::string_view(t.name),
                           std::string_view(t.icon), flag(t.is_preset), std::string_view(t.user_id),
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
      // Covers fields the kept local type already has, those added with new types, and those added
      // here for an earlier certificate.
      if (fields_.count(v.field_id)) continue;
      for (const TypeRow& t : c.types) {
        for (const FieldRow& f : t.fields) {
          // The second test stops a repeated field id in the backup from being inserted twice,
          // since insert_field() records the id at once. A field id found in no backup type is
          // passed over here, and the value's own insert then meets the missing field.
          if (f.id != v.field_id || fields_.count(f.id)) continue;
          if (auto e = insert_field(t.id, f); !e) return e;
        }
      }
    }
    return Unit{};
  }

  Status<Failure> add_certs(const Contents& c) {
    for (const CertRow& cert : c.certs) {
      // An existing certificate is kept as it is: its values and pictures are not merged, even
      // where the backup's differ.
      if (certs_.count(cert.id)) {
        ++summary_.kept.certs;
        continue;
      }
      // In Replace mode add_types() has just inserted the backup's types with their fields, so
      // there is nothing to fill in.
      if (summary_.mode == Mode::Merge) {
        if (auto e = add_missing_fields(c, cert); !e) return e;
      }
      std::string notes = cert.notes;
      // Notes have no encrypted flag in their row and are sealed only when seal_all_ is set. Empty
      // notes stay empty.
      if (seal_all_ && !notes.empty()) {
        auto sealed = crypto::aes::encrypt(notes, key_);
        if (!sealed) return Failure{Failure::Kind::Encryption, sealed.error().text};
        notes = std::move(sealed).value();
      }
      if (auto e =
              insert(tables::kCertInstance,
                     {std::string_view(cert.id), std::string_view(cert.type_id),
                      std::string_view(cert.name), std::string_view(notes), flag(cert.is_deleted),
                      std::string_view(cert.created_at), std::string_view(cert.updated_at)});
          !e) {
        return e;
      }
      for (const ValueRow& v : cert.values) {
        // Encrypted or not as the field is defined, never as the backup's row says. A value
        // that was sealed at export is ciphertext under another key and stays marked so.
        auto by_field = field_encrypted(v.field_id);
        if (!by_field) return by_field.error();
        // This flag follows the field and the sealed mark, not seal_all_. For a plain field with
        // seal_all_ on, the text below is encrypted while the flag is stored as 0.
        const bool encrypted = v.sealed || by_field.value();
        std::string stored = v.value_text;
        // A value already sealed is stored unchanged, as encrypting it again would wrap it twice.
        // An empty value stays empty text even when its flag is 1.
        if ((encrypted || seal_all_) && !v.sealed && !v.value_text.empty()) {
          auto sealed = crypto::aes::encrypt(v.value_text, key_);
          if (!sealed) return Failure{Failure::Kind::Encryption, sealed.error().text};
          stored = std::move(sealed).value();
        }
        if (auto e =
                insert(tables::kCertFieldValue,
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
    // Recognised text is sealed whatever seal_all_ says, and unlike notes an empty text is sealed
    // too. Only an absent one is stored as null.
    std::optional<std::string> ocr_text;
    if (img.ocr_text) {
      auto sealed = crypto::aes::encrypt(*img.ocr_text, key_);
      if (!sealed) return Failure{Failure::Kind::Encryption, sealed.error().text};
      ocr_text = std::move(sealed).value();
    }
    // The four parts go by position: picture, thumbnail, scan, scan thumbnail. They must keep this
    // order to match the paths read from the result below.
    auto stored = image_files::write(
        data_dir_, {img.image, img.thumbnail, img.scan, img.scan_thumbnail}, key_);
    if (!stored) {
      const auto kind = stored.error().kind == ErrorKind::Encryption ? Failure::Kind::Encryption
                                                                     : Failure::Kind::Files;
      return Failure{kind, stored.error().detail};
    }
    // Recorded before the row is inserted, so that a failure in that insert or any later step
    // still has these files removed.
    written_.push_back(stored.value());
    std::optional<std::string> corners;
    // Without exactly four corners the column is null. picture_checks::check_all() refuses other
    // counts apart from none, so for checked contents null means that no corners were set.
    if (img.corners.size() == 4) {
      ImageCorners four;
      for (size_t i = 0; i < 4; ++i) four[i] = {img.corners[i].x, img.corners[i].y};
      corners = db::cert_image_repo::corners_to_column(four);
    }
    const image_files::Stored& files = stored.value();
    if (auto e =
            insert(tables::kCertImage,
                   {std::string_view(img.id), std::string_view(cert_id),
                    std::string_view(files.file_path), std::string_view(files.thumbnail_path),
                    db::text_or_null(ocr_text), int64_t{img.sort_order},
                    std::string_view(files.scan_path), std::string_view(files.scan_thumbnail_path),
                    db::text_or_null(corners), int64_t{img.rotation}, std::string_view(img.side)});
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
      // A header or style missing from an older file becomes an empty JSON object. The string
      // chosen by each conditional is a temporary that lasts until insert() returns, so these
      // views must not be moved into named variables.
      if (auto e = insert(tables::kResume,
                          {std::string_view(r.id), std::string_view(r.title),
                           std::string_view(r.template_id), std::string_view(r.status),
                           std::string_view(r.created_at), std::string_view(r.updated_at),
                           std::string_view(r.header_json ? *r.header_json : "{}"),
                           std::string_view(r.style_json ? *r.style_json : "{}")});
          !e) {
        return e;
      }
      for (const BlockRow& b : r.blocks) {
        // Blocks without a kind become "text" blocks, and those without entries get an empty JSON
        // list.
        if (auto e = insert(
                tables::kResumeBlock,
                {std::string_view(b.id), std::string_view(r.id), std::string_view(b.block_type),
                 std::string_view(b.title), std::string_view(b.content_json), int64_t{b.sort_order},
                 flag(b.is_visible), std::string_view(b.kind ? *b.kind : "text"),
                 std::string_view(b.entries_json ? *b.entries_json : "[]")});
            !e) {
          return e;
        }
      }
      for (const LinkRow& l : r.links) {
        // A missing field list is stored as null here, not as an empty list, so the two stay
        // distinct.
        if (auto e =
                insert(tables::kResumeCertLink,
                       {std::string_view(l.id), std::string_view(r.id), std::string_view(l.cert_id),
                        std::string_view(l.display_name), db::text_or_null(l.field_ids_json)});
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
      // Settings that belong to this machine are passed over before the tallies, so they count as
      // neither kept nor added.
      if (is_local_only_setting(s.key)) continue;
      // In a merge the local value wins. In a replace the set starts empty, so this catches only a
      // key repeated in the backup, whose first value is the one stored.
      if (settings_.count(s.key)) {
        ++summary_.kept.settings;
        continue;
      }
      if (auto e = insert(tables::kSettings, {std::string_view(s.key), std::string_view(s.value)});
          !e) {
        return e;
      }
      settings_.insert(s.key);
      ++summary_.added.settings;
    }
    return Unit{};
  }

  db::Connection& conn_;
  // The folder path and key are borrowed from the caller, as is the connection, and the destructor
  // still uses the path, so they must outlive this object.
  const std::filesystem::path& data_dir_;
  std::span<const uint8_t> key_;
  bool seal_all_ = false;
  Summary summary_;
  // Ids present in the database as far as this run knows, extended after each insert so that a
  // repeated id in the backup counts as kept instead of failing on a second insert.
  IdSet types_, fields_, certs_, resumes_, settings_;
  std::unordered_map<std::string, bool> field_encrypted_;
  std::vector<image_files::Stored> written_;
  std::vector<image_files::Stored> obsolete_files_;
  bool committed_ = false;
};

}  // namespace

// Pictures, corners and sides are written as given, so picture_checks::check_all() belongs before
// this call. The result is ready before the Restorer is destroyed, and any cleanup of files after
// a failure is done by the time the caller sees it.
Result<Summary, Failure> apply(db::Connection& conn, const std::filesystem::path& data_dir,
                               const Contents& contents, Mode mode,
                               std::span<const uint8_t> data_key, bool seal_all) {
  Restorer r(conn, data_dir, data_key, mode, seal_all);
  return r.run(contents);
}

}  // namespace backup::restore
