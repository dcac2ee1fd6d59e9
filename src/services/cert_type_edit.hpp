#pragma once
// Editing a certificate type in place. Fields keep their ids, so the values of existing
// certificates stay attached: fields still listed are rewritten where they are, new ones are
// inserted, dropped ones removed (refused while any value refers to them), and values of a field
// whose encryption is switched are re-encrypted or decrypted. All in one transaction.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

namespace services::cert_type_edit {

// How an incoming field list maps onto a type's stored fields. An incoming field is "kept" when
// its id names a stored field of the type (the first such entry only); every other entry is new.
struct Plan {
  struct Placed {
    CertFieldDef def;
    int64_t position;           // its place in the incoming list, stored as sort_order
    bool flag_changed = false;  // kept fields only: encryption switched on or off
  };
  std::vector<Placed> kept;
  std::vector<Placed> added;
  std::vector<CertFieldDef> dropped;  // stored fields no longer listed

  bool switches_encryption() const;
};

Plan plan_edit(const std::vector<CertFieldDef>& stored, const std::vector<CertFieldDef>& incoming);

// Applies `plan` to type `type_id` under the caller's lock: refuses (changing nothing) when a
// dropped field has values, otherwise renames the type and rewrites its fields in one
// transaction. `key` is needed only when the plan switches encryption on a field with values;
// `everything`: the app lock is on, so values stay sealed and only their flags change.
CommandResult<CertType> apply_edit(db::Connection& conn, const std::string& type_id,
                                   const std::string& name, const Plan& plan,
                                   const std::string& stamp,
                                   std::optional<std::span<const uint8_t>> key,
                                   bool everything = false);

}  // namespace services::cert_type_edit
