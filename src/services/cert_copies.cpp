/*
 * Builds watermarked copies of a record's pictures, as one PDF or as one PNG per picture, and
 * keeps the short list of recently used purposes. make_copy validates the request, obtains the
 * key, reads the record under the database lock, narrows its pictures to the chosen ones, then
 * turns each into output bytes. Nothing is written to disk here: the caller gets a name stem, an
 * extension and the bytes. Any failure returns an error for the whole request, so a partial copy
 * is never handed out. The purposes live in one settings value, separate from making a copy.
 */
#include "services/cert_copies.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "crypto/aes.hpp"
#include "db/cert_field_value_repo.hpp"
#include "db/cert_image_repo.hpp"
#include "db/cert_instance_repo.hpp"
#include "db/cert_type_repo.hpp"
#include "db/settings_repo.hpp"
#include "export/cert_copy.hpp"
#include "images/picture_header.hpp"
#include "services/account.hpp"
#include "services/pictures.hpp"
#include "util/utf8.hpp"

namespace services::cert_copies {
namespace {

namespace pictures = services::pictures;

// Settings key whose value is a JSON array of strings, newest purpose first.
constexpr const char* kPurposesKey = "copy_purposes";

// What names the file: the holder's name (the value of a field named 姓名 when the record has
// one, else the record's own name) and the type's name.
struct Subject {
  // Plain text by the time subject_of returns; goes into the file name through name_part.
  std::string holder;
  std::string type_name;
  // Every picture the repository lists for the record; chosen() narrows them.
  std::vector<CertImage> images;
};

// Reads all that make_copy needs from the record in one go. The lock is held until return, so
// name, type and pictures belong to the same state. It takes the key as an argument because the
// caller obtains it before this lock is taken.
CommandResult<Subject> subject_of(db::Database& db, std::span<const uint8_t> key, bool everything,
                                  const std::string& instance_id) {
  auto guard = db.lock();
  db::Connection& conn = guard.conn();
  auto row = db::cert_instance_repo::instance_row(conn, instance_id);
  if (!row) {
    if (row.error().not_found()) return AppError::not_found("证件不存在");
    return AppError::from(ErrorKind::Storage, row.error());
  }
  // A deleted record keeps its row, so it has to be refused here; the answer is the same as for an
  // id that does not exist.
  if (row.value().is_deleted) return AppError::not_found("证件不存在");
  Subject s;
  ZN_TRY_ASSIGN(s.type_name, ErrorKind::Storage,
                db::cert_type_repo::type_name(conn, row.value().type_id));
  s.holder = row.value().name;
  ZN_TRY_ASSIGN(auto holder, ErrorKind::Storage,
                db::cert_field_value_repo::value_of_field_named(conn, instance_id, "姓名"));
  // An empty 姓名 leaves the record's own name in place. While the app lock is on, the value is
  // sealed even if its flag says otherwise, so both are tested before the text is used as it
  // stands. When decryption fails the record's name stays, and cipher text never ends up in a file
  // name.
  if (holder && !holder->value_text.empty()) {
    if (!holder->is_encrypted && !everything) {
      s.holder = holder->value_text;
    } else if (auto plain = crypto::aes::decrypt(holder->value_text, key)) {
      s.holder = plain.value();
    }
  }
  ZN_TRY_ASSIGN(s.images, ErrorKind::Storage,
                db::cert_image_repo::list_images_for_instance(conn, instance_id));
  return s;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "证件" is 6 bytes and gives 2.
size_t code_points(const std::string& s) {
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// At most `n` code points of valid UTF-8.
std::string first_code_points(const std::string& s, size_t n) {
  size_t seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // The cut falls on the lead byte of character n+1, so no character is split. With n = 2, "证件照"
    // is cut at byte 6, where the third character starts.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == n) return s.substr(0, i);
  }
  return s;
}

// A name part safe in a file name and in a strftime pattern.
std::string name_part(const std::string& text) {
  std::string valid = util::to_valid_utf8(text);
  std::string out;
  for (char c : valid) {
    // '_' becomes a space because the stem uses it to separate its parts.
    if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' || c == '_') {
      out += ' ';
    } else {
      out += c;
    }
  }
  // Leading dots and spaces go, so "..a" becomes "a"; a name made only of them falls back to 证件,
  // which keeps the part from being empty.
  const size_t first = out.find_first_not_of(" .");
  if (first == std::string::npos) return "证件";
  out = out.substr(first);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // Shortened before '%' is doubled, so no single '%' is left at the end.
  std::string part;
  // The limit of 40 counts characters before doubling, so the result can be longer: "50%" comes
  // out as "50%%".
  for (char c : first_code_points(out, 40))
    part += c == '%' ? std::string("%%") : std::string(1, c);
  return part;
}

// The pictures to copy: those asked for (each of this record), or its front and back, or all.
CommandResult<std::vector<CertImage>> chosen(const Subject& s, const CopyRequest& request) {
  std::vector<CertImage> out;
  if (!request.image_ids.empty()) {
    // The request's order is kept and becomes the order of the pages or files. One unknown id
    // refuses the whole copy.
    for (const std::string& id : request.image_ids) {
      auto it = std::find_if(s.images.begin(), s.images.end(),
                             [&](const CertImage& i) { return i.id == id; });
      if (it == s.images.end()) return AppError::not_found("图片不存在: " + id);
      out.push_back(*it);
    }
  } else {
    // Fronts come before backs whatever the stored order, and several pictures marked with the
    // same side are all taken. A record with just a front yields that front; the fallback to every
    // picture applies when neither side is marked.
    for (const char* side : {"front", "back"}) {
      for (const CertImage& i : s.images) {
        if (i.side == side) out.push_back(i);
      }
    }
    if (out.empty()) out = s.images;
  }
  if (out.empty()) return AppError::export_("这个证件还没有照片");
  // Checked after the selection, so it also limits the fallback to every picture.
  if (out.size() > kMaxPictures) {
    return AppError::export_("一次最多导出 " + std::to_string(kMaxPictures) + " 张照片");
  }
  return out;
}

// How a picture's side names its file: 正面, 反面, 第N页; empty when not marked.
std::string side_name(const std::string& side) {
  if (side == "front") return "正面";
  if (side == "back") return "反面";
  // "page:3" gives 第3页; the five characters skipped are the prefix.
  if (side.rfind("page:", 0) == 0) return "第" + side.substr(5) + "页";
  return {};
}

// Matches by substring, so a longer type name such as 居民身份证 counts as a card too.
bool is_card(const std::string& type_name) {
  return type_name.find("身份证") != std::string::npos ||
         type_name.find("社保卡") != std::string::npos;
}

// The printed size of a scan of `width`×`height` pixels: the one asked for, else the type's own.
exporting::PrintedSize printed_size(const std::optional<CopySize>& size,
                                    const std::string& type_name, int width, int height) {
  const std::string preset = size ? size->preset : (is_card(type_name) ? "card" : "fit");
  if (preset == "card") return exporting::card_size(width, height);
  if (preset == "passport") {
    return exporting::fixed_size(width, height,
                                 {exporting::kPassportWidthMm, exporting::kPassportHeightMm});
  }
  if (preset == "a5") {
    return exporting::fixed_size(width, height, {exporting::kA5WidthMm, exporting::kA5HeightMm});
  }
  // `size` is dereferenced without a test because "custom" can only have come from it: the
  // defaults are "card" and "fit". If either measure is absent, the picture is fitted to the page
  // like "fit" or an unknown preset.
  if (preset == "custom" && size->width_mm && size->height_mm) {
    return exporting::fixed_size(width, height, {*size->width_mm, *size->height_mm});
  }
  return exporting::page_fitted_size(width, height);
}

}  // namespace

CommandResult<MadeCopy> make_copy(db::Database& db, const std::filesystem::path& data_dir,
                                  const images::Scanner& scanner, const CopyRequest& request,
                                  const std::string& date) {
  if (request.format != "pdf" && request.format != "png") {
    return AppError::export_("不支持的导出格式: " + request.format);
  }
  const std::string purpose =
      request.purpose.empty() ? std::string(exporting::kDefaultPurpose) : request.purpose;
  // Counted in characters, not bytes: 60 Chinese characters take 180 bytes and still pass.
  if (code_points(purpose) > kMaxPurposeChars) {
    return AppError::export_("用途说明最多 " + std::to_string(kMaxPurposeChars) + " 个字");
  }
  // Comes after the cheap checks because it costs a key derivation, and before subject_of takes
  // the database lock.
  ZN_TRY_ASSIGN(auto sealing, ErrorKind::Encryption, account::sealing(db));
  const util::SecretBytes& key = sealing.key;
  auto subject = subject_of(db, key, sealing.everything, request.instance_id);
  if (!subject) return std::move(subject).error();
  auto pictures = chosen(subject.value(), request);
  if (!pictures) return std::move(pictures).error();
  // Boxes are matched to pictures by id further down, so one naming a picture outside the copy
  // would otherwise vanish without a word.
  for (const CopyRedaction& r : request.redactions) {
    const auto& p = pictures.value();
    if (std::none_of(p.begin(), p.end(), [&](const CertImage& i) { return i.id == r.image_id; })) {
      return AppError::not_found("遮盖区域所在的图片不在导出之列: " + r.image_id);
    }
  }

  const bool as_png = request.format == "png";
  const std::string mark = exporting::watermark_text(purpose, date);
  MadeCopy copy;
  // For example 张三_护照_复印件_, to which the caller adds the date.
  copy.stem =
      name_part(subject.value().holder) + "_" + name_part(subject.value().type_name) + "_复印件_";
  copy.extension = as_png ? ".png" : ".pdf";
  std::vector<exporting::CopyPicture> drawn;
  for (size_t index = 0; index < pictures.value().size(); ++index) {
    const CertImage& picture = pictures.value()[index];
    images::ScanRequest covered;
    for (const CopyRedaction& r : request.redactions) {
      if (r.image_id == picture.id) covered.covers.push_back({r.x, r.y, r.width, r.height});
    }
    if (covered.covers.size() > images::kMaxCovers) return AppError::export_("遮盖区域过多");
    // Must come before the scan is opened below. The returned row also supplies the corners and
    // rotation for making the scan again.
    auto row = pictures::ensure_scan(db, data_dir, scanner, picture.id, std::nullopt);
    if (!row) return std::move(row).error();
    exporting::CopyPicture p;
    if (as_png) {
      // The watermark is laid over a scan made again from the original at the stored scan's
      // size, and the whole encoded as PNG, in the scan helper: the core decodes no picture.
      auto stored = pictures::open(db, data_dir, picture.id, pictures::Variant::Scan);
      if (!stored) return std::move(stored).error();
      // The stored scan is read here just for its dimensions, which the watermark layer has to
      // match.
      auto header = images::read_header(stored.value().bytes, stored.value().format);
      if (!header) return AppError::image("存储的扫描件已损坏");
      auto overlay =
          exporting::render_watermark_png(header.value().width, header.value().height, mark);
      if (!overlay) return AppError::export_("生成水印失败: " + overlay.error().text);
      auto original = pictures::open(db, data_dir, picture.id, pictures::Variant::Original);
      if (!original) return std::move(original).error();
      covered.corners = row.value().corners ? four_corners(*row.value().corners) : std::nullopt;
      covered.rotation = row.value().rotation;
      covered.overlay_png = std::move(overlay.value());
      covered.png = true;
      // The request already carries this picture's boxes from above, so covering and watermarking
      // happen in the same pass.
      auto made = images::make_scan(scanner, original.value().bytes, covered);
      if (!made) return AppError::image(made.error().text);
      const std::string side = side_name(picture.side);
      // A picture with no marked side is named by its position counted from 1: the third one gets
      // "_3".
      copy.files.push_back(
          {"_" + (side.empty() ? std::to_string(index + 1) : side),
           std::string(made.value().scan.bytes.begin(), made.value().scan.bytes.end())});
      continue;
    }
    if (covered.covers.empty()) {
      auto opened = pictures::open(db, data_dir, picture.id, pictures::Variant::Scan);
      if (!opened) return std::move(opened).error();
      auto header = images::read_header(opened.value().bytes, opened.value().format);
      // The bytes go into the PDF as JPEG without being encoded again, so any other format is
      // refused. The header is read before the bytes are moved out.
      if (!header || opened.value().format != images::Format::Jpeg) {
        return AppError::image("存储的扫描件已损坏");
      }
      p.jpeg = std::move(opened.value().bytes);
      p.width = header.value().width;
      p.height = header.value().height;
    } else {
      // The boxes are burnt into a scan made again from the original: the stored scan's
      // pixels under them never reach the file.
      auto original = pictures::open(db, data_dir, picture.id, pictures::Variant::Original);
      if (!original) return std::move(original).error();
      covered.corners = row.value().corners ? four_corners(*row.value().corners) : std::nullopt;
      covered.rotation = row.value().rotation;
      auto made = images::make_scan(scanner, original.value().bytes, covered);
      if (!made) return AppError::image(made.error().text);
      p.jpeg = std::move(made.value().scan.bytes);
      p.width = made.value().scan.width;
      p.height = made.value().scan.height;
    }
    // Uses the pixel size of the scan really placed in the PDF, whether stored or made again.
    const auto size = printed_size(request.size, subject.value().type_name, p.width, p.height);
    p.width_mm = size.width_mm;
    p.height_mm = size.height_mm;
    drawn.push_back(std::move(p));
  }
  if (as_png) return copy;
  auto pdf = exporting::render_copy_pdf(drawn, mark);
  if (!pdf) return AppError::export_("生成PDF失败: " + pdf.error().text);
  copy.files.push_back({"", std::move(pdf.value())});
  return copy;
}

// A missing value, broken JSON or anything but an array gives an empty list, not an error; the
// parser is told not to throw. Entries that are not strings are skipped.
CommandResult<std::vector<std::string>> recent_purposes(db::Database& db) {
  auto guard = db.lock();
  ZN_TRY_ASSIGN(const auto stored, ErrorKind::Storage,
                db::settings_repo::read_value(guard.conn(), kPurposesKey));
  std::vector<std::string> out;
  if (!stored) return out;
  const auto parsed = nlohmann::json::parse(*stored, nullptr, false);
  if (!parsed.is_array()) return out;
  for (const auto& item : parsed) {
    if (item.is_string() && out.size() < kRecentPurposes) out.push_back(item.get<std::string>());
  }
  return out;
}

CommandResult<Unit> remember_purpose(db::Database& db, const std::string& purpose) {
  if (purpose.empty() || purpose == exporting::kDefaultPurpose) return Unit{};
  // This call takes and releases the database lock itself, so the lock for writing is taken only
  // afterwards.
  auto recent = recent_purposes(db);
  if (!recent) return std::move(recent).error();
  std::vector<std::string> list{purpose};
  for (const std::string& p : recent.value()) {
    // Skipping the same text moves a repeated purpose to the front: B added to A, B, C gives B, A,
    // C. When six are stored, a new one pushes out the oldest.
    if (p != purpose && list.size() < kRecentPurposes) list.push_back(p);
  }
  auto guard = db.lock();
  ZN_TRY(ErrorKind::Storage,
         db::settings_repo::write_value(guard.conn(), kPurposesKey, nlohmann::json(list).dump()));
  return Unit{};
}

}  // namespace services::cert_copies
