#include "services/certificates.hpp"

#include <algorithm>

#include "crypto/aes.hpp"
#include "db/cert_field_repo.hpp"
#include "db/cert_field_value_repo.hpp"
#include "db/cert_image_repo.hpp"
#include "db/cert_instance_repo.hpp"
#include "db/cert_type_repo.hpp"
#include "db/transaction.hpp"
#include "images/picture_files.hpp"
#include "services/account.hpp"
#include "services/cert_type_edit.hpp"
#include "util/ids.hpp"

namespace services::certificates {

namespace {

// Whether a value is stored sealed: flagged encrypted, or any value while the app lock is on
// (`everything`). Empty values never are.
bool goes_through_cipher(const CertFieldValue& v, bool everything = false) {
  return (v.is_encrypted || everything) && !v.value_text.empty();
}

// Notes are sealed only while the app lock is on.
CommandResult<Unit> seal_notes(std::string& notes, std::span<const uint8_t> key, bool everything) {
  if (!everything || notes.empty()) return Unit{};
  ZN_TRY_ASSIGN(notes, ErrorKind::Encryption, crypto::aes::encrypt(notes, key));
  return Unit{};
}

// While another data key is in force, listed values reach the page in their stored (encrypted)
// form; saving the record sends that text back flagged encrypted. Encrypting it again would bury
// the value under two keys. A flagged value that is byte-identical to a stored flagged value of
// the same record and field and that does not decrypt under the current key is that case: it is
// kept as stored. Returns, per incoming value, whether to store it unchanged.
std::vector<bool> already_sealed(const std::vector<CertFieldValue>& incoming,
                                 const std::vector<CertFieldValue>& stored,
                                 std::span<const uint8_t> key, bool everything) {
  std::vector<bool> keep(incoming.size(), false);
  for (size_t i = 0; i < incoming.size(); ++i) {
    const CertFieldValue& in = incoming[i];
    if (!goes_through_cipher(in, everything)) continue;
    for (const CertFieldValue& old : stored) {
      if (goes_through_cipher(old, everything) && old.field_id == in.field_id &&
          old.value_text == in.value_text) {
        keep[i] = !crypto::aes::decrypt(in.value_text, key).ok();
        break;
      }
    }
  }
  return keep;
}

// Replaces a flagged (or, with `everything`, any) non-empty value by its cipher text.
CommandResult<Unit> seal(CertFieldValue& v, std::span<const uint8_t> key, bool everything) {
  if (!goes_through_cipher(v, everything)) return Unit{};
  ZN_TRY_ASSIGN(v.value_text, ErrorKind::Encryption, crypto::aes::encrypt(v.value_text, key));
  return Unit{};
}

// The field definition decides: a value of a field defined as encrypted is flagged (and so
// stored encrypted) whatever the page sent. A value the page flagged stays flagged.
CommandResult<Unit> flag_by_definition(db::Connection& conn, std::vector<CertFieldValue>& values) {
  ZN_TRY_ASSIGN(const auto ids, ErrorKind::Storage, db::cert_field_repo::encrypted_field_ids(conn));
  for (CertFieldValue& v : values) {
    if (!v.is_encrypted && std::find(ids.begin(), ids.end(), v.field_id) != ids.end()) {
      v.is_encrypted = true;
    }
  }
  return Unit{};
}

}  // namespace

CommandResult<Unit> encrypt_field_values(std::vector<CertFieldValue>& values,
                                         std::span<const uint8_t> key, bool everything) {
  for (CertFieldValue& v : values) {
    if (auto e = seal(v, key, everything); !e) return e;
  }
  return Unit{};
}

void decrypt_field_values(std::vector<CertFieldValue>& values, std::span<const uint8_t> key,
                          bool everything) {
  crypto::aes::FieldOpener opener(key);
  decrypt_field_values(values, opener, everything);
}

void decrypt_field_values(std::vector<CertFieldValue>& values, crypto::aes::FieldOpener& opener,
                          bool everything) {
  for (CertFieldValue& v : values) {
    if (!goes_through_cipher(v, everything)) continue;
    (void)opener.open_in_place(v.value_text);  // an unopenable value is listed as stored
  }
}

void reveal(std::vector<CertInstance>& certs, std::span<const uint8_t> key, bool everything) {
  crypto::aes::FieldOpener opener(key);
  for (CertInstance& c : certs) {
    decrypt_field_values(c.field_values, opener, everything);
    if (everything && !c.notes.empty()) {
      (void)opener.open_in_place(c.notes);
    }
    images::reveal_ocr_texts(c.images, key);
  }
}

// ---- Types ----

CommandResult<std::vector<CertType>> list_types(db::Database& db) {
  auto guard = db.lock();
  ZN_TRY_ASSIGN(auto types, ErrorKind::Storage, db::cert_type_repo::list_cert_types(guard.conn()));
  return types;
}

CommandResult<CertType> create_type(db::Database& db, const std::string& name,
                                    const std::vector<CertFieldDef>& fields) {
  auto guard = db.lock();
  db::Connection& conn = guard.conn();
  const std::string stamp = util::now_stamp();
  const std::string id = util::new_uuid();
  // All or nothing: a type never exists with only some of its fields.
  ZN_TRY_ASSIGN(auto tx, ErrorKind::Storage, db::Transaction::begin(conn));
  ZN_TRY(ErrorKind::Storage, db::cert_type_repo::insert_type(conn, id, name, stamp));
  ZN_TRY(ErrorKind::Storage, db::cert_field_repo::insert_fields(conn, id, fields));
  ZN_TRY_ASSIGN(auto stored, ErrorKind::Storage,
                db::cert_field_repo::list_fields_for_type(conn, id));
  ZN_TRY(ErrorKind::Storage, tx.commit());
  return CertType{id, name, "", false, std::move(stored), stamp, stamp};
}

CommandResult<CertType> update_type(db::Database& db, const std::string& id,
                                    const std::string& name,
                                    const std::vector<CertFieldDef>& fields) {
  namespace edit = cert_type_edit;
  // The data key costs a key derivation, so it is fetched first, and only when the edit
  // switches a field's encryption on or off.
  bool switches = false;
  {
    auto guard = db.lock();
    ZN_TRY_ASSIGN(auto stored, ErrorKind::Storage,
                  db::cert_field_repo::list_fields_for_type(guard.conn(), id));
    switches = edit::plan_edit(stored, fields).switches_encryption();
  }
  std::optional<util::SecretBytes> key;
  bool everything = false;
  if (switches) {
    ZN_TRY_ASSIGN(auto sealing, ErrorKind::Encryption, account::sealing(db));
    key = std::move(sealing.key);
    everything = sealing.everything;
  }
  auto guard = db.lock();
  db::Connection& conn = guard.conn();
  ZN_TRY_ASSIGN(auto stored, ErrorKind::Storage,
                db::cert_field_repo::list_fields_for_type(conn, id));
  std::optional<std::span<const uint8_t>> key_view;
  if (key) key_view = std::span<const uint8_t>(*key);
  return edit::apply_edit(conn, id, name, edit::plan_edit(stored, fields), util::now_stamp(),
                          key_view, everything);
}

CommandResult<Unit> delete_type(db::Database& db, const std::filesystem::path& data_dir,
                                const std::string& id) {
  std::vector<CertImage> pictures;
  {
    auto guard = db.lock();
    db::Connection& conn = guard.conn();
    ZN_TRY_ASSIGN(auto row, ErrorKind::Storage, db::cert_type_repo::find_type_row(conn, id));
    if (!row || row->is_preset) return Unit{};  // presets are never deleted
    // All or nothing: a failure part-way (a field still referred to by another type's record)
    // must not leave the type without the certificates it was meant to keep.
    ZN_TRY_ASSIGN(auto tx, ErrorKind::Storage, db::Transaction::begin(conn));
    ZN_TRY_ASSIGN(pictures, ErrorKind::Storage, db::cert_image_repo::list_images_of_type(conn, id));
    // The records first (their values, pictures and résumé links go with them), then the
    // fields, then the type.
    ZN_TRY(ErrorKind::Storage, db::cert_instance_repo::delete_instances_of_type(conn, id));
    ZN_TRY(ErrorKind::Storage, db::cert_field_repo::delete_fields_of_type(conn, id));
    ZN_TRY(ErrorKind::Storage, db::cert_type_repo::delete_user_type(conn, id));
    ZN_TRY(ErrorKind::Storage, tx.commit());
    // Leave no copy of the removed records in the log.
    ZN_TRY(ErrorKind::Storage, conn.truncate_log());
  }
  // The rows went with their records; their files go once that is committed.
  images::remove_files_of(data_dir, pictures);
  return Unit{};
}

// ---- Records ----

CommandResult<std::vector<CertInstance>> list(db::Database& db,
                                              const std::optional<std::string>& type_id) {
  std::vector<CertInstance> certs;
  {
    auto guard = db.lock();
    ZN_TRY_ASSIGN(certs, ErrorKind::Storage,
                  db::cert_instance_repo::list_live_instances(guard.conn(), type_id));
  }
  // Without a key the values are listed as stored and recognised texts as unavailable (null);
  // while the app lock keeps the vault locked nothing is listed.
  auto sealing = account::sealing(db);
  if (!sealing && sealing.error().kind == ErrorKind::Locked) return std::move(sealing).error();
  const std::span<const uint8_t> k =
      sealing ? std::span<const uint8_t>(sealing.value().key) : std::span<const uint8_t>();
  if (sealing) {
    reveal(certs, k, sealing.value().everything);
  } else {
    for (CertInstance& c : certs) images::reveal_ocr_texts(c.images, k);
  }
  return certs;
}

CommandResult<CertInstance> create(db::Database& db, const std::string& type_id,
                                   const std::string& name, const std::string& notes,
                                   const std::vector<CertFieldValue>& values) {
  ZN_TRY_ASSIGN(auto sealing, ErrorKind::Encryption, account::sealing(db));
  const util::SecretBytes& key = sealing.key;
  const bool everything = sealing.everything;
  std::string stored_notes = notes;
  ZN_TRY(ErrorKind::Encryption, seal_notes(stored_notes, key, everything));

  CertInstance cert;
  {
    auto guard = db.lock();
    db::Connection& conn = guard.conn();
    std::vector<CertFieldValue> stored_values = values;
    ZN_TRY(ErrorKind::Storage, flag_by_definition(conn, stored_values));
    ZN_TRY(ErrorKind::Encryption, encrypt_field_values(stored_values, key, everything));
    const std::string stamp = util::now_stamp();
    cert.id = util::new_uuid();
    ZN_TRY_ASSIGN(cert.type_name, ErrorKind::Storage, db::cert_type_repo::type_name(conn, type_id));
    // All or nothing: a value naming an unknown field must not leave a half-written record.
    ZN_TRY_ASSIGN(auto tx, ErrorKind::Storage, db::Transaction::begin(conn));
    ZN_TRY(ErrorKind::Storage, db::cert_instance_repo::insert_instance(conn, cert.id, type_id, name,
                                                                       stored_notes, stamp));
    ZN_TRY(ErrorKind::Storage,
           db::cert_field_value_repo::insert_field_values(conn, cert.id, stored_values));
    ZN_TRY_ASSIGN(cert.field_values, ErrorKind::Storage,
                  db::cert_field_value_repo::list_field_values_for_instance(conn, cert.id));
    ZN_TRY(ErrorKind::Storage, tx.commit());
    cert.type_id = type_id;
    cert.name = name;
    cert.notes = notes;
    cert.is_deleted = false;
    cert.created_at = stamp;
    cert.updated_at = stamp;
  }
  decrypt_field_values(cert.field_values, key, everything);
  return cert;
}

CommandResult<CertInstance> update(db::Database& db, const std::string& id, const std::string& name,
                                   const std::string& notes,
                                   const std::vector<CertFieldValue>& values) {
  ZN_TRY_ASSIGN(auto sealing, ErrorKind::Encryption, account::sealing(db));
  const util::SecretBytes& key = sealing.key;
  const bool everything = sealing.everything;
  std::string stored_notes = notes;
  ZN_TRY(ErrorKind::Encryption, seal_notes(stored_notes, key, everything));

  std::vector<CertFieldValue> previous;
  std::vector<CertFieldValue> stored_values = values;
  {
    auto guard = db.lock();
    ZN_TRY_ASSIGN(previous, ErrorKind::Storage,
                  db::cert_field_value_repo::list_field_values_for_instance(guard.conn(), id));
    ZN_TRY(ErrorKind::Storage, flag_by_definition(guard.conn(), stored_values));
  }
  // Encrypt everything except values that come back exactly as stored under another key.
  const std::vector<bool> keep = already_sealed(stored_values, previous, key, everything);
  for (size_t i = 0; i < stored_values.size(); ++i) {
    if (keep[i]) continue;
    ZN_TRY(ErrorKind::Encryption, seal(stored_values[i], key, everything));
  }

  CertInstance cert;
  {
    auto guard = db.lock();
    db::Connection& conn = guard.conn();
    const std::string stamp = util::now_stamp();
    // All or nothing: a failing insert must not cost the record its previous values.
    ZN_TRY_ASSIGN(auto tx, ErrorKind::Storage, db::Transaction::begin(conn));
    ZN_TRY(ErrorKind::Storage,
           db::cert_instance_repo::update_instance(conn, id, name, stored_notes, stamp));
    ZN_TRY(ErrorKind::Storage, db::cert_field_value_repo::delete_values_of_instance(conn, id));
    ZN_TRY(ErrorKind::Storage,
           db::cert_field_value_repo::insert_field_values(conn, id, stored_values));
    ZN_TRY_ASSIGN(const auto row, ErrorKind::Storage,
                  db::cert_instance_repo::instance_row(conn, id));
    ZN_TRY_ASSIGN(cert.type_name, ErrorKind::Storage,
                  db::cert_type_repo::type_name(conn, row.type_id));
    ZN_TRY_ASSIGN(cert.field_values, ErrorKind::Storage,
                  db::cert_field_value_repo::list_field_values_for_instance(conn, id));
    ZN_TRY_ASSIGN(cert.images, ErrorKind::Storage,
                  db::cert_image_repo::list_images_for_instance(conn, id));
    ZN_TRY(ErrorKind::Storage, tx.commit());

    cert.id = id;
    cert.type_id = row.type_id;
    cert.name = name;
    cert.notes = notes;
    cert.is_deleted = row.is_deleted;  // a record marked deleted stays so
    cert.created_at = row.created_at;
    cert.updated_at = stamp;
  }
  decrypt_field_values(cert.field_values, key, everything);
  images::reveal_ocr_texts(cert.images, key);
  return cert;
}

CommandResult<Unit> remove(db::Database& db, const std::string& id) {
  auto guard = db.lock();
  ZN_TRY(ErrorKind::Storage,
         db::cert_instance_repo::mark_instance_deleted(guard.conn(), id, util::now_stamp()));
  ZN_TRY(ErrorKind::Storage, guard->truncate_log());
  return Unit{};
}

}  // namespace services::certificates
