#include "services/cert_type_edit.hpp"

#include <unordered_map>
#include <unordered_set>

#include "crypto/aes.hpp"
#include "db/cert_field_repo.hpp"
#include "db/cert_field_value_repo.hpp"
#include "db/cert_instance_repo.hpp"
#include "db/cert_type_repo.hpp"
#include "db/transaction.hpp"

namespace services::cert_type_edit {

namespace {

std::string quoted(const std::string& field_name) {
  return "字段“" + field_name + "”";
}

// Brings every value of one field to the field's new encryption flag. Empty values only change
// their flag. A value that does not decrypt under the current key (written under another
// account) cannot be turned into plain text: the edit is refused rather than storing cipher text
// as if it were the value.
// While the app lock is on (`everything`) every value is sealed whatever its flag: only the
// flag changes.
CommandResult<Unit> recode_values(db::Connection& conn, const CertFieldDef& field,
                                  std::span<const uint8_t> key, bool everything) {
  ZN_TRY_ASSIGN(auto values, ErrorKind::Storage,
                db::cert_field_value_repo::list_values_of_field(conn, field.id));
  for (const CertFieldValue& v : values) {
    if (v.is_encrypted == field.is_encrypted) continue;
    std::string text = v.value_text;
    if (!text.empty() && !everything) {
      auto coded =
          field.is_encrypted ? crypto::aes::encrypt(text, key) : crypto::aes::decrypt(text, key);
      if (!coded) {
        if (field.is_encrypted) return AppError::from(ErrorKind::Encryption, coded.error());
        return AppError::encryption(quoted(field.field_name) +
                                    "的数据无法用当前账号的密钥解密，不能取消加密");
      }
      text = std::move(coded.value());
    }
    ZN_TRY(ErrorKind::Storage,
           db::cert_field_value_repo::store_value_text(conn, v.id, text, field.is_encrypted));
  }
  return Unit{};
}

}  // namespace

bool Plan::switches_encryption() const {
  for (const Placed& p : kept) {
    if (p.flag_changed) return true;
  }
  return false;
}

Plan plan_edit(const std::vector<CertFieldDef>& stored, const std::vector<CertFieldDef>& incoming) {
  std::unordered_map<std::string, const CertFieldDef*> by_id;
  for (const CertFieldDef& f : stored) by_id.emplace(f.id, &f);
  std::unordered_set<std::string> claimed;
  Plan plan;
  int64_t position = 0;
  for (const CertFieldDef& f : incoming) {
    auto it = by_id.find(f.id);
    if (it != by_id.end() && claimed.insert(f.id).second) {
      plan.kept.push_back({f, position, f.is_encrypted != it->second->is_encrypted});
    } else {
      plan.added.push_back({f, position});
    }
    ++position;
  }
  for (const CertFieldDef& f : stored) {
    if (!claimed.contains(f.id)) plan.dropped.push_back(f);
  }
  return plan;
}

CommandResult<CertType> apply_edit(db::Connection& conn, const std::string& type_id,
                                   const std::string& name, const Plan& plan,
                                   const std::string& stamp,
                                   std::optional<std::span<const uint8_t>> key, bool everything) {
  // Checked before anything is written, so a refusal leaves the type exactly as it was.
  for (const CertFieldDef& f : plan.dropped) {
    ZN_TRY_ASSIGN(auto used, ErrorKind::Storage,
                  db::cert_field_value_repo::count_values_of_field(conn, f.id));
    if (used > 0) return AppError::storage(quoted(f.field_name) + "已有数据，不能删除");
  }

  ZN_TRY_ASSIGN(auto tx, ErrorKind::Storage, db::Transaction::begin(conn));
  ZN_TRY(ErrorKind::Storage, db::cert_type_repo::rename_type(conn, type_id, name, stamp));
  // A dropped field holds only empty values by now (checked above): they go with it.
  for (const CertFieldDef& f : plan.dropped) {
    ZN_TRY(ErrorKind::Storage, db::cert_field_value_repo::delete_values_of_field(conn, f.id));
    ZN_TRY(ErrorKind::Storage, db::cert_field_repo::delete_field(conn, f.id));
  }
  for (const Plan::Placed& p : plan.kept) {
    ZN_TRY(ErrorKind::Storage, db::cert_field_repo::update_field(conn, type_id, p.def, p.position));
    if (!p.flag_changed) continue;
    if (!key) {
      // The caller fetches the key whenever its own plan switched a flag; reaching here means
      // the type changed in between.
      return AppError::encryption("证件类型已被修改，请重试");
    }
    ZN_TRY(ErrorKind::Encryption, recode_values(conn, p.def, *key, everything));
  }
  for (const Plan::Placed& p : plan.added) {
    ZN_TRY(ErrorKind::Storage, db::cert_field_repo::insert_field(conn, type_id, p.def, p.position));
  }
  ZN_TRY_ASSIGN(auto fields, ErrorKind::Storage,
                db::cert_field_repo::list_fields_for_type(conn, type_id));
  ZN_TRY_ASSIGN(auto row, ErrorKind::Storage, db::cert_type_repo::find_type_row(conn, type_id));
  ZN_TRY(ErrorKind::Storage, tx.commit());
  // No such type (only possible with an empty field list): nothing was stored, and the result
  // says so with an empty icon and creation time.
  const db::cert_type_repo::TypeRow type = row.value_or(db::cert_type_repo::TypeRow{});
  return CertType{type_id,         name, type.icon, type.is_preset, std::move(fields),
                  type.created_at, stamp};
}

}  // namespace services::cert_type_edit
