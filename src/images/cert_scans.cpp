/*
 * Makes the flat scan of a stored picture and records which side the picture shows. ensure_scan
 * reads the row under a short lock, opens the original and runs the scanner with no lock held,
 * then locks again to write the new files, update the row and remove the replaced files. Because
 * the row can change or vanish during the scan, it is read afresh under the second lock.
 */
#include "images/cert_scans.hpp"

#include "db/cert_image_repo.hpp"
#include "images/image_folder.hpp"
#include "images/sealed_file.hpp"
#include "util/ids.hpp"

namespace images {
namespace {

namespace repo = db::cert_image_repo;

AppError storage(const Error& e) {
  return AppError::from(ErrorKind::Storage, e);
}

// Call with the lock held. A lookup that succeeds but finds no row becomes NotFound, so callers
// test one result.
CommandResult<CertImage> find_row(db::Connection& conn, const std::string& image_id) {
  auto found = repo::find_image(conn, image_id);
  if (!found) return storage(found.error());
  if (!found.value()) return AppError::not_found("图片不存在");
  return std::move(*found.value());
}

CommandResult<std::vector<uint8_t>> open_sealed(const std::filesystem::path& data_dir,
                                                std::span<const uint8_t> key,
                                                const std::string& relative) {
  if (!name_in_folder(relative)) return AppError::storage("图片路径无效: " + relative);
  auto folder = ImageFolder::open(data_dir, false);
  if (!folder) return storage(folder.error());
  auto plain = read_sealed(folder.value(), relative, key, kMaxImageBytes);
  if (!plain) {
    const ReadFailure& f = plain.error();
    return AppError{
        f.kind == ReadFailure::Kind::Sealed ? ErrorKind::Encryption : ErrorKind::Storage, f.text};
  }
  return std::move(plain).value();
}

}  // namespace

CommandResult<CertImage> ensure_scan(db::Database& db, const std::filesystem::path& data_dir,
                                     std::span<const uint8_t> key, const Scanner& scanner,
                                     const std::string& image_id,
                                     const std::optional<ScanChange>& change) {
  // Only changed values are checked; corners and rotation taken from the row go to the scanner as
  // stored.
  if (change && change->corners && !usable_corners(*change->corners)) {
    return AppError::image("四个角的位置无效");
  }
  if (change && change->rotation && !usable_rotation(*change->rotation)) {
    return AppError::image("旋转角度无效");
  }
  CertImage row;
  {
    auto guard = db.lock();
    auto found = find_row(guard.conn(), image_id);
    if (!found) return found;
    row = std::move(found).value();
  }
  if (!change && !row.scan_path.empty()) return row;

  // Always from the original picture, never from an earlier scan.
  auto original = open_sealed(data_dir, key, row.file_path);
  if (!original) return std::move(original).error();
  ScanRequest request;
  // Each setting falls back on its own: a change with only a rotation keeps the stored corners,
  // and corners absent in both places leave the scanner to find the document.
  request.corners = change && change->corners ? change->corners : row.corners;
  request.rotation = change && change->rotation ? *change->rotation : row.rotation;
  auto made = make_scan(scanner, original.value(), request);
  if (!made) return AppError::image(made.error().text);

  // New names each time: the row names either the old complete files or the new ones.
  const std::string stem = row.id + "." + util::new_uuid().substr(0, 8);
  // With id X and a new uuid beginning 1a2b3c4d, the files are X.1a2b3c4d.scan and
  // X.1a2b3c4d.scanthumb.
  const std::string scan_name = stem + ".scan";
  const std::string thumb_name = stem + ".scanthumb";
  auto guard = db.lock();
  auto current = find_row(guard.conn(), image_id);
  if (!current) return current;  // deleted while the scan was made
  // Starts from the row as it is now, so the old paths taken below are those of the latest scan,
  // even if another call replaced the one seen earlier.
  CertImage updated = std::move(current).value();
  auto folder = ImageFolder::open(data_dir, true);
  if (!folder) return storage(folder.error());
  auto discard = [&] {
    (void)folder.value().remove_file(scan_name);
    (void)folder.value().remove_file(thumb_name);
  };
  if (auto w = write_sealed(folder.value(), scan_name, made.value().scan.bytes, key); !w) {
    discard();
    return w.error();
  }
  if (auto w = write_sealed(folder.value(), thumb_name, made.value().thumbnail.bytes, key); !w) {
    discard();
    return w.error();
  }
  const std::string old_scan = updated.scan_path, old_thumb = updated.scan_thumbnail_path;
  updated.scan_path = relative_path(scan_name);
  updated.scan_thumbnail_path = relative_path(thumb_name);
  // Taken from the result, not the request, which may have held no corners.
  updated.corners = made.value().corners;
  updated.rotation = made.value().rotation;
  // Until this succeeds the row still names the old files, so a failure discards just the new
  // ones.
  if (auto s = repo::set_scan(guard.conn(), updated); !s) {
    discard();
    return storage(s.error());
  }
  // A file left behind here is named by no row: the next start-up sweeps it.
  for (const std::string* path : {&old_scan, &old_thumb}) {
    if (auto name = name_in_folder(*path)) (void)folder.value().remove_file(*name);
  }
  return updated;
}

bool valid_side(const std::string& side) {
  if (side.empty() || side == "front" || side == "back") return true;
  // Size 6 or 7 leaves one or two characters after the prefix, so n[0] exists. page:7 and page:42
  // pass; page:0 and page:07 fail on the leading zero, page:100 on its 8 characters.
  if (side.rfind("page:", 0) != 0 || side.size() < 6 || side.size() > 7) return false;
  const std::string n = side.substr(5);
  if (n[0] == '0') return false;
  for (char c : n) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

CommandResult<CertImage> set_side(db::Database& db, const std::string& image_id,
                                  const std::string& side) {
  if (!valid_side(side)) return AppError::image("正反面标记无效: " + side);
  auto guard = db.lock();
  // Update and re-read share one lock, so the returned row is the one just marked.
  if (auto s = repo::set_side(guard.conn(), image_id, side); !s) {
    if (s.error().not_found()) return AppError::not_found("图片不存在");
    return storage(s.error());
  }
  return find_row(guard.conn(), image_id);
}

}  // namespace images
