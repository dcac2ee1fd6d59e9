/*
 * Stores pictures as sealed files in the data folder, each named by a database row, and makes
 * straightened scans from them. Slow work (decoding, scanning, asking the recogniser) runs without
 * the database lock; the lock is then taken to check the row again and write. New files are
 * written before the row that names them, and old ones are removed after the row lets go of them,
 * so a stop halfway leaves at worst files without a row, which remove_orphan_files sweeps.
 * Recognised text is encrypted in the row and put in clear only on the copy handed back.
 */
#include "services/pictures.hpp"

#include <algorithm>

#include "crypto/aes.hpp"
#include "db/cert_field_repo.hpp"
#include "db/cert_field_value_repo.hpp"
#include "db/cert_image_repo.hpp"
#include "db/cert_instance_repo.hpp"
#include "db/cert_type_repo.hpp"
#include "images/image_folder.hpp"
#include "images/picture_checks.hpp"
#include "images/sealed_file.hpp"
#include "images/shown_frame.hpp"
#include "ocr/boxes.hpp"
#include "ocr/output_parser.hpp"
#include "services/account.hpp"
#include "util/ids.hpp"
#include "util/temp_file.hpp"

namespace services::pictures {
namespace {

namespace repo = db::cert_image_repo;
using images::Refusal;

// The two refusals the page explains on their own keep their kinds; the rest are Image errors.
AppError refused(const images::PictureError& e) {
  switch (e.refusal) {
    case Refusal::TooLarge: return {ErrorKind::TooLarge, e.text};
    case Refusal::NotAnImage: return {ErrorKind::NotAnImage, e.text};
    case Refusal::Damaged:
    case Refusal::Oversized: break;
  }
  return AppError::image(e.text);
}

// Takes a connection, not the Database, so the caller must already hold the lock and keep it until
// the insert; otherwise the answer could be out of date.
CommandResult<Unit> check_record(db::Connection& conn, const NewImage& image) {
  auto record = db::cert_instance_repo::instance_row(conn, image.instance_id);
  if (!record) {
    if (record.error().not_found()) return AppError::not_found("证件不存在");
    return AppError::from(ErrorKind::Storage, record.error());
  }
  // A record marked deleted gets the same answer as one that does not exist, unless the caller
  // explicitly allows it.
  if (record.value().is_deleted && !image.allow_deleted_record) {
    return AppError::not_found("证件不存在");
  }
  // File names are built from the picture's id, so a duplicate has to be stopped before any file
  // is written: the write, or the clean-up after a failed insert, would hit the files of the
  // picture already there.
  ZN_TRY_ASSIGN(auto existing, ErrorKind::Storage, repo::find_image(conn, image.id));
  if (existing) return AppError::storage("图片已存在: " + image.id);
  return Unit{};
}

// The lock ends with this call, so the row is a snapshot that may be changed or deleted while the
// caller works. Code that writes afterwards has to read the row again, as store_scan does.
CommandResult<CertImage> find_row(db::Database& db, const std::string& image_id) {
  auto guard = db.lock();
  ZN_TRY_ASSIGN(auto found, ErrorKind::Storage, repo::find_image(guard.conn(), image_id));
  if (!found) return AppError::not_found("图片不存在");
  return std::move(*found);
}

}  // namespace

CommandResult<CertImage> add(db::Database& db, const std::filesystem::path& data_dir,
                             const NewImage& image, const images::PictureDecoder& decoder) {
  // data_key is given the whole Database rather than a locked connection, so here and in the other
  // calls it comes before db.lock().
  ZN_TRY_ASSIGN(auto key, ErrorKind::Encryption, account::data_key(db));
  return add_with_key(db, data_dir, key, image, decoder);
}

// Refuses cheaply first (bytes, turn, header), then decodes, and only then takes the lock. Once
// files are written, the one step that can still fail is the insert, which removes them again.
CommandResult<CertImage> add_with_key(db::Database& db, const std::filesystem::path& data_dir,
                                      std::span<const uint8_t> key, const NewImage& image,
                                      const images::PictureDecoder& decoder) {
  using namespace images;
  // What the header alone refuses is refused here; the helper checks it all again itself.
  if (auto refusal = check_bytes(image.bytes)) return refused(*refusal);
  if (!usable_rotation(image.rotation)) return AppError::image("旋转角度无效");
  // The dereference counts on check_bytes having turned away bytes of no known format, so that
  // check must stay ahead of it.
  const Format format = *sniff_format(image.bytes);
  auto header = read_header(image.bytes, format);
  if (!header) return AppError::image("图片无法解码: " + header.error().text);
  // Only whether a plan exists matters here; the plan itself is dropped. A size or format it
  // refuses never reaches the decoder.
  if (auto plan = plan_decode(format, header.value()); !plan) {
    return AppError::image(plan.error().text);
  }
  auto decoded = decode_picture(decoder, image.bytes);
  if (!decoded) return AppError::image(decoded.error().text);
  const Thumbnail& thumbnail = decoded.value().thumbnail;
  // A view, not a copy: it points into `decoded` or into the caller's bytes, so both must stay
  // alive until write_picture_files has run.
  const std::span<const uint8_t> kept =
      decoded.value().smaller_copy ? decoded.value().smaller_copy->bytes : image.bytes;

  CertImage row;
  row.id = image.id.empty() ? util::new_uuid() : image.id;
  row.instance_id = image.instance_id;
  row.file_path = relative_path(picture_name(row.id));
  row.thumbnail_path = relative_path(thumbnail_name(row.id));
  row.rotation = image.rotation;
  if (image.ocr_text) {
    ZN_TRY_ASSIGN(row.ocr_text, ErrorKind::Encryption, crypto::aes::encrypt(*image.ocr_text, key));
  }

  // Held from the checks to the insert, so the record and the id stay as checked.
  auto guard = db.lock();
  db::Connection& conn = guard.conn();
  // The caller's id may be empty, so the copy carries the id chosen above and check_record looks
  // up the very id that will be inserted.
  NewImage checked = image;
  checked.id = row.id;
  ZN_TRY(ErrorKind::Storage, check_record(conn, checked));
  // A given position is kept as it is, 0 included. Otherwise the next one is read under the same
  // lock as the insert, so two pictures added at once to a record cannot be handed the same
  // number.
  if (image.sort_order) {
    row.sort_order = *image.sort_order;
  } else {
    ZN_TRY_ASSIGN(row.sort_order, ErrorKind::Storage, repo::next_sort_order(conn, row.instance_id));
  }

  ZN_TRY_ASSIGN(auto folder, ErrorKind::Storage, ImageFolder::open(data_dir, true));
  ZN_TRY(ErrorKind::Storage, write_picture_files(folder, row.id, kept, thumbnail.bytes, key));
  if (auto s = repo::insert_image(conn, row); !s) {
    // A failed removal here leaves files no row names: the next start-up sweeps them.
    remove_files_of(data_dir, {row});
    return AppError::from(ErrorKind::Storage, s.error());
  }
  // The row was inserted with the encrypted text; the caller gets back the clear text it passed
  // in.
  row.ocr_text = image.ocr_text;
  return row;
}

CommandResult<images::OpenedFile> open(db::Database& db, const std::filesystem::path& data_dir,
                                       const std::string& image_id, Variant variant) {
  ZN_TRY_ASSIGN(const CertImage row, ErrorKind::Storage, find_row(db, image_id));
  ZN_TRY_ASSIGN(auto key, ErrorKind::Encryption, account::data_key(db));
  // Rows without a thumbnail show the picture itself, rows without a scan the original.
  const bool thumb = variant == Variant::Thumbnail || variant == Variant::ScanThumbnail;
  const bool scan = variant == Variant::Scan || variant == Variant::ScanThumbnail;
  // Starts at the picture and moves to a better match if the row has one. ScanThumbnail tries the
  // scan's thumbnail, then the picture's thumbnail, then the picture; Scan without a stored scan
  // goes straight to the picture, never to a thumbnail.
  const std::string* relative = &row.file_path;
  if (scan && thumb && !row.scan_thumbnail_path.empty()) {
    relative = &row.scan_thumbnail_path;
  } else if (scan && !thumb && !row.scan_path.empty()) {
    relative = &row.scan_path;
  } else if (thumb && !row.thumbnail_path.empty()) {
    relative = &row.thumbnail_path;
  }
  return images::open_picture_file(data_dir, *relative, key);
}

namespace {

// Whether the two rows name the same scan, made between the same corners with the same turn.
bool same_scan(const CertImage& a, const CertImage& b) {
  const auto same_point = [](const ImagePoint& p, const ImagePoint& q) {
    return p.x == q.x && p.y == q.y;
  };
  const auto same_corners = [&](const std::vector<ImagePoint>& p,
                                const std::vector<ImagePoint>& q) {
    // The form with both end iterators also compares lengths, so lists of different sizes are
    // unequal instead of being read past the shorter one's end.
    return std::equal(p.begin(), p.end(), q.begin(), q.end(), same_point);
  };
  // The has_value comparison has to come before the last line: once it holds, a set `a.corners`
  // means `b.corners` is set too and may be dereferenced.
  return a.scan_path == b.scan_path && a.rotation == b.rotation &&
         a.corners.has_value() == b.corners.has_value() &&
         (!a.corners || same_corners(*a.corners, *b.corners));
}

// Stores a scan just made for the image: new files, complete before the row names them, then the
// row, then the replaced files removed. With `unless_changed_from`, nothing is stored (and the
// current row returned) when the row's scan, corners or turn are no longer those it had then.
CommandResult<CertImage> store_scan(db::Database& db, const std::filesystem::path& data_dir,
                                    std::span<const uint8_t> key, const std::string& image_id,
                                    const images::MadeScan& made,
                                    const CertImage* unless_changed_from) {
  // New names each time: the row names either the old complete files or the new ones.
  const std::string stem = image_id + "." + util::new_uuid().substr(0, 8);
  // For image id "abc" and a fresh id starting "1f2e3d4c", the files are "abc.1f2e3d4c.scan" and
  // "abc.1f2e3d4c.scanthumb".
  const std::string scan_name = stem + ".scan";
  const std::string thumb_name = stem + ".scanthumb";
  // Held until the replaced files are gone, so the row compared is the row written. Two scans of
  // one image are stored one after the other, and the later removes the files of the earlier.
  auto guard = db.lock();
  ZN_TRY_ASSIGN(auto current, ErrorKind::Storage, repo::find_image(guard.conn(), image_id));
  if (!current) return AppError::not_found("图片不存在");  // deleted while the scan was made
  CertImage updated = std::move(*current);
  // Leaves before any file is written, so there is nothing to clean up.
  if (unless_changed_from && !same_scan(updated, *unless_changed_from)) return updated;
  ZN_TRY_ASSIGN(auto folder, ErrorKind::Storage, images::ImageFolder::open(data_dir, true));
  // Results are ignored because either file may not exist yet, for instance when the first write
  // fails.
  auto discard = [&] {
    (void)folder.remove_file(scan_name);
    (void)folder.remove_file(thumb_name);
  };
  for (const auto& [name, bytes] :
       {std::pair{&scan_name, &made.scan.bytes}, {&thumb_name, &made.thumbnail.bytes}}) {
    if (auto w = images::write_sealed(folder, *name, *bytes, key); !w) {
      discard();
      return w.error();
    }
  }
  // Copied before the paths are overwritten; the removal loop below needs the old names.
  const CertImage before = updated;
  updated.scan_path = images::relative_path(scan_name);
  updated.scan_thumbnail_path = images::relative_path(thumb_name);
  updated.has_scan = true;
  // Corners and turn are those the scan was really made with, not those requested, so a later scan
  // starts from what is shown now.
  updated.corners = corner_list(made.corners);
  updated.rotation = made.rotation;
  // The stored row still names the old files at this point, so only the new ones are discarded.
  if (auto s = repo::set_scan(guard.conn(), updated); !s) {
    discard();
    return AppError::from(ErrorKind::Storage, s.error());
  }
  // A file left behind here is named by no row: the next start-up sweeps it.
  for (const std::string* path : {&before.scan_path, &before.scan_thumbnail_path}) {
    if (auto name = images::name_in_folder(*path)) (void)folder.remove_file(*name);
  }
  // The recognised text is still as stored here; callers pass the row through in_clear.
  return updated;
}

CertImage in_clear(CertImage image, std::span<const uint8_t> key) {
  std::vector<CertImage> one{std::move(image)};
  images::reveal_ocr_texts(one, key);
  return std::move(one.front());
}

// The clockwise turn (degrees) that stands the text of `picture` upright as it is shown, asked of
// the recogniser; nothing when it cannot tell (missing, failed, or not a picture it reads).
std::optional<int32_t> upright_turn(ocr::RecogniserChild& child,
                                    const std::filesystem::path& recogniser,
                                    std::span<const uint8_t> picture) {
  // Read first, so a picture whose frame cannot be read costs neither a temporary file nor a call
  // to the recogniser.
  auto frame = images::read_stored_frame(picture);
  if (!frame) return std::nullopt;
  // The recogniser takes a path, so the decrypted picture goes to a temporary file, kept in scope
  // across the call that reads it.
  auto file = util::write_temp_file(picture, "zennick_turn_", ".img");
  if (!file) return std::nullopt;
  auto answer = child.upright_turn(recogniser, file.value().path());
  if (!answer) return std::nullopt;
  const OcrResult read = ocr::parse_recogniser_output(answer.value());
  return ocr::shown_rotation(read.rotation, frame.value().orientation);
}

}  // namespace

CommandResult<CertImage> ensure_scan(db::Database& db, const std::filesystem::path& data_dir,
                                     const images::Scanner& scanner, const std::string& image_id,
                                     const std::optional<ScanChange>& change) {
  // Bad input is refused before the row, the key or the picture is touched.
  if (change && change->corners && !images::usable_corners(*change->corners)) {
    return AppError::image("四个角的位置无效");
  }
  if (change && change->rotation && !images::usable_rotation(*change->rotation)) {
    return AppError::image("旋转角度无效");
  }
  ZN_TRY_ASSIGN(const CertImage row, ErrorKind::Storage, find_row(db, image_id));
  ZN_TRY_ASSIGN(auto key, ErrorKind::Encryption, account::data_key(db));
  // Without a change an existing scan is enough. Any change, even one repeating the stored values,
  // makes a new scan.
  if (!change && !row.scan_path.empty()) return in_clear(row, key);

  // Always from the original picture, never from an earlier scan.
  ZN_TRY_ASSIGN(auto original, ErrorKind::Storage,
                images::open_picture_file(data_dir, row.file_path, key));
  images::ScanRequest request;
  // Each setting falls back to the row by itself: with a stored turn of 90, a change giving only
  // corners keeps 90, while a change giving a turn of 0 replaces it, because a set optional counts
  // whatever its value. With no corners from either side, the scanner is given none.
  request.corners = change && change->corners ? change->corners
                    : row.corners             ? four_corners(*row.corners)
                                              : std::nullopt;
  request.rotation = change && change->rotation ? *change->rotation : row.rotation;
  auto made = images::make_scan(scanner, original.bytes, request);
  if (!made) return AppError::image(made.error().text);
  // With nullptr the scan is stored even if the row has changed meanwhile, so the latest request
  // wins.
  ZN_TRY_ASSIGN(CertImage stored, ErrorKind::Storage,
                store_scan(db, data_dir, key, image_id, made.value(), nullptr));
  return in_clear(std::move(stored), key);
}

// A best-effort step: when no turn can be told, none is needed or the scan cannot be made, the row
// comes back unchanged instead of an error. Only failures of the database, key or files are
// reported.
CommandResult<CertImage> stand_upright(db::Database& db, const std::filesystem::path& data_dir,
                                       const images::Scanner& scanner, ocr::RecogniserChild& child,
                                       const std::filesystem::path& recogniser,
                                       const std::string& image_id) {
  ZN_TRY_ASSIGN(const CertImage row, ErrorKind::Storage, find_row(db, image_id));
  ZN_TRY_ASSIGN(auto key, ErrorKind::Encryption, account::data_key(db));
  // A picture already turned (by recognition or by the person) keeps its turn.
  if (row.rotation != 0) return in_clear(row, key);
  ZN_TRY_ASSIGN(auto original, ErrorKind::Storage,
                images::open_picture_file(data_dir, row.file_path, key));
  const std::optional<int32_t> turn = upright_turn(child, recogniser, original.bytes);
  if (!turn || *turn == 0 || !images::usable_rotation(*turn)) return in_clear(row, key);

  // Between the corners the scan was made with (none yet: those of the document found).
  images::ScanRequest request;
  request.corners = row.corners ? four_corners(*row.corners) : std::nullopt;
  request.rotation = *turn;
  auto made = images::make_scan(scanner, original.bytes, request);
  if (!made) return in_clear(row, key);
  // Passing the row read at the start protects a turn set while the recogniser was working: if it
  // read 0 then, a person has since chosen 180 and the recogniser says 90, same_scan fails and 180
  // stays.
  ZN_TRY_ASSIGN(CertImage stored, ErrorKind::Storage,
                store_scan(db, data_dir, key, image_id, made.value(), &row));
  return in_clear(std::move(stored), key);
}

CommandResult<CertImage> set_side(db::Database& db, const std::string& image_id,
                                  const std::string& side) {
  if (!images::usable_side(side)) return AppError::image("正反面标记无效: " + side);
  // Obtained before the update, so a failure to get the key leaves the side as it was.
  ZN_TRY_ASSIGN(auto key, ErrorKind::Encryption, account::data_key(db));
  auto guard = db.lock();
  if (auto s = repo::set_side(guard.conn(), image_id, side); !s) {
    if (s.error().not_found()) return AppError::not_found("图片不存在");
    return AppError::from(ErrorKind::Storage, s.error());
  }
  // Read under the same lock as the update, so the row returned carries the side just set.
  ZN_TRY_ASSIGN(auto found, ErrorKind::Storage, repo::find_image(guard.conn(), image_id));
  if (!found) return AppError::not_found("图片不存在");
  std::vector<CertImage> one{std::move(*found)};
  images::reveal_ocr_texts(one, key);
  return std::move(one.front());
}

CommandResult<Unit> remove(db::Database& db, const std::filesystem::path& data_dir,
                           const std::string& image_id) {
  CertImage row;
  {
    auto guard = db.lock();
    ZN_TRY_ASSIGN(auto found, ErrorKind::Storage, repo::find_image(guard.conn(), image_id));
    if (!found) return AppError::not_found("图片不存在");
    // Copied out before the delete, because the file names are known only from the row.
    row = std::move(*found);
    ZN_TRY(ErrorKind::Storage, repo::delete_image(guard.conn(), image_id));
  }
  // Files go after the row: a stop in between leaves unnamed files for the sweep, whereas the
  // other order could leave a row whose picture is gone.
  images::remove_files_of(data_dir, {row});
  return Unit{};
}

Result<size_t> remove_orphan_files(db::Database& db, const std::filesystem::path& data_dir) {
  return images::remove_files_not_in(data_dir, [&]() -> Result<std::set<std::string>> {
    auto guard = db.lock();
    auto rows = db::cert_image_repo::list_all_images(guard.conn());
    // The error must be passed on, not turned into an empty set, which would make every picture
    // file look like an orphan.
    if (!rows) return rows.error();
    return images::file_names_of(rows.value());
  });
}

}  // namespace services::pictures
