#include "db/cert_instance_repo.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "db/cert_field_value_repo.hpp"
#include "db/cert_image_repo.hpp"
#include "db/row.hpp"

namespace db::cert_instance_repo {
namespace {

// Record id -> position in the listed records, keyed by views of the listed ids.
class IdIndex {
 public:
  explicit IdIndex(const std::vector<CertInstance>& certs) {
    positions_.reserve(certs.size());
    for (uint32_t i = 0; i < certs.size(); ++i) positions_.emplace(certs[i].id, i);
  }
  // Position of the record with this id, or kEmpty.
  uint32_t find(std::string_view id) const {
    auto at = positions_.find(id);
    return at == positions_.end() ? kEmpty : at->second;
  }
  static constexpr uint32_t kEmpty = UINT32_MAX;

 private:
  std::unordered_map<std::string_view, uint32_t> positions_;
};

}  // namespace

Result<std::vector<CertInstance>> list_live_instances(Connection& conn,
                                                      const std::optional<std::string>& type_id) {
  std::string sql =
      "SELECT c.id, c.type_id, t.name, c.name, c.notes, c.is_deleted, c.created_at, c.updated_at "
      "FROM cert_instance c JOIN cert_type t ON c.type_id = t.id WHERE c.is_deleted = 0";
  if (type_id) sql += " AND c.type_id = ?1";
  auto stmt = type_id ? conn.query(sql, {std::string_view(*type_id)}) : conn.query(sql);
  if (!stmt) return stmt.error();
  auto listed = read_all(stmt.value(), [](Row& r) {
    CertInstance c;
    c.id = r.text(0);
    c.type_id = r.text(1);
    c.type_name = r.text(2);
    c.name = r.text(3);
    c.notes = r.text(4);
    c.is_deleted = r.boolean(5);
    c.created_at = r.text(6);
    c.updated_at = r.text(7);
    return c;
  });
  if (!listed) return listed.error();
  std::vector<CertInstance> certs = std::move(listed).value();
  if (certs.empty()) return certs;
  const IdIndex position(certs);

  // One scan of the whole value table in rowid order, grouped by owner: every record gets its
  // values in the order the per-record read gives them, at one sequential pass. Reading through
  // the instance_id index instead would visit the table once per row in index order.
  // A record's values are usually written together, so rows come in runs of one owner. A run is
  // collected in a reused buffer and then moved to its record in one step: the owner is looked
  // up once per run, and a record's list is allocated once, at its final size.
  std::vector<CertFieldValue> run;
  uint32_t run_owner = IdIndex::kEmpty;
  const auto flush = [&] {
    if (run_owner == IdIndex::kEmpty || run.empty()) return;
    auto& dest = certs[run_owner].field_values;
    if (dest.capacity() < dest.size() + run.size()) {
      dest.reserve(std::max(dest.size() + run.size(), 2 * dest.capacity()));
    }
    for (CertFieldValue& v : run) dest.push_back(std::move(v));
    run.clear();
  };
  auto done =
      cert_field_value_repo::visit_all(conn, [&](std::string_view instance_id, CertFieldValue&& v) {
        if (run_owner == IdIndex::kEmpty || certs[run_owner].id != instance_id) {
          flush();
          run_owner = position.find(instance_id);
        }
        if (run_owner != IdIndex::kEmpty) run.push_back(std::move(v));
      });
  if (!done) return done.error();
  flush();

  done = cert_image_repo::visit_all(conn, [&](CertImage&& image) {
    const uint32_t owner = position.find(image.instance_id);
    if (owner != IdIndex::kEmpty) certs[owner].images.push_back(std::move(image));
  });
  if (!done) return done.error();
  for (CertInstance& c : certs) {
    std::stable_sort(c.images.begin(), c.images.end(), [](const CertImage& a, const CertImage& b) {
      return a.sort_order < b.sort_order;
    });
  }
  return certs;
}

Result<InstanceRow> instance_row(Connection& conn, const std::string& instance_id) {
  auto stmt =
      conn.query("SELECT type_id, is_deleted, created_at, name FROM cert_instance WHERE id = ?1",
                 {std::string_view(instance_id)});
  if (!stmt) return stmt.error();
  return read_one(stmt.value(), [](Row& r) {
    return InstanceRow{r.text(0), r.boolean(1), r.text(2), r.text(3)};
  });
}

Status<> insert_instance(Connection& conn, const std::string& id, const std::string& type_id,
                         const std::string& name, const std::string& notes,
                         const std::string& stamp) {
  return conn.execute(
      "INSERT INTO cert_instance (id, type_id, name, notes, is_deleted, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, 0, ?5, ?5)",
      {std::string_view(id), std::string_view(type_id), std::string_view(name),
       std::string_view(notes), std::string_view(stamp)});
}

Status<> update_instance(Connection& conn, const std::string& id, const std::string& name,
                         const std::string& notes, const std::string& stamp) {
  return conn.execute(
      "UPDATE cert_instance SET name = ?1, notes = ?2, updated_at = ?3 WHERE id = ?4",
      {std::string_view(name), std::string_view(notes), std::string_view(stamp),
       std::string_view(id)});
}

Status<> mark_instance_deleted(Connection& conn, const std::string& instance_id,
                               const std::string& stamp) {
  return conn.execute("UPDATE cert_instance SET is_deleted = 1, updated_at = ?1 WHERE id = ?2",
                      {std::string_view(stamp), std::string_view(instance_id)});
}

Status<> delete_instances_of_type(Connection& conn, const std::string& type_id) {
  return conn.execute("DELETE FROM cert_instance WHERE type_id = ?1", {std::string_view(type_id)});
}

Status<> visit_notes(Connection& conn,
                     const std::function<void(std::string_view id, std::string&& notes)>& visit) {
  auto stmt = conn.query(
      "SELECT id, notes FROM cert_instance WHERE coalesce(notes, '') <> '' "
      "ORDER BY rowid");
  if (!stmt) return stmt.error();
  return for_each_row(stmt.value(), [&](Row& r) {
    const std::string_view id = r.text_view(0);
    std::string notes = r.text(1);
    if (!r.failed()) visit(id, std::move(notes));
  });
}

Status<> store_notes(Connection& conn, const std::string& id, const std::string& notes) {
  return conn.execute("UPDATE cert_instance SET notes = ?1 WHERE id = ?2",
                      {std::string_view(notes), std::string_view(id)});
}

}  // namespace db::cert_instance_repo
