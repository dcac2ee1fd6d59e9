#include <algorithm>
#include <cstdint>
#include <functional>

#include "db/cert_repo.hpp"
#include "util/ids.hpp"

namespace db::cert_repo {
namespace {

Error null_in(const char* table) {
  return Error{std::string("unexpected NULL in a text column of ") + table};
}

// Columns 0..3 = id, field_id, value_text, is_encrypted starting at `first`.
Result<CertFieldValue> read_value(const Statement& s, int first) {
  if (s.is_null(first) || s.is_null(first + 1) || s.is_null(first + 2)) {
    return null_in("cert_field_value");
  }
  return CertFieldValue{s.text(first), s.text(first + 1), s.text(first + 2), s.boolean(first + 3)};
}

// Columns id, instance_id, file_path, thumbnail_path, ocr_text, sort_order.
Result<CertImage> read_image(const Statement& s) {
  for (int col : {0, 1, 2, 3}) {
    if (s.is_null(col)) return null_in("cert_image");
  }
  return CertImage{s.text(0), s.text(1),         s.text(2),
                   s.text(3), s.text_or_null(4), static_cast<int32_t>(s.int64(5))};
}

// Record id -> position in the listed records: an open-addressing table over views of the ids,
// built once and probed for every value and image row without allocating.
class IdIndex {
 public:
  explicit IdIndex(const std::vector<CertInstance>& certs) : certs_(certs) {
    size_t capacity = 16;
    while (capacity < certs.size() * 2) capacity <<= 1;
    slots_.assign(capacity, kEmpty);
    for (uint32_t i = 0; i < certs.size(); ++i) {
      size_t at = slot_of(certs[i].id);
      while (slots_[at] != kEmpty) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = i;
    }
  }
  // Position of the record with this id, or kEmpty.
  uint32_t find(std::string_view id) const {
    for (size_t at = slot_of(id);; at = (at + 1) & (slots_.size() - 1)) {
      const uint32_t i = slots_[at];
      if (i == kEmpty || certs_[i].id == id) return i;
    }
  }
  static constexpr uint32_t kEmpty = UINT32_MAX;

 private:
  size_t slot_of(std::string_view id) const {
    return std::hash<std::string_view>{}(id) & (slots_.size() - 1);
  }
  const std::vector<CertInstance>& certs_;
  std::vector<uint32_t> slots_;
};

// Steps `s` to completion, handing each row to `on_row`, which may fail.
template <class F>
Status<> each_row(Statement& s, F&& on_row) {
  for (;;) {
    auto row = s.step();
    if (!row) return row.error();
    if (!row.value()) return Unit{};
    if (auto r = on_row(s); !r) return r;
  }
}

}  // namespace

Result<std::vector<CertFieldValue>> list_field_values_for_instance(Connection& conn,
                                                                   const std::string& instance_id) {
  auto stmt = conn.prepare(
      "SELECT id, field_id, value_text, is_encrypted FROM cert_field_value WHERE instance_id = ?1");
  if (!stmt) return stmt.error();
  if (auto b = stmt.value().bind_all({std::string_view(instance_id)}); !b) return b.error();
  std::vector<CertFieldValue> values;
  auto done = each_row(stmt.value(), [&](const Statement& s) -> Status<> {
    auto v = read_value(s, 0);
    if (!v) return v.error();
    values.push_back(std::move(v.value()));
    return Unit{};
  });
  if (!done) return done.error();
  return values;
}

Result<std::vector<CertImage>> list_images_for_instance(Connection& conn,
                                                        const std::string& instance_id) {
  auto stmt = conn.prepare(
      "SELECT id, instance_id, file_path, thumbnail_path, ocr_text, sort_order FROM cert_image "
      "WHERE instance_id = ?1 ORDER BY sort_order");
  if (!stmt) return stmt.error();
  if (auto b = stmt.value().bind_all({std::string_view(instance_id)}); !b) return b.error();
  std::vector<CertImage> images;
  auto done = each_row(stmt.value(), [&](const Statement& s) -> Status<> {
    auto i = read_image(s);
    if (!i) return i.error();
    images.push_back(std::move(i.value()));
    return Unit{};
  });
  if (!done) return done.error();
  return images;
}

Result<std::vector<CertInstance>> list_live_instances(Connection& conn,
                                                      const std::optional<std::string>& type_id) {
  std::string sql =
      "SELECT c.id, c.type_id, t.name, c.name, c.notes, c.is_deleted, c.created_at, c.updated_at "
      "FROM cert_instance c JOIN cert_type t ON c.type_id = t.id WHERE c.is_deleted = 0";
  if (type_id) sql += " AND c.type_id = ?1";
  auto stmt = conn.prepare(sql);
  if (!stmt) return stmt.error();
  if (type_id) {
    if (auto b = stmt.value().bind_all({std::string_view(*type_id)}); !b) return b.error();
  }
  std::vector<CertInstance> certs;
  auto done = each_row(stmt.value(), [&](const Statement& s) -> Status<> {
    for (int col : {0, 1, 2, 6, 7}) {
      if (s.is_null(col)) return null_in("cert_instance");
    }
    CertInstance c;
    c.id = s.text(0);
    c.type_id = s.text(1);
    c.type_name = s.text(2);
    c.name = s.text(3);
    c.notes = s.text(4);
    c.is_deleted = s.boolean(5);
    c.created_at = s.text(6);
    c.updated_at = s.text(7);
    certs.push_back(std::move(c));
    return Unit{};
  });
  if (!done) return done.error();
  if (certs.empty()) return certs;
  const IdIndex position(certs);

  // One scan of the whole value table. Without an index on instance_id the per-record statement
  // is itself a table scan in rowid order, so grouping this rowid-order scan gives every record
  // its values in exactly that order, at one pass instead of one pass per record.
  auto values = conn.prepare(
      "SELECT instance_id, id, field_id, value_text, is_encrypted FROM cert_field_value "
      "ORDER BY rowid");
  if (!values) return values.error();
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
  done = each_row(values.value(), [&](const Statement& s) -> Status<> {
    const std::string_view instance_id = s.text_view(0);
    if (run_owner == IdIndex::kEmpty || certs[run_owner].id != instance_id) {
      flush();
      run_owner = position.find(instance_id);
    }
    if (run_owner == IdIndex::kEmpty) return Unit{};
    auto v = read_value(s, 1);
    if (!v) return v.error();
    run.push_back(std::move(v.value()));
    return Unit{};
  });
  if (!done) return done.error();
  flush();

  auto images = conn.prepare(
      "SELECT id, instance_id, file_path, thumbnail_path, ocr_text, sort_order FROM cert_image "
      "ORDER BY rowid");
  if (!images) return images.error();
  done = each_row(images.value(), [&](const Statement& s) -> Status<> {
    const uint32_t owner = position.find(s.text_view(1));
    if (owner == IdIndex::kEmpty) return Unit{};
    auto i = read_image(s);
    if (!i) return i.error();
    certs[owner].images.push_back(std::move(i.value()));
    return Unit{};
  });
  if (!done) return done.error();
  for (CertInstance& c : certs) {
    std::stable_sort(c.images.begin(), c.images.end(), [](const CertImage& a, const CertImage& b) {
      return a.sort_order < b.sort_order;
    });
  }
  return certs;
}

Result<std::string> type_name(Connection& conn, const std::string& type_id) {
  auto stmt = conn.prepare("SELECT name FROM cert_type WHERE id = ?1");
  if (!stmt) return stmt.error();
  Statement& s = stmt.value();
  if (auto b = s.bind_all({std::string_view(type_id)}); !b) return b.error();
  auto row = s.step();
  if (!row) return row.error();
  if (!row.value()) return Error{kNoRows};
  if (s.is_null(0)) return null_in("cert_type");
  return s.text(0);
}

Result<InstanceRow> instance_row(Connection& conn, const std::string& instance_id) {
  auto stmt =
      conn.prepare("SELECT type_id, is_deleted, created_at FROM cert_instance WHERE id = ?1");
  if (!stmt) return stmt.error();
  Statement& s = stmt.value();
  if (auto b = s.bind_all({std::string_view(instance_id)}); !b) return b.error();
  auto row = s.step();
  if (!row) return row.error();
  if (!row.value()) return Error{kNoRows};
  if (s.is_null(0) || s.is_null(2)) return null_in("cert_instance");
  return InstanceRow{s.text(0), s.boolean(1), s.text(2)};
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

Status<> insert_field_values(Connection& conn, const std::string& instance_id,
                             const std::vector<CertFieldValue>& values) {
  for (const CertFieldValue& v : values) {
    const std::string id = util::new_uuid();
    auto s = conn.execute(
        "INSERT INTO cert_field_value (id, instance_id, field_id, value_text, is_encrypted) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        {std::string_view(id), std::string_view(instance_id), std::string_view(v.field_id),
         std::string_view(v.value_text), int64_t{v.is_encrypted ? 1 : 0}});
    if (!s) return s;
  }
  return Unit{};
}

Status<> delete_values_of_instance(Connection& conn, const std::string& instance_id) {
  return conn.execute("DELETE FROM cert_field_value WHERE instance_id = ?1",
                      {std::string_view(instance_id)});
}

Status<> mark_instance_deleted(Connection& conn, const std::string& instance_id,
                               const std::string& stamp) {
  return conn.execute("UPDATE cert_instance SET is_deleted = 1, updated_at = ?1 WHERE id = ?2",
                      {std::string_view(stamp), std::string_view(instance_id)});
}

}  // namespace db::cert_repo
