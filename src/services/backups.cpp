/*
 * Writes password-protected backup files, describes one before it is imported, and restores one.
 * Export takes a snapshot of the database and pictures, encodes it, seals it and writes a new
 * file; inspect and restore_from go the other way through load, which reads, opens, decodes and
 * checks the pictures. The data key comes from the account service, which takes the database lock
 * itself, so it is asked before the guard is taken. Slow work on the backup's password runs
 * without that lock.
 */
#include "services/backups.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "backup/container.hpp"
#include "backup/payload.hpp"
#include "backup/picture_checks.hpp"
#include "backup/snapshot.hpp"
#include "export/export_file.hpp"
#include "models/input_limits.hpp"
#include "services/account.hpp"

namespace services::backups {
namespace {

using backup::format::Failure;
using backup::format::OpenError;

std::span<const uint8_t> bytes_of(const util::SecretText& s) {
  return {reinterpret_cast<const uint8_t*>(s.view().data()), s.view().size()};
}

// Counts characters, not bytes: continuation bytes (10xxxxxx) add 0 and others 1, so "密码" is 2 and
// not 6.
size_t utf8_chars(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The payload buffer holds values in clear: wipe it too.
void wipe(std::vector<uint8_t>& v) {
  sodium_memzero(v.data(), v.size());
  v.clear();
}

AppError open_error(const OpenError& e) {
  return AppError::backup(e.text);
}

// Reads up to `n` bytes at the file's current position into `into` (fewer only at the file's
// end); errno's text on failure.
Result<size_t, std::string> read_some(int fd, uint8_t* into, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(fd, into + done, n - done);
    // A signal that interrupts the read is no failure; the same piece is asked for again. A short
    // read is not the end of the file either, hence the loop until 0 comes back.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::string(std::strerror(errno));
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

OpenError unreadable(const std::string& detail) {
  return {Failure::Unreadable, backup::format::failure_text(Failure::Unreadable, detail)};
}

// Owns the descriptor, so each early return in read_backup_file closes it; a failed open (-1) is
// left alone.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The whole file, refusing what is not a regular file (a FIFO would block, a directory has no
// bytes). The header is read and checked first (magic, version, checksum, key derivation
// settings, length against the file's size): what is not a backup, or asks more than this
// program takes on, is refused before the rest is read or any room made for it.
Result<std::vector<uint8_t>, OpenError> read_backup_file(const std::string& path,
                                                         const backup::container::Limits& limits) {
  // With O_NONBLOCK, opening a FIFO returns at once, so the check on the file type below gets its
  // turn.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return unreadable(std::strerror(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return unreadable("不是普通文件");
  const auto size = static_cast<uint64_t>(st.st_size);

  std::array<uint8_t, backup::format::kHeaderLength> head{};
  auto got = read_some(file.fd, head.data(), head.size());
  if (!got) return unreadable(got.error());
  // A file shorter than the header goes on to parse_header: with a size of 10, 10 bytes are
  // expected. Getting 10 from a file of 5000 means that it shrank after fstat.
  if (got.value() < head.size() && got.value() != size) return unreadable("读取时文件被改动");
  auto header = backup::format::parse_header(std::span(head.data(), got.value()), size, limits.kdf);
  if (!header) return std::move(header).error();
  // Compressed data is never much larger than what it unpacks to (zstd adds under 1/128).
  const uint64_t max_size = backup::format::kHeaderLength + limits.max_payload +
                            limits.max_payload / 64 + (uint64_t{1} << 20);
  // If max_payload were 640 MiB, the bound would be 640 + 10 + 1 MiB plus the header, so
  // compression overhead alone does not push a file over it.
  if (size > max_size) {
    return OpenError{Failure::TooLarge, backup::format::failure_text(Failure::TooLarge)};
  }

  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  std::copy(head.begin(), head.end(), bytes.begin());
  auto rest = read_some(file.fd, bytes.data() + head.size(), bytes.size() - head.size());
  if (!rest) return unreadable(rest.error());
  // The buffer has the size taken at the start, so a file that shrank since then comes up short
  // here.
  if (rest.value() != bytes.size() - head.size()) return unreadable("读取时文件被改动");
  return bytes;
}

std::string decode_error_text(const backup::payload::DecodeError& e) {
  using Kind = backup::payload::DecodeError::Kind;
  switch (e.kind) {
    // Leaves the switch for the general text at the end; the other kinds return a message of their
    // own.
    case Kind::Malformed: break;
    case Kind::BlobRange:
      return "备份文件中的图片数据位置无效（重叠、顺序颠倒或超出文件）：" + e.text;
    case Kind::TextTooLong:
      return "备份中有文字超过 " + std::to_string(input_limits::kTextBytes / input_limits::kMiB) +
             " MB 的上限：" + e.text;
    case Kind::TooMany: return "备份中的记录超出本程序能读取的数量：" + e.text;
  }
  return backup::format::failure_text(Failure::DamagedPayload, e.text);
}

// Opens and decodes a backup file with `password`; its pictures pass the checks of an added one.
Result<backup::Contents, AppError> load(const std::string& path, const util::SecretText& password) {
  const backup::container::Limits limits;
  auto file = read_backup_file(path, limits);
  if (!file) return open_error(file.error());
  auto payload = backup::container::open(file.value(), bytes_of(password), limits);
  wipe(file.value());
  if (!payload) return open_error(payload.error());
  auto contents = backup::payload::decode(payload.value());
  // Wiped before the result is checked, so the clear payload goes on failure too. The decoded
  // contents are used after this, so they must not point into the payload.
  wipe(payload.value());
  if (!contents) return AppError::backup(decode_error_text(contents.error()));
  if (auto pictures = backup::picture_checks::check_all(contents.value()); !pictures) {
    return AppError::backup("备份中的图片不能导入：" + pictures.error().text);
  }
  return std::move(contents).value();
}

}  // namespace

// Collects the contents under the database lock but encodes, seals and writes them after letting
// go of it. While the vault is locked, the request for the sealing fails and no file is written.
CommandResult<std::string> export_to(db::Database& db, const std::filesystem::path& data_dir,
                                     const std::filesystem::path& desktop_dir,
                                     const backup::kdf::Params& kdf,
                                     const util::SecretText& password) {
  if (utf8_chars(password.view()) < kMinPasswordChars) {
    return AppError::backup("备份密码至少需要 " + std::to_string(kMinPasswordChars) + " 个字符");
  }
  // Starts as an error just so that it can be declared outside the guarded block and outlive the
  // guard.
  Result<backup::Contents> contents = Error{};
  {
    ZN_TRY_ASSIGN(auto sealing, ErrorKind::Encryption, account::sealing(db));
    auto guard = db.lock();
    contents = backup::snapshot::read(guard.conn(), data_dir, sealing.key, sealing.everything);
  }
  if (!contents) return AppError::from(ErrorKind::Storage, contents.error());
  auto payload = backup::payload::encode(contents.value());
  // Drops the decoded contents once they are encoded, so they do not stay in memory through the
  // slow sealing.
  contents = Error{};
  if (!payload) return AppError::backup(payload.error().text);
  auto file = backup::container::seal(payload.value(), bytes_of(password), kdf);
  wipe(payload.value());
  if (!file) return AppError::backup(file.error().text);
  return exporting::export_file::write_new(
      desktop_dir, "zennick-backup_%Y%m%d_%H%M%S", backup::format::kFileExtension,
      std::string_view(reinterpret_cast<const char*>(file.value().data()), file.value().size()));
}

// Changes nothing and asks for no data key, so it also works while the vault is locked. The file
// is opened before the database lock is taken, and both local counts run under one guard, so they
// describe the same state.
CommandResult<BackupSummary> inspect(db::Database& db, const std::string& path,
                                     const util::SecretText& password) {
  auto contents = load(path, password);
  if (!contents) return std::move(contents).error();
  const backup::Contents& c = contents.value();

  BackupSummary s;
  s.format_version = backup::format::kVersion;
  s.created_at = c.created_at;
  s.app_version = c.app_version;
  s.contents.types = static_cast<int64_t>(c.types.size());
  s.contents.certs = static_cast<int64_t>(c.certs.size());
  s.contents.resumes = static_cast<int64_t>(c.resumes.size());
  s.settings = static_cast<int64_t>(c.settings.size());
  s.unreadable_images = c.unreadable_images;
  std::unordered_set<std::string> ids;
  // The letter keeps the kinds apart when ids coincide: type "7" becomes "t7" and certificate "7"
  // becomes "c7". The letters must match the kind that count_local_only passes to the callback
  // below.
  for (const auto& t : c.types) ids.insert("t" + t.id);
  for (const auto& r : c.resumes) ids.insert("r" + r.id);
  for (const auto& cert : c.certs) {
    ids.insert("c" + cert.id);
    // Adds 1 for a deleted certificate; it is also part of contents.certs, and its pictures are
    // part of contents.images.
    s.deleted_certs += cert.is_deleted;
    s.contents.images += static_cast<int64_t>(cert.images.size());
    for (const auto& img : cert.images) ids.insert("i" + img.id);
    for (const auto& v : cert.values) s.unreadable_values += v.sealed;
  }

  auto guard = db.lock();
  auto local = backup::snapshot::count_local(guard.conn());
  if (!local) return AppError::from(ErrorKind::Storage, local.error());
  s.local = {local.value().types, local.value().certs, local.value().images, local.value().resumes};
  auto only = backup::snapshot::count_local_only(
      guard.conn(), [&](char kind, const std::string& id) { return ids.count(kind + id) != 0; });
  if (!only) return AppError::from(ErrorKind::Storage, only.error());
  s.local_only = {only.value().types, only.value().certs, only.value().images,
                  only.value().resumes};
  return s;
}

// Checks the mode first, so a wrong one is refused before the file is read and its key derived.
// The file is then fully decoded and checked before the database is touched.
CommandResult<ImportSummary> restore_from(db::Database& db, const std::filesystem::path& data_dir,
                                          const std::string& path, const util::SecretText& password,
                                          const std::string& mode) {
  backup::restore::Mode m;
  if (mode == "merge") {
    m = backup::restore::Mode::Merge;
  } else if (mode == "replace") {
    m = backup::restore::Mode::Replace;
  } else {
    return AppError::backup("导入方式只能是 merge 或 replace");
  }
  auto contents = load(path, password);
  if (!contents) return std::move(contents).error();
  // Into a locked vault nothing is restored ("locked"): the restore needs the key.
  ZN_TRY_ASSIGN(auto sealing, ErrorKind::Encryption, account::sealing(db));

  auto guard = db.lock();
  auto applied = backup::restore::apply(guard.conn(), data_dir, contents.value(), m, sealing.key,
                                        sealing.everything);
  if (!applied) {
    const auto& f = applied.error();
    // Keeps the kind of failure for the caller; trouble with picture files is reported as a backup
    // error, with a text saying what could not be written.
    switch (f.kind) {
      case backup::restore::Failure::Kind::Encryption: return AppError::encryption(f.text);
      case backup::restore::Failure::Kind::Files:
        return AppError::backup("无法写入图片文件: " + f.text);
      case backup::restore::Failure::Kind::Storage: return AppError::storage(f.text);
    }
  }
  return ImportSummary{applied.value()};
}

}  // namespace services::backups
