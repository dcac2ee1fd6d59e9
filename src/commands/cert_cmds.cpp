/*
 * Passes requests about certificate types and certificate records to the certificates service and
 * returns its result as it comes, errors included. No name, field or id is checked at this level,
 * so a rule about them has to be kept by the service or the caller. The functions hold no state
 * between calls; the caller supplies the database each time.
 */
#include "commands/cert_cmds.hpp"

#include "services/certificates.hpp"

namespace commands::cert_cmds {

namespace certs = services::certificates;

CommandResult<std::vector<CertType>> list_cert_types(db::Database& db) {
  return certs::list_types(db);
}

CommandResult<CertType> create_cert_type(db::Database& db, const std::string& name,
                                         const std::vector<CertFieldDef>& fields) {
  return certs::create_type(db, name, fields);
}

CommandResult<CertType> update_cert_type(db::Database& db, const std::string& id,
                                         const std::string& name,
                                         const std::vector<CertFieldDef>& fields) {
  return certs::update_type(db, id, name, fields);
}

// The data directory goes along with the id here, whereas delete_cert needs the database alone.
CommandResult<Unit> delete_cert_type(db::Database& db, const std::filesystem::path& data_dir,
                                     const std::string& id) {
  return certs::delete_type(db, data_dir, id);
}

// The second filter is left unnamed because it never reaches the service: asking with no type and
// the keyword "visa" yields the same list as asking with no keyword.
CommandResult<std::vector<CertInstance>> list_certs(db::Database& db,
                                                    const std::optional<std::string>& type_id,
                                                    const std::optional<std::string>& /*keyword*/) {
  return certs::list(db, type_id);
}

CommandResult<CertInstance> create_cert(db::Database& db, const std::string& type_id,
                                        const std::string& name, const std::string& notes,
                                        const std::vector<CertFieldValue>& values) {
  return certs::create(db, type_id, name, notes, values);
}

CommandResult<CertInstance> update_cert(db::Database& db, const std::string& id,
                                        const std::string& name, const std::string& notes,
                                        const std::vector<CertFieldValue>& values) {
  return certs::update(db, id, name, notes, values);
}

CommandResult<Unit> delete_cert(db::Database& db, const std::string& id) {
  return certs::remove(db, id);
}

}  // namespace commands::cert_cmds
