#include "commands/cert_cmds.hpp"

#include "commands/not_yet.hpp"

namespace commands::cert_cmds {
CommandResult<std::vector<CertType>> list_cert_types(db::Database&) {
  return not_yet_available("list_cert_types");
}
CommandResult<CertType> create_cert_type(db::Database&, const std::string&,
                                         const std::vector<CertFieldDef>&) {
  return not_yet_available("create_cert_type");
}
CommandResult<CertType> update_cert_type(db::Database&, const std::string&, const std::string&,
                                         const std::vector<CertFieldDef>&) {
  return not_yet_available("update_cert_type");
}
CommandResult<Unit> delete_cert_type(db::Database&, const std::string&) {
  return not_yet_available("delete_cert_type");
}
CommandResult<std::vector<CertInstance>> list_certs(db::Database&,
                                                    const std::optional<std::string>&,
                                                    const std::optional<std::string>&) {
  return not_yet_available("list_certs");
}
CommandResult<CertInstance> create_cert(db::Database&, const std::string&, const std::string&,
                                        const std::string&, const std::vector<CertFieldValue>&) {
  return not_yet_available("create_cert");
}
CommandResult<CertInstance> update_cert(db::Database&, const std::string&, const std::string&,
                                        const std::string&, const std::vector<CertFieldValue>&) {
  return not_yet_available("update_cert");
}
CommandResult<Unit> delete_cert(db::Database&, const std::string&) {
  return not_yet_available("delete_cert");
}
}  // namespace commands::cert_cmds
