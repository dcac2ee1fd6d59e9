#pragma once
// Records exchanged with the web interface. Their JSON forms live in models/json_forms.hpp.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CertFieldDef {
  std::string id;
  std::string field_name;
  std::string field_type;
  std::optional<std::string> options_json;
  int32_t sort_order = 0;
  bool is_encrypted = false;
  // Other names recognition matches the field by (a renamed field keeps its old name here).
  std::vector<std::string> aliases;
};

struct CertType {
  std::string id;
  std::string name;
  std::string icon;
  bool is_preset = false;
  std::vector<CertFieldDef> fields;
  std::string created_at;
  std::string updated_at;
};

struct CertFieldValue {
  std::string id;
  std::string field_id;
  std::string value_text;
  bool is_encrypted = false;
};

// A point of a picture as fractions of its width and height (0..1).
struct ImagePoint {
  double x = 0;
  double y = 0;
};
// A document's corners in its picture, clockwise from the document's top-left.
using ImageCorners = std::array<ImagePoint, 4>;
// The corners as a list (their JSON form), and back: none unless there are exactly four.
inline std::vector<ImagePoint> corner_list(const ImageCorners& c) {
  return {c.begin(), c.end()};
}
inline std::optional<ImageCorners> four_corners(const std::vector<ImagePoint>& list) {
  if (list.size() != 4) return std::nullopt;
  return ImageCorners{list[0], list[1], list[2], list[3]};
}

struct CertImage {
  std::string id;
  std::string instance_id;
  std::string file_path;
  std::string thumbnail_path;
  std::optional<std::string> ocr_text;
  int32_t sort_order = 0;
  // The flat scan (scan file and its thumbnail, empty until made), the corners it was taken
  // between and its clockwise quarter turns in degrees.
  std::string scan_path;
  std::string scan_thumbnail_path;
  bool has_scan = false;                           // scan_path is set
  std::optional<std::vector<ImagePoint>> corners;  // four, as ImageCorners
  int32_t rotation = 0;
  // "front", "back", "page:N" (N from 1), or empty when not marked.
  std::string side;
};

// A part of a scan covered with a solid box in an exported copy, in fractions of the scan.
struct CopyRedaction {
  std::string image_id;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The printed size of a copy's pictures: "card" (85.6 × 54.0 mm), "passport" (125 × 88 mm),
// "a5" (148 × 210 mm), "fit" (as large as the page allows) or "custom" (width_mm × height_mm).
// A fixed size turns with each picture (a standing picture gets the narrow side across).
struct CopySize {
  std::string preset;
  std::optional<double> width_mm;  // "custom" only
  std::optional<double> height_mm;
};
// A custom size fits A4's printable area (210 × 297 mm less 20 mm margins) one way or the other.
inline constexpr double kCopyMinSideMm = 10.0;
inline constexpr double kCopyMaxShortSideMm = 170.0;
inline constexpr double kCopyMaxLongSideMm = 257.0;

struct CertInstance {
  std::string id;
  std::string type_id;
  std::string type_name;
  std::string name;
  std::string notes;
  std::vector<CertFieldValue> field_values;
  std::vector<CertImage> images;
  bool is_deleted = false;
  std::string created_at;
  std::string updated_at;
};

// One item of a section written as entries: a school, a job, a project. Months are "YYYY-MM"
// or empty; `current` stands for an end of "至今".
struct ResumeEntry {
  std::string id;
  std::string start;
  std::string end;
  bool current = false;
  std::string organisation;
  std::string role;
  std::string location;
  std::vector<std::string> bullets;
};

struct ResumeBlock {
  std::string id;
  std::string resume_id;
  std::string block_type;  // a built-in section's type, or "custom" for one the person added
  std::string title;
  std::string content_json;  // the section's free text (plain text, despite the name)
  int32_t sort_order = 0;
  bool is_visible = true;
  std::string kind = "text";  // "text" or "entries"
  std::vector<ResumeEntry> entries;
};

struct ResumeLink {
  std::string label;
  std::string url;
};

// Who the résumé is from, as its head shows it.
struct ResumeHeader {
  std::string name;
  std::string target_role;
  std::string phone;
  std::string email;
  std::string city;
  std::vector<ResumeLink> links;
  bool has_photo = false;  // a cropped portrait is stored with the résumé
};

// How the résumé is drawn: template "clean" (one column), "sidebar" (two columns) or "classic"
// (serif), the accent colour "#rrggbb", the body size in points (9..13), and whether spacing is
// tightened to fit one page.
struct ResumeStyle {
  std::string template_id = "clean";
  std::string accent = "#2563eb";
  int32_t font_size = 10;
  bool one_page = false;
};

// Which fields of a linked certificate the résumé shows (field ids, in the type's order).
struct ResumeCertLink {
  std::string cert_id;
  std::vector<std::string> field_ids;
};

struct Resume {
  std::string id;
  std::string title;
  std::string template_id;  // the same as style.template_id
  std::string status;
  std::vector<ResumeBlock> blocks;
  std::vector<std::string> linked_certs;
  std::string created_at;
  std::string updated_at;
  ResumeHeader header;
  ResumeStyle style;
  std::vector<ResumeCertLink> cert_links;
};

// A field of a linked certificate the résumé may show, and whether it does.
struct ResumeCertField {
  std::string field_id;
  std::string name;
  bool chosen = false;
};

// The rendered pages of a résumé as pictures the page can show (PNG data URLs at 96 dpi), and
// whether "压缩到一页" managed to fit it on one page (always true when that is off).
struct ResumePreview {
  std::vector<std::string> pages;
  bool fits = true;
  int32_t page_count = 0;
};

// The part of a picture to keep, in pixels of the picture as shown (upright).
struct ImageCrop {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// A picture as the page shows it: a data URL.
struct ResumePhoto {
  std::string data_url;
};

// A certificate linked to a résumé, as an export shows it: its name, its type's name and the
// values stored in plain text, each under its field's name, in field order. Never a value that is
// or was meant to be encrypted.
struct LinkedCertSummary {
  struct Field {
    std::string name;
    std::string value;
    std::string field_id{};
  };
  std::string cert_id;
  std::string name;
  std::string type_name;
  std::vector<Field> fields;  // plain values only, in the type's field order
  std::string type_icon;
  bool type_is_preset = false;
};

struct UserInfo {
  std::string id;
  std::string phone;
  std::string nickname;
};

struct AppSettings {
  std::string theme;
  std::string language;
  bool master_password_set = false;
};

// A rectangle in pixels of a picture as it is shown (turned upright as its EXIF orientation
// says), origin at the top-left corner.
struct PixelBox {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// A run of characters of a text: `start` and `length` count Unicode code points (a Chinese
// character is one, as is a digit).
struct CharSpan {
  int32_t start = 0;
  int32_t length = 0;
};

// A run of characters of one line of recognised text (the line counted from 0).
struct LineSpan {
  int32_t line = 0;
  int32_t start = 0;
  int32_t length = 0;
};

struct OcrBlock {
  std::string text;
  double confidence = 0.0;
  // As the recogniser reports it: thousandths of the stored image's size, origin lower-left.
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  // The same box in pixels of the picture as shown; absent when its size is not known.
  std::optional<PixelBox> box;
  // The characters the recogniser was unsure of, in order; absent when it did not say.
  std::optional<std::vector<CharSpan>> uncertain;
};

// Why a photo does not read reliably, as the recogniser judged it.
struct OcrQuality {
  bool ok = true;
  std::string reason;  // "blurred", "too_dark", "too_small" or "no_document"
};

struct OcrResult {
  std::string text;
  double confidence = 0.0;
  std::vector<OcrBlock> blocks;
  // The size of the picture as shown, which `OcrBlock::box` refers to; 0 when not known.
  int32_t image_width = 0;
  int32_t image_height = 0;
  std::optional<OcrQuality> quality;  // present when the photo does not read reliably
  // Clockwise degrees (0, 90, 180 or 270) the picture as shown must turn for its text to stand
  // upright: a document photographed sideways or upside down.
  int32_t rotation = 0;
};

struct FieldMatch {
  std::string field_id;
  std::string field_name;
  std::string matched_text;
  double confidence = 0.0;
  // The line of the recognised text the value was read from, counted from 0 (the recognition
  // result's block of the same index).
  int32_t line = 0;
  // The characters of `matched_text` the recogniser was unsure of; absent when not known.
  std::optional<std::vector<CharSpan>> uncertain;
};

struct FieldMatchResult {
  std::vector<FieldMatch> matches;
  std::vector<std::string> unmatched_text;
};
