#pragma once
// Rows of cert_image. ocr_text is passed and returned in stored (sealed) form; the picture files
// themselves live in the image folder (src/images). Every function runs under the caller's lock.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db/row.hpp"
#include "models/records.hpp"

namespace db::cert_image_repo {

// The columns read_image reads, from the table aliased "i".
inline constexpr const char* kImageColumns =
    "i.id, i.instance_id, i.file_path, i.thumbnail_path, i.ocr_text, i.sort_order, i.scan_path, "
    "i.scan_thumbnail_path, i.corners, i.rotation, i.side";
CertImage read_image(Row& r);

// The corners column: "x0,y0,x1,y1,x2,y2,x3,y3"; anything else reads as no corners.
std::optional<ImageCorners> corners_from_column(const std::optional<std::string>& text);
std::string corners_to_column(const ImageCorners& corners);

Result<std::optional<CertImage>> find_image(Connection& conn, const std::string& image_id);
// The sort order after the record's last image (0 for the first).
Result<int32_t> next_sort_order(Connection& conn, const std::string& instance_id);
// Stores the row as given (id and sort order included).
Status<> insert_image(Connection& conn, const CertImage& image);
// Names the image's scan files and stores the corners and rotation it was made with.
// no_rows(): no such image.
Status<> set_scan(Connection& conn, const CertImage& image);
// no_rows(): no such image.
Status<> set_side(Connection& conn, const std::string& image_id, const std::string& side);
Status<> delete_image(Connection& conn, const std::string& image_id);
// Every image, grouped by record, each record's by sort order.
Result<std::vector<CertImage>> list_all_images(Connection& conn);
// A record's images by sort_order.
Result<std::vector<CertImage>> list_images_for_instance(Connection& conn,
                                                        const std::string& instance_id);
// Every image in table (rowid) order: one sequential pass.
Status<> visit_all(Connection& conn, const std::function<void(CertImage&&)>& visit);
// The images of every record of a type, deleted records included.
Result<std::vector<CertImage>> list_images_of_type(Connection& conn, const std::string& type_id);

}  // namespace db::cert_image_repo
