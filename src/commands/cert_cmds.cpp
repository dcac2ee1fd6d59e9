#include "commands/cert_cmds.hpp"

#include <algorithm>

#include "commands/cert_type_edit.hpp"
#include "crypto/aes.hpp"
#include "crypto/key_mgr.hpp"
#include "db/cert_image_repo.hpp"
#include "db/cert_repo.hpp"
#include "db/transaction.hpp"
#include "images/cert_images.hpp"
#include "util/ids.hpp"

namespace commands::cert_cmds {
namespace repo = db::cert_repo;

namespace {

AppError storage(const Error& e) {
  return AppError::from(ErrorKind::Storage, e);
}

bool goes_through_cipher(const CertFieldValue& v) {
  return v.is_encrypted && !v.value_text.empty();
}

// While another data key is in force, listed values reach the page in their stored (encrypted)
// form; saving the record sends that text back flagged encrypted. Encrypting it again would bury
// the value under two keys. A flagged value that is byte-identical to a stored flagged value of
// the same record and field and that does not decrypt under the current key is that case: it is
// kept as stored. Returns, per incoming value, whether to store it unchanged.
std::vector<bool> already_sealed(const std::vector<CertFieldValue>& incoming,
                                 const std::vector<CertFieldValue>& stored,
                                 std::span<const uint8_t> key) {
  std::vector<bool> keep(incoming.size(), false);
  for (size_t i = 0; i < incoming.size(); ++i) {
    const CertFieldValue& in = incoming[i];
    if (!goes_through_cipher(in)) continue;
    for (const CertFieldValue& old : stored) {
      if (goes_through_cipher(old) && old.field_id == in.field_id &&
          old.value_text == in.value_text) {
        keep[i] = !crypto::aes::decrypt(in.value_text, key).ok();
        break;
      }
    }
  }
  return keep;
}

// Replaces a flagged non-empty value by its cipher text.
CommandResult<Unit> seal(CertFieldValue& v, std::span<const uint8_t> key) {
  if (!goes_through_cipher(v)) return Unit{};
  auto cipher = crypto::aes::encrypt(v.value_text, key);
  if (!cipher) return AppError::from(ErrorKind::Encryption, cipher.error());
  v.value_text = std::move(cipher.value());
  return Unit{};
}

// The field definition decides: a value of a field defined as encrypted is flagged (and so
// stored encrypted) whatever the page sent. A value the page flagged stays flagged.
CommandResult<Unit> flag_by_definition(db::Connection& conn, std::vector<CertFieldValue>& values) {
  auto encrypted = repo::encrypted_field_ids(conn);
  if (!encrypted) return storage(encrypted.error());
  const auto& ids = encrypted.value();
  for (CertFieldValue& v : values) {
    if (!v.is_encrypted && std::find(ids.begin(), ids.end(), v.field_id) != ids.end()) {
      v.is_encrypted = true;
    }
  }
  return Unit{};
}

}  // namespace

CommandResult<Unit> encrypt_field_values(std::vector<CertFieldValue>& values,
                                         std::span<const uint8_t> key) {
  for (CertFieldValue& v : values) {
    if (auto e = seal(v, key); !e) return e;
  }
  return Unit{};
}

void decrypt_field_values(std::vector<CertFieldValue>& values, std::span<const uint8_t> key) {
  for (CertFieldValue& v : values) {
    if (!goes_through_cipher(v)) continue;
    if (auto plain = crypto::aes::decrypt(v.value_text, key))
      v.value_text = std::move(plain.value());
  }
}

// ---- Types ----

CommandResult<std::vector<CertType>> list_cert_types(db::Database& db) {
  auto types = repo::list_cert_types(db);
  if (!types) return storage(types.error());
  return std::move(types.value());
}

CommandResult<CertType> create_cert_type(db::Database& db, const std::string& name,
                                         const std::vector<CertFieldDef>& fields) {
  auto guard = db.lock();
  db::Connection& conn = guard.conn();
  const std::string stamp = util::now_stamp();
  const std::string id = util::new_uuid();
  // All or nothing: a type never exists with only some of its fields.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return storage(tx.error());
  if (auto s = repo::insert_type(conn, id, name, stamp); !s) return storage(s.error());
  if (auto s = repo::insert_fields(conn, id, fields); !s) return storage(s.error());
  auto stored = repo::list_fields_for_type(conn, id);
  if (!stored) return storage(stored.error());
  if (auto s = tx.value().commit(); !s) return storage(s.error());
  return CertType{id, name, "", false, std::move(stored.value()), stamp, stamp};
}

CommandResult<CertType> update_cert_type(db::Database& db, const std::string& id,
                                         const std::string& name,
                                         const std::vector<CertFieldDef>& fields) {
  namespace edit = cert_type_edit;
  // The data key costs a key derivation and the key manager takes the lock itself, so it is
  // fetched first, and only when the edit switches a field's encryption on or off.
  bool switches = false;
  {
    auto guard = db.lock();
    auto stored = repo::list_fields_for_type(guard.conn(), id);
    if (!stored) return storage(stored.error());
    switches = edit::plan_edit(stored.value(), fields).switches_encryption();
  }
  std::optional<util::SecretBytes> key;
  if (switches) {
    auto k = crypto::key_mgr::get_encryption_key(db);
    if (!k) return AppError::from(ErrorKind::Encryption, k.error());
    key = std::move(k.value());
  }
  auto guard = db.lock();
  db::Connection& conn = guard.conn();
  auto stored = repo::list_fields_for_type(conn, id);
  if (!stored) return storage(stored.error());
  std::optional<std::span<const uint8_t>> key_view;
  if (key) key_view = std::span<const uint8_t>(*key);
  return edit::apply_edit(conn, id, name, edit::plan_edit(stored.value(), fields),
                          util::now_stamp(), key_view);
}

CommandResult<Unit> delete_cert_type(db::Database& db, const std::filesystem::path& data_dir,
                                     const std::string& id) {
  std::vector<CertImage> pictures;
  {
    auto guard = db.lock();
    db::Connection& conn = guard.conn();
    auto row = repo::find_type_row(conn, id);
    if (!row) return storage(row.error());
    if (!row.value() || row.value()->is_preset) return Unit{};  // presets are never deleted
    // All or nothing: a failure part-way (a field still referred to by another type's record)
    // must not leave the type without the certificates it was meant to keep.
    auto tx = db::Transaction::begin(conn);
    if (!tx) return storage(tx.error());
    auto listed = db::cert_image_repo::list_images_of_type(conn, id);
    if (!listed) return storage(listed.error());
    pictures = std::move(listed.value());
    if (auto s = repo::delete_user_type(conn, id); !s) return storage(s.error());
    if (auto s = tx.value().commit(); !s) return storage(s.error());
    // Leave no copy of the removed records in the log.
    if (auto s = conn.truncate_log(); !s) return storage(s.error());
  }
  // The rows went with their records; their files go once that is committed.
  images::remove_files_of(data_dir, pictures);
  return Unit{};
}

// ---- Records ----

CommandResult<std::vector<CertInstance>> list_certs(db::Database& db,
                                                    const std::optional<std::string>& type_id,
                                                    const std::optional<std::string>& /*keyword*/) {
  // The keyword is accepted for the interface's sake; the screens filter the list themselves.
  std::vector<CertInstance> certs;
  {
    auto guard = db.lock();
    auto listed = repo::list_live_instances(guard.conn(), type_id);
    if (!listed) return storage(listed.error());
    certs = std::move(listed.value());
  }
  // Fetched after the lock is released: the key manager takes it itself. Without a key the
  // values are listed as stored and recognised texts as unavailable (null).
  auto key = crypto::key_mgr::get_encryption_key(db);
  const std::span<const uint8_t> k =
      key ? std::span<const uint8_t>(key.value()) : std::span<const uint8_t>();
  for (CertInstance& c : certs) {
    if (key) decrypt_field_values(c.field_values, k);
    images::reveal_ocr_texts(c.images, k);
  }
  return certs;
}

CommandResult<CertInstance> create_cert(db::Database& db, const std::string& type_id,
                                        const std::string& name, const std::string& notes,
                                        const std::vector<CertFieldValue>& values) {
  auto key = crypto::key_mgr::get_encryption_key(db);
  if (!key) return AppError::from(ErrorKind::Encryption, key.error());

  CertInstance cert;
  {
    auto guard = db.lock();
    db::Connection& conn = guard.conn();
    std::vector<CertFieldValue> stored_values = values;
    if (auto e = flag_by_definition(conn, stored_values); !e) return e.error();
    if (auto e = encrypt_field_values(stored_values, key.value()); !e) return e.error();
    const std::string stamp = util::now_stamp();
    cert.id = util::new_uuid();
    auto tname = repo::type_name(conn, type_id);
    if (!tname) return storage(tname.error());
    // All or nothing: a value naming an unknown field must not leave a half-written record.
    auto tx = db::Transaction::begin(conn);
    if (!tx) return storage(tx.error());
    if (auto s = repo::insert_instance(conn, cert.id, type_id, name, notes, stamp); !s) {
      return storage(s.error());
    }
    if (auto s = repo::insert_field_values(conn, cert.id, stored_values); !s) {
      return storage(s.error());
    }
    auto read_back = repo::list_field_values_for_instance(conn, cert.id);
    if (!read_back) return storage(read_back.error());
    if (auto s = tx.value().commit(); !s) return storage(s.error());
    cert.type_id = type_id;
    cert.type_name = std::move(tname.value());
    cert.name = name;
    cert.notes = notes;
    cert.field_values = std::move(read_back.value());
    cert.is_deleted = false;
    cert.created_at = stamp;
    cert.updated_at = stamp;
  }
  decrypt_field_values(cert.field_values, key.value());
  return cert;
}

CommandResult<CertInstance> update_cert(db::Database& db, const std::string& id,
                                        const std::string& name, const std::string& notes,
                                        const std::vector<CertFieldValue>& values) {
  auto key = crypto::key_mgr::get_encryption_key(db);
  if (!key) return AppError::from(ErrorKind::Encryption, key.error());

  std::vector<CertFieldValue> previous;
  std::vector<CertFieldValue> stored_values = values;
  {
    auto guard = db.lock();
    auto stored = repo::list_field_values_for_instance(guard.conn(), id);
    if (!stored) return storage(stored.error());
    previous = std::move(stored.value());
    if (auto e = flag_by_definition(guard.conn(), stored_values); !e) return e.error();
  }
  // Encrypt everything except values that come back exactly as stored under another key.
  const std::vector<bool> keep = already_sealed(stored_values, previous, key.value());
  for (size_t i = 0; i < stored_values.size(); ++i) {
    if (keep[i]) continue;
    if (auto e = seal(stored_values[i], key.value()); !e) return e.error();
  }

  CertInstance cert;
  {
    auto guard = db.lock();
    db::Connection& conn = guard.conn();
    const std::string stamp = util::now_stamp();
    // All or nothing: a failing insert must not cost the record its previous values.
    auto tx = db::Transaction::begin(conn);
    if (!tx) return storage(tx.error());
    if (auto s = repo::update_instance(conn, id, name, notes, stamp); !s) {
      return storage(s.error());
    }
    if (auto s = repo::delete_values_of_instance(conn, id); !s) return storage(s.error());
    if (auto s = repo::insert_field_values(conn, id, stored_values); !s) {
      return storage(s.error());
    }
    auto row = repo::instance_row(conn, id);
    if (!row) return storage(row.error());
    auto tname = repo::type_name(conn, row.value().type_id);
    if (!tname) return storage(tname.error());
    auto read_values = repo::list_field_values_for_instance(conn, id);
    if (!read_values) return storage(read_values.error());
    auto images = repo::list_images_for_instance(conn, id);
    if (!images) return storage(images.error());
    if (auto s = tx.value().commit(); !s) return storage(s.error());

    cert.id = id;
    cert.type_id = row.value().type_id;
    cert.type_name = std::move(tname.value());
    cert.name = name;
    cert.notes = notes;
    cert.field_values = std::move(read_values.value());
    cert.images = std::move(images.value());
    cert.is_deleted = row.value().is_deleted;  // a record marked deleted stays so
    cert.created_at = row.value().created_at;
    cert.updated_at = stamp;
  }
  decrypt_field_values(cert.field_values, key.value());
  images::reveal_ocr_texts(cert.images, key.value());
  return cert;
}

CommandResult<Unit> delete_cert(db::Database& db, const std::string& id) {
  auto guard = db.lock();
  if (auto s = repo::mark_instance_deleted(guard.conn(), id, util::now_stamp()); !s) {
    return storage(s.error());
  }
  if (auto s = guard->truncate_log(); !s) return storage(s.error());
  return Unit{};
}

}  // namespace commands::cert_cmds
