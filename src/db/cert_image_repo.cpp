#include "db/cert_image_repo.hpp"

#include "db/row.hpp"

namespace db::cert_image_repo {
namespace {

constexpr const char* kColumns =
    "SELECT i.id, i.instance_id, i.file_path, i.thumbnail_path, i.ocr_text, i.sort_order "
    "FROM cert_image i ";

CertImage read_image(Row& r) {
  return CertImage{r.text(0), r.text(1), r.text(2), r.text(3), r.text_or_null(4), r.int32(5)};
}

Result<std::vector<CertImage>> read_images(Connection& conn, const std::string& sql,
                                           std::initializer_list<Param> params) {
  auto stmt = conn.query(sql, params);
  if (!stmt) return stmt.error();
  return read_all(stmt.value(), read_image);
}

}  // namespace

Result<std::optional<CertImage>> find_image(Connection& conn, const std::string& image_id) {
  auto rows =
      read_images(conn, std::string(kColumns) + "WHERE i.id = ?1", {std::string_view(image_id)});
  if (!rows) return rows.error();
  if (rows.value().empty()) return std::optional<CertImage>{};
  return std::optional<CertImage>(std::move(rows.value().front()));
}

Result<int32_t> next_sort_order(Connection& conn, const std::string& instance_id) {
  auto stmt =
      conn.query("SELECT COALESCE(MAX(sort_order) + 1, 0) FROM cert_image WHERE instance_id = ?1",
                 {std::string_view(instance_id)});
  if (!stmt) return stmt.error();
  return read_one(stmt.value(), [](Row& r) { return r.int32(0); });
}

Status<> insert_image(Connection& conn, const CertImage& image) {
  return conn.execute(
      "INSERT INTO cert_image (id, instance_id, file_path, thumbnail_path, ocr_text, sort_order) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      {std::string_view(image.id), std::string_view(image.instance_id),
       std::string_view(image.file_path), std::string_view(image.thumbnail_path),
       text_or_null(image.ocr_text), int64_t{image.sort_order}});
}

Status<> delete_image(Connection& conn, const std::string& image_id) {
  return conn.execute("DELETE FROM cert_image WHERE id = ?1", {std::string_view(image_id)});
}

Result<std::vector<CertImage>> list_all_images(Connection& conn) {
  return read_images(conn, std::string(kColumns) + "ORDER BY i.instance_id, i.sort_order, i.id",
                     {});
}

Result<std::vector<CertImage>> list_images_of_type(Connection& conn, const std::string& type_id) {
  return read_images(conn,
                     std::string(kColumns) +
                         "JOIN cert_instance c ON c.id = i.instance_id WHERE c.type_id = ?1 "
                         "ORDER BY i.instance_id, i.sort_order, i.id",
                     {std::string_view(type_id)});
}

Result<std::vector<CertImage>> list_images_for_instance(Connection& conn,
                                                        const std::string& instance_id) {
  return read_images(conn, std::string(kColumns) + "WHERE i.instance_id = ?1 ORDER BY i.sort_order",
                     {std::string_view(instance_id)});
}

Status<> visit_all(Connection& conn, const std::function<void(CertImage&&)>& visit) {
  auto stmt = conn.query(std::string(kColumns) + "ORDER BY i.rowid");
  if (!stmt) return stmt.error();
  return for_each_row(stmt.value(), [&](Row& r) {
    CertImage image = read_image(r);
    if (!r.failed()) visit(std::move(image));
  });
}

}  // namespace db::cert_image_repo
