/*
 * Keeps certificate pictures as a database row plus sealed files. add_image does its slow work
 * first without the lock (header checks, decoding, sealing the text), then holds the database lock
 * while it checks the record, writes both files and inserts the row. open_image and delete_image
 * take the lock only for the row and touch files after letting it go. list_opened_images builds on
 * open_image and relies on its Encryption kind to tell a picture the key does not open from a
 * failure that ends the listing. remove_orphan_files clears what interrupted work left, so it must
 * run before other calls start.
 */
#include "images/cert_images.hpp"

#include <set>

#include "crypto/aes.hpp"
#include "db/cert_image_repo.hpp"
#include "db/cert_repo.hpp"
#include "db/row.hpp"
#include "images/image_folder.hpp"
#include "images/picture_checks.hpp"
#include "images/sealed_file.hpp"
#include "util/ids.hpp"

namespace images {
namespace {

namespace repo = db::cert_image_repo;

AppError storage(const Error& e) {
  return AppError::from(ErrorKind::Storage, e);
}

// The two refusals the page explains on their own keep their kinds; the rest are Image errors.
AppError refused(const PictureError& e) {
  switch (e.refusal) {
    case Refusal::TooLarge: return {ErrorKind::TooLarge, e.text};
    case Refusal::NotAnImage: return {ErrorKind::NotAnImage, e.text};
    // Named rather than caught by a default, so the compiler can warn when a new refusal is added
    // without a case.
    case Refusal::Damaged:
    case Refusal::Oversized: break;
  }
  return AppError::image(e.text);
}

// For an id X the row stores images/X.img and images/X.thumb, so both names can be rebuilt from
// the id alone, as discard in add_image does.
std::string picture_name(const std::string& id) {
  return id + ".img";
}
std::string thumbnail_name(const std::string& id) {
  return id + ".thumb";
}

// Expects the caller to hold the lock and image.id to be filled in. The id must be unused because
// the file names come from it: ImageFolder::write_file replaces an existing file, so a repeated id
// would put another picture's files at risk, and a later discard would delete them.
CommandResult<Unit> check_record(db::Connection& conn, const NewImage& image) {
  auto record = db::cert_repo::instance_row(conn, image.instance_id);
  if (!record) {
    if (record.error().not_found()) return AppError::not_found("证件不存在");
    return storage(record.error());
  }
  if (record.value().is_deleted && !image.allow_deleted_record) {
    return AppError::not_found("证件不存在");
  }
  auto existing = repo::find_image(conn, image.id);
  if (!existing) return storage(existing.error());
  if (existing.value()) return AppError::storage("图片已存在: " + image.id);
  return Unit{};
}

}  // namespace

CommandResult<CertImage> add_image(db::Database& db, const std::filesystem::path& data_dir,
                                   std::span<const uint8_t> key, const NewImage& image,
                                   const PictureDecoder& decoder) {
  // What the header alone refuses is refused here; the helper checks it all again itself.
  if (auto refusal = check_bytes(image.bytes)) return refused(*refusal);
  // Dereferenced without a test: this relies on check_bytes having refused bytes of no known
  // format.
  const Format format = *sniff_format(image.bytes);
  auto header = read_header(image.bytes, format);
  if (!header) return AppError::image("图片无法解码: " + header.error().text);
  // Only whether a plan exists matters here; the plan itself is not used.
  if (auto plan = plan_decode(format, header.value()); !plan) {
    return AppError::image(plan.error().text);
  }
  auto decoded = decode_picture(decoder, image.bytes);
  if (!decoded) return AppError::image(decoded.error().text);
  const Thumbnail& thumbnail = decoded.value().thumbnail;
  // A view, not a copy: it points into decoded or into the caller's bytes, so both must outlive
  // the write_sealed call below.
  const std::span<const uint8_t> kept =
      decoded.value().smaller_copy ? decoded.value().smaller_copy->bytes : image.bytes;

  CertImage row;
  row.id = image.id.empty() ? util::new_uuid() : image.id;
  row.instance_id = image.instance_id;
  row.file_path = relative_path(picture_name(row.id));
  row.thumbnail_path = relative_path(thumbnail_name(row.id));
  if (image.ocr_text) {
    // Sealed before the lock is taken and before a file exists, so a failure here has nothing to
    // undo.
    auto sealed = crypto::aes::encrypt(*image.ocr_text, key);
    if (!sealed) return AppError::from(ErrorKind::Encryption, sealed.error());
    row.ocr_text = std::move(sealed.value());
  }

  // Held from the checks to the insert, so the record and the id stay as checked.
  auto guard = db.lock();
  db::Connection& conn = guard.conn();
  // The copy carries the final id, which image lacks when one was made here. Its bytes member is a
  // span, so the picture data is not duplicated.
  NewImage checked = image;
  checked.id = row.id;
  if (auto c = check_record(conn, checked); !c) return c.error();
  if (image.sort_order) {
    row.sort_order = *image.sort_order;
  } else {
    // Read under the same lock as the insert, so another add cannot take the same place in
    // between.
    auto next = repo::next_sort_order(conn, row.instance_id);
    if (!next) return storage(next.error());
    row.sort_order = next.value();
  }

  auto folder = ImageFolder::open(data_dir, true);
  if (!folder) return storage(folder.error());
  // A failed removal here leaves files no row names: the next start-up sweeps them.
  auto discard = [&] {
    (void)folder.value().remove_file(picture_name(row.id));
    (void)folder.value().remove_file(thumbnail_name(row.id));
  };
  // Both files come before the row. discard may name a thumbnail not yet written, because
  // remove_file takes a missing file as success.
  if (auto w = write_sealed(folder.value(), picture_name(row.id), kept, key); !w) {
    discard();
    return w.error();
  }
  if (auto w = write_sealed(folder.value(), thumbnail_name(row.id), thumbnail.bytes, key); !w) {
    discard();
    return w.error();
  }
  if (auto s = repo::insert_image(conn, row); !s) {
    discard();
    return storage(s.error());
  }
  // Swapped only after the insert: any earlier, the clear text would have gone into the database.
  row.ocr_text = image.ocr_text;
  return row;
}

CommandResult<OpenedFile> open_image(db::Database& db, const std::filesystem::path& data_dir,
                                     std::span<const uint8_t> key, const std::string& image_id,
                                     Variant variant) {
  // Copied out of the row, which lives only in the locked block; the file is then read and opened
  // without the lock.
  std::string relative;
  {
    auto guard = db.lock();
    auto found = repo::find_image(guard.conn(), image_id);
    if (!found) return storage(found.error());
    if (!found.value()) return AppError::not_found("图片不存在");
    const CertImage& row = *found.value();
    // Rows without a thumbnail show the picture itself, rows without a scan the original.
    const bool thumb = variant == Variant::Thumbnail || variant == Variant::ScanThumbnail;
    const bool scan = variant == Variant::Scan || variant == Variant::ScanThumbnail;
    // Example: ScanThumbnail with no scan_thumbnail_path falls to the last branch and gives
    // thumbnail_path, or file_path if that is empty too; Scan with no scan_path gives file_path
    // directly, as thumb is false.
    if (scan && thumb && !row.scan_thumbnail_path.empty()) {
      relative = row.scan_thumbnail_path;
    } else if (scan && !thumb && !row.scan_path.empty()) {
      relative = row.scan_path;
    } else {
      relative = thumb && !row.thumbnail_path.empty() ? row.thumbnail_path : row.file_path;
    }
  }
  if (!name_in_folder(relative)) return AppError::storage("图片路径无效: " + relative);
  auto folder = ImageFolder::open(data_dir, false);
  if (!folder) return storage(folder.error());
  auto plain = read_sealed(folder.value(), relative, key, kMaxImageBytes);
  if (!plain) {
    // list_opened_images passes over Encryption and stops at other kinds, so a change to this
    // mapping changes the listing too.
    const ReadFailure& f = plain.error();
    return AppError{
        f.kind == ReadFailure::Kind::Sealed ? ErrorKind::Encryption : ErrorKind::Storage, f.text};
  }
  // Told from the opened bytes, since the file name ends in .img whatever the format.
  const auto format = sniff_format(plain.value());
  if (!format) return AppError::image("存储的图片已损坏");
  return OpenedFile{std::move(plain.value()), *format};
}

CommandResult<Unit> delete_image(db::Database& db, const std::filesystem::path& data_dir,
                                 const std::string& image_id) {
  CertImage row;
  {
    auto guard = db.lock();
    auto found = repo::find_image(guard.conn(), image_id);
    if (!found) return storage(found.error());
    if (!found.value()) return AppError::not_found("图片不存在");
    // Moved out before the row is deleted, as the paths are needed afterwards to find the files.
    row = std::move(*found.value());
    if (auto s = repo::delete_image(guard.conn(), image_id); !s) return storage(s.error());
  }
  remove_files_of(data_dir, {row});
  return Unit{};
}

CommandResult<std::vector<OpenedImage>> list_opened_images(db::Database& db,
                                                           const std::filesystem::path& data_dir,
                                                           std::span<const uint8_t> key) {
  std::vector<CertImage> rows;
  {
    auto guard = db.lock();
    auto listed = repo::list_all_images(guard.conn());
    if (!listed) return storage(listed.error());
    rows = std::move(listed.value());
  }
  reveal_ocr_texts(rows, key);
  std::vector<OpenedImage> out;
  out.reserve(rows.size());
  for (CertImage& row : rows) {
    // The listing lock is released by now; open_image takes it again for each row. A row deleted
    // since the listing gives NotFound, which ends the whole call.
    auto opened = open_image(db, data_dir, key, row.id, Variant::Original);
    std::optional<std::vector<uint8_t>> bytes;
    if (opened) {
      bytes = std::move(opened.value().bytes);
    } else if (opened.error().kind != ErrorKind::Encryption) {
      return std::move(opened).error();
    }
    out.push_back({std::move(row), std::move(bytes)});
  }
  return out;
}

void remove_files_of(const std::filesystem::path& data_dir, const std::vector<CertImage>& rows) {
  auto folder = ImageFolder::open(data_dir, false);
  if (!folder) return;
  for (const CertImage& row : rows) {
    for (const std::string* path :
         {&row.file_path, &row.thumbnail_path, &row.scan_path, &row.scan_thumbnail_path}) {
      // An empty path, such as that of a picture without a scan, yields no name and is skipped.
      if (auto name = name_in_folder(*path)) (void)folder.value().remove_file(*name);
    }
  }
}

Result<size_t> remove_orphan_files(db::Database& db, const std::filesystem::path& data_dir) {
  auto folder = ImageFolder::open(data_dir, false);
  if (!folder) {
    // A folder not created yet holds nothing to sweep, so it counts as zero, not as an error.
    if (folder.error().not_found()) return size_t{0};
    return folder.error();
  }
  std::set<std::string> named;
  {
    auto guard = db.lock();
    auto rows = repo::list_all_images(guard.conn());
    // Stopping here matters: with names missing from the set, files still in use would be taken
    // for orphans and removed.
    if (!rows) return rows.error();
    for (const CertImage& row : rows.value()) {
      for (const std::string* path :
           {&row.file_path, &row.thumbnail_path, &row.scan_path, &row.scan_thumbnail_path}) {
        if (auto name = name_in_folder(*path)) named.insert(*name);
      }
    }
  }
  // Listed after the lock is gone, so a picture added between the two reads would look unnamed.
  auto names = folder.value().names();
  if (!names) return names.error();
  size_t removed = 0;
  for (const std::string& name : names.value()) {
    if (named.count(name)) continue;
    // A name the folder's rules do not allow (not written by this program) is left alone.
    auto gone = folder.value().remove_file(name);
    if (gone) ++removed;
  }
  return removed;
}

// Works on rows as the database holds them. Do not pass text already in clear, like that add_image
// returns: it would be treated as sealed and replaced by null when it fails to open.
void reveal_ocr_texts(std::vector<CertImage>& images, std::span<const uint8_t> key) {
  for (CertImage& image : images) {
    if (!image.ocr_text) continue;
    auto plain = crypto::aes::decrypt(*image.ocr_text, key);
    image.ocr_text = plain ? std::optional<std::string>(std::move(plain.value())) : std::nullopt;
  }
}

}  // namespace images
