#pragma once
// The 复印件 of a certificate: its chosen pictures' scans under a watermark with the purpose
// line and the date, as an A4 PDF. The copy holds no value of the certificate as text and no
// picture but the chosen ones; covered boxes are burnt into the scan's pixels (made again from
// the original), never drawn over pixels that would stay in the file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "images/scan_maker.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

namespace services::cert_copies {

inline constexpr size_t kMaxPurposeChars = 60;
inline constexpr size_t kMaxPictures = 12;
inline constexpr size_t kRecentPurposes = 6;

struct CopyRequest {
  std::string instance_id;
  std::vector<std::string> image_ids;  // empty: the front and back, or every picture
  std::string purpose;                 // empty: the default line
  std::string format;                  // "pdf" or "png" (one picture file each)
  std::vector<CopyRedaction> redactions;
  std::optional<CopySize> size;  // empty: cards at their true size, other types fitted
};

struct MadeCopy {
  // "<name>_<type>_复印件_" with any '%' doubled, ready for a date pattern to be added.
  std::string stem;
  std::string extension;  // ".pdf" or ".png"
  // Each file's name after the stem and the date ("" for the PDF; "_正面", "_反面", "_第N页"
  // or "_<position>" for each picture) and its bytes.
  std::vector<std::pair<std::string, std::string>> files;
};

// Errors: NotFound (no such live record, or a picture not of it), Export (nothing to copy, too
// many pictures, a format other than "pdf" or "png", a purpose too long, the PDF), Image (a scan
// could not be made), Encryption, Storage.
CommandResult<MadeCopy> make_copy(db::Database& db, const std::filesystem::path& data_dir,
                                  const images::Scanner& scanner, const CopyRequest& request,
                                  const std::string& date);

// The purposes of recent copies, newest first (the default line never among them).
CommandResult<std::vector<std::string>> recent_purposes(db::Database& db);
// Puts `purpose` first among the recent ones.
CommandResult<Unit> remember_purpose(db::Database& db, const std::string& purpose);

}  // namespace services::cert_copies
