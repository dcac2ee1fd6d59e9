/*
 * Stores and reads the database side of a record's pictures; the files that the rows name are not
 * touched. Reading queries for whole images share one column list and one row reader, which have
 * to stay in step. An image is first inserted with its original file, and set_scan later adds the
 * scan made from it. Corners travel as one text column, written and parsed by a matching pair of
 * functions.
 */
#include "db/cert_image_repo.hpp"

#include <cstdio>
#include <cstdlib>

#include "db/row.hpp"

namespace db::cert_image_repo {
namespace {

// Ends in a space and names the table i, so callers can append WHERE, JOIN or ORDER BY directly.
const std::string kColumns = std::string("SELECT ") + kImageColumns + " FROM cert_image i ";

Result<std::vector<CertImage>> read_images(Connection& conn, const std::string& sql,
                                           std::initializer_list<Param> params) {
  auto stmt = conn.query(sql, params);
  if (!stmt) return stmt.error();
  return read_all(stmt.value(), read_image);
}

}  // namespace

// All eight numbers must be present, or the whole text is refused; partly read corners are never
// returned.
std::optional<ImageCorners> corners_from_column(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  ImageCorners c;
  const char* p = text->c_str();
  for (size_t i = 0; i < 8; ++i) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    // The first seven numbers must be followed by a comma and the eighth by the end of the text;
    // end == p means no number was found. For "1,2,3" the third number ends at the terminator
    // instead of a comma, so there are no corners. Even positions fill x and odd ones y: number 5
    // becomes c[2].y.
    if (end == p || (i < 7 && *end != ',') || (i == 7 && *end != '\0')) return std::nullopt;
    (i % 2 ? c[i / 2].y : c[i / 2].x) = v;
    // Steps over the comma, except after the last number, where p stays on the terminator.
    p = end + (i < 7 ? 1 : 0);
  }
  return c;
}

std::string corners_to_column(const ImageCorners& c) {
  std::string out;
  for (const ImagePoint& p : c) {
    char buf[64];
    // Only the first pair goes without a leading comma. Six decimals are kept, so 0.25 is written
    // as 0.250000 and finer differences are lost on the way back.
    std::snprintf(buf, sizeof buf, "%s%.6f,%.6f", out.empty() ? "" : ",", p.x, p.y);
    out += buf;
  }
  return out;
}

// Column numbers follow kImageColumns, so a change in either place must be made in both.
CertImage read_image(Row& r) {
  CertImage i;
  i.id = r.text(0);
  i.instance_id = r.text(1);
  i.file_path = r.text(2);
  i.thumbnail_path = r.text(3);
  i.ocr_text = r.text_or_null(4);
  i.sort_order = r.int32(5);
  i.scan_path = r.text(6);
  i.scan_thumbnail_path = r.text(7);
  // Derived, not stored: a non-empty scan_path is what marks an image as scanned.
  i.has_scan = !i.scan_path.empty();
  // Text that does not parse leaves the corners unset and does not fail the row.
  if (auto c = corners_from_column(r.text_or_null(8))) i.corners = corner_list(*c);
  i.rotation = r.int32(9);
  i.side = r.text(10);
  return i;
}

Result<std::optional<CertImage>> find_image(Connection& conn, const std::string& image_id) {
  auto rows =
      read_images(conn, std::string(kColumns) + "WHERE i.id = ?1", {std::string_view(image_id)});
  if (!rows) return rows.error();
  // An unknown id is a successful read with an empty optional, not an error.
  if (rows.value().empty()) return std::optional<CertImage>{};
  return std::optional<CertImage>(std::move(rows.value().front()));
}

Result<int32_t> next_sort_order(Connection& conn, const std::string& instance_id) {
  // MAX over no rows is NULL, and so is NULL + 1, which COALESCE turns into 0. With orders 0, 1
  // and 4 the result is 5: gaps are not refilled. Nothing is reserved, so the insert must follow
  // under the same lock.
  auto stmt =
      conn.query("SELECT COALESCE(MAX(sort_order) + 1, 0) FROM cert_image WHERE instance_id = ?1",
                 {std::string_view(instance_id)});
  if (!stmt) return stmt.error();
  return read_one(stmt.value(), [](Row& r) { return r.int32(0); });
}

// The scan paths and corners in `image` are not written; set_scan stores those.
Status<> insert_image(Connection& conn, const CertImage& image) {
  return conn.execute(
      "INSERT INTO cert_image (id, instance_id, file_path, thumbnail_path, ocr_text, sort_order, "
      "side, rotation) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      {std::string_view(image.id), std::string_view(image.instance_id),
       std::string_view(image.file_path), std::string_view(image.thumbnail_path),
       text_or_null(image.ocr_text), int64_t{image.sort_order}, std::string_view(image.side),
       int64_t{image.rotation}});
}

// The corners column is overwritten in either case, so a scan made without four corners does not
// keep those of an earlier one.
Status<> set_scan(Connection& conn, const CertImage& image) {
  const auto four = image.corners ? four_corners(*image.corners) : std::nullopt;
  const std::optional<std::string> corners =
      four ? std::optional(corners_to_column(*four)) : std::nullopt;
  auto done = conn.execute(
      "UPDATE cert_image SET scan_path = ?2, scan_thumbnail_path = ?3, corners = ?4, rotation = ?5 "
      "WHERE id = ?1",
      {std::string_view(image.id), std::string_view(image.scan_path),
       std::string_view(image.scan_thumbnail_path), text_or_null(corners),
       int64_t{image.rotation}});
  if (!done) return done;
  // An UPDATE that matches no row still succeeds, so the change count is what reveals an unknown
  // id. It must be read before another statement runs. SQLite counts matched rows even when the
  // values stay the same.
  return conn.changes() > 0 ? Status<>(Unit{}) : Status<>(no_rows());
}

Status<> set_side(Connection& conn, const std::string& image_id, const std::string& side) {
  auto done = conn.execute("UPDATE cert_image SET side = ?2 WHERE id = ?1",
                           {std::string_view(image_id), std::string_view(side)});
  if (!done) return done;
  return conn.changes() > 0 ? Status<>(Unit{}) : Status<>(no_rows());
}

// Unlike set_side, an unknown id is not reported as no_rows(). The file paths go with the row, so
// a caller that also removes the files has to read them first.
Status<> delete_image(Connection& conn, const std::string& image_id) {
  return conn.execute("DELETE FROM cert_image WHERE id = ?1", {std::string_view(image_id)});
}

Result<std::vector<CertImage>> list_all_images(Connection& conn) {
  // The id settles equal sort orders, so the list comes out the same each time.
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

// Images of one record need not come together or by sort_order; a visitor that needs this has to
// group and sort them, as list_live_instances does.
Status<> visit_all(Connection& conn, const std::function<void(CertImage&&)>& visit) {
  auto stmt = conn.query(std::string(kColumns) + "ORDER BY i.rowid");
  if (!stmt) return stmt.error();
  return for_each_row(stmt.value(), [&](Row& r) {
    CertImage image = read_image(r);
    // Skips a row whose columns could not all be read; otherwise the visitor takes ownership of
    // the image.
    if (!r.failed()) visit(std::move(image));
  });
}

}  // namespace db::cert_image_repo
