/*
 * Turns the program's record structs into ordered JSON and declares the readers that go the other
 * way. Each Describe specialisation is a compile-time table pairing a JSON key with a pointer to
 * member; to_json passes a described record to record_form::write, which walks the table in order
 * and recurses into nested records, lists and optionals. record_form::shape walks the same tables,
 * so editing a key or its position changes both the output and the described shape. A
 * specialisation has to be visible before its type is first written or shaped. The readers return
 * a Result, so a refused record arrives as an error value.
 */
#pragma once
// JSON forms of the shared records: each record described once (models/record_form.hpp), its
// keys in their fixed order on output; strict reading of the records that also arrive as command
// arguments.
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "models/record_form.hpp"
#include "models/records.hpp"
#include "util/result.hpp"

// The descriptions of the records, in JSON key order.
namespace record_form {

template <>
struct Describe<CertFieldDef> {
  using R = CertFieldDef;
  // The first argument is the name under which shape files the record. It has to be unique among
  // the descriptions, because shape skips a name it has already met and would then never list the
  // second record's members. The keys are free text, so nothing ties "fieldName" to field_name
  // except this line.
  static constexpr auto form =
      record<R>("CertFieldDef", member("id", &R::id), member("fieldName", &R::field_name),
                member("fieldType", &R::field_type), member("optionsJson", &R::options_json),
                member("sortOrder", &R::sort_order), member("isEncrypted", &R::is_encrypted),
                member("aliases", &R::aliases));
};

template <>
struct Describe<CertType> {
  using R = CertType;
  // Building this table does not need the description of whatever `fields` holds. That is looked
  // up when write or shape is instantiated for the record, so the order of the specialisations
  // among themselves does not matter.
  static constexpr auto form = record<R>(
      "CertType", member("id", &R::id), member("name", &R::name), member("icon", &R::icon),
      member("isPreset", &R::is_preset), member("fields", &R::fields),
      member("createdAt", &R::created_at), member("updatedAt", &R::updated_at));
};

// This record travels both ways, with cert_field_value_from_json as its reader. A key renamed here
// has to stay in step with what that reader accepts, or a written record can no longer be read
// back.
template <>
struct Describe<CertFieldValue> {
  using R = CertFieldValue;
  static constexpr auto form =
      record<R>("CertFieldValue", member("id", &R::id), member("fieldId", &R::field_id),
                member("valueText", &R::value_text), member("isEncrypted", &R::is_encrypted));
};

template <>
struct Describe<ImagePoint> {
  using R = ImagePoint;
  // With fractions as coordinates, the centre of a picture is written as {"x":0.5,"y":0.5}.
  static constexpr auto form = record<R>("ImagePoint", member("x", &R::x), member("y", &R::y));
};

// The table carries no range rules: write puts out whatever the record holds, and the bounds
// belong to copy_redaction_from_json. With x 0.25 and width 0.5 the box ends at 0.75, which is
// inside the scan.
template <>
struct Describe<CopyRedaction> {
  using R = CopyRedaction;
  static constexpr auto form =
      record<R>("CopyRedaction", member("imageId", &R::image_id), member("x", &R::x),
                member("y", &R::y), member("width", &R::width), member("height", &R::height));
};

template <>
struct Describe<CopySize> {
  using R = CopySize;
  // write puts out all three keys whatever the preset is, while the reader accepts the two sides
  // with "custom" only.
  static constexpr auto form =
      record<R>("CopySize", member("preset", &R::preset), member("widthMm", &R::width_mm),
                member("heightMm", &R::height_mm));
};

template <>
struct Describe<CertImage> {
  using R = CertImage;
  // write never drops a key: an empty optional member becomes null. A consumer can therefore count
  // on finding all ten keys in each image.
  static constexpr auto form =
      record<R>("CertImage", member("id", &R::id), member("instanceId", &R::instance_id),
                member("filePath", &R::file_path), member("thumbnailPath", &R::thumbnail_path),
                member("ocrText", &R::ocr_text), member("sortOrder", &R::sort_order),
                member("hasScan", &R::has_scan), member("corners", &R::corners),
                member("rotation", &R::rotation), member("side", &R::side));
};

template <>
struct Describe<CertInstance> {
  using R = CertInstance;
  // Members are copied out as they stand. typeName is not looked up from typeId here, and
  // isDeleted is only reported, so leaving out deleted instances is up to whoever builds the list.
  static constexpr auto form =
      record<R>("CertInstance", member("id", &R::id), member("typeId", &R::type_id),
                member("typeName", &R::type_name), member("name", &R::name),
                member("notes", &R::notes), member("fieldValues", &R::field_values),
                member("images", &R::images), member("isDeleted", &R::is_deleted),
                member("createdAt", &R::created_at), member("updatedAt", &R::updated_at));
};

template <>
struct Describe<ResumeEntry> {
  using R = ResumeEntry;
  // `id` is written each time, although resume_entry_from_json lets it be missing on the way in.
  static constexpr auto form = record<R>(
      "ResumeEntry", member("id", &R::id), member("start", &R::start), member("end", &R::end),
      member("current", &R::current), member("organisation", &R::organisation),
      member("role", &R::role), member("location", &R::location), member("bullets", &R::bullets));
};

template <>
struct Describe<ResumeBlock> {
  using R = ResumeBlock;
  // write does not parse text. A content_json held as a string goes out as one escaped JSON
  // string, which the receiver has to parse a second time, whereas `entries` comes out as real
  // nested JSON.
  static constexpr auto form =
      record<R>("ResumeBlock", member("id", &R::id), member("resumeId", &R::resume_id),
                member("blockType", &R::block_type), member("title", &R::title),
                member("contentJson", &R::content_json), member("sortOrder", &R::sort_order),
                member("isVisible", &R::is_visible), member("kind", &R::kind),
                member("entries", &R::entries));
};

template <>
struct Describe<ResumeLink> {
  using R = ResumeLink;
  static constexpr auto form =
      record<R>("ResumeLink", member("label", &R::label), member("url", &R::url));
};

template <>
struct Describe<ResumeHeader> {
  using R = ResumeHeader;
  // hasPhoto is part of the output even though a header sent in may omit it.
  static constexpr auto form =
      record<R>("ResumeHeader", member("name", &R::name), member("targetRole", &R::target_role),
                member("phone", &R::phone), member("email", &R::email), member("city", &R::city),
                member("links", &R::links), member("hasPhoto", &R::has_photo));
};

template <>
struct Describe<ResumeStyle> {
  using R = ResumeStyle;
  static constexpr auto form =
      record<R>("ResumeStyle", member("templateId", &R::template_id), member("accent", &R::accent),
                member("fontSize", &R::font_size), member("onePage", &R::one_page));
};

template <>
struct Describe<ResumeCertLink> {
  using R = ResumeCertLink;
  static constexpr auto form =
      record<R>("ResumeCertLink", member("certId", &R::cert_id), member("fieldIds", &R::field_ids));
};

template <>
struct Describe<Resume> {
  using R = Resume;
  // "linkedCerts" and "certLinks" are separate members with similar names, and swapping their
  // pointers would still compile, so check the pairs by eye. "templateId" also appears inside the
  // style's own table; each is copied from its own member, and nothing here keeps the two equal.
  static constexpr auto form =
      record<R>("Resume", member("id", &R::id), member("title", &R::title),
                member("templateId", &R::template_id), member("status", &R::status),
                member("blocks", &R::blocks), member("linkedCerts", &R::linked_certs),
                member("createdAt", &R::created_at), member("updatedAt", &R::updated_at),
                member("header", &R::header), member("style", &R::style),
                member("certLinks", &R::cert_links));
};

template <>
struct Describe<ResumeCertField> {
  using R = ResumeCertField;
  static constexpr auto form = record<R>("ResumeCertField", member("fieldId", &R::field_id),
                                         member("name", &R::name), member("chosen", &R::chosen));
};

template <>
struct Describe<ResumePreview> {
  using R = ResumePreview;
  // pageCount is its own stored member, not counted from `pages`, so the code filling the record
  // has to set both.
  static constexpr auto form =
      record<R>("ResumePreview", member("pages", &R::pages), member("fits", &R::fits),
                member("pageCount", &R::page_count));
};

template <>
struct Describe<ImageCrop> {
  using R = ImageCrop;
  // These are the same four keys as a redaction box without its imageId, but here they count
  // pixels of the source picture rather than fractions, so the two must not be mixed.
  static constexpr auto form = record<R>("ImageCrop", member("x", &R::x), member("y", &R::y),
                                         member("width", &R::width), member("height", &R::height));
};

template <>
struct Describe<ResumePhoto> {
  using R = ResumePhoto;
  // A single member still gives an object, {"dataUrl": …}, not a bare string.
  static constexpr auto form = record<R>("ResumePhoto", member("dataUrl", &R::data_url));
};

template <>
struct Describe<UserInfo> {
  using R = UserInfo;
  // Only listed members reach the JSON. A member added to the struct stays out of both the output
  // and the described shape until it gets a line in its table.
  static constexpr auto form =
      record<R>("UserInfo", member("id", &R::id), member("phone", &R::phone),
                member("nickname", &R::nickname));
};

template <>
struct Describe<AppSettings> {
  using R = AppSettings;
  static constexpr auto form =
      record<R>("AppSettings", member("theme", &R::theme), member("language", &R::language),
                member("masterPasswordSet", &R::master_password_set));
};

template <>
struct Describe<PixelBox> {
  using R = PixelBox;
  static constexpr auto form =
      record<R>("PixelBox", member("left", &R::left), member("top", &R::top),
                member("width", &R::width), member("height", &R::height));
};

template <>
struct Describe<CharSpan> {
  using R = CharSpan;
  // A start of 3 with a length of 4 covers positions 3 to 6; the end is not written and has to be
  // worked out.
  static constexpr auto form =
      record<R>("CharSpan", member("start", &R::start), member("length", &R::length));
};

template <>
struct Describe<LineSpan> {
  using R = LineSpan;
  static constexpr auto form = record<R>("LineSpan", member("line", &R::line),
                                         member("start", &R::start), member("length", &R::length));
};

template <>
struct Describe<OcrBlock> {
  using R = OcrBlock;
  // The block has its own x, y, width and height as well as a nested `box`, whose corner is keyed
  // left and top instead.
  static constexpr auto form = record<R>(
      "OcrBlock", member("text", &R::text), member("confidence", &R::confidence),
      member("x", &R::x), member("y", &R::y), member("width", &R::width),
      member("height", &R::height), member("box", &R::box), member("uncertain", &R::uncertain));
};

template <>
struct Describe<OcrQuality> {
  using R = OcrQuality;
  static constexpr auto form =
      record<R>("OcrQuality", member("ok", &R::ok), member("reason", &R::reason));
};

template <>
struct Describe<OcrResult> {
  using R = OcrResult;
  static constexpr auto form =
      record<R>("OcrResult", member("text", &R::text), member("confidence", &R::confidence),
                member("blocks", &R::blocks), member("imageWidth", &R::image_width),
                member("imageHeight", &R::image_height), member("quality", &R::quality),
                member("rotation", &R::rotation));
};

template <>
struct Describe<FieldMatch> {
  using R = FieldMatch;
  static constexpr auto form =
      record<R>("FieldMatch", member("fieldId", &R::field_id), member("fieldName", &R::field_name),
                member("matchedText", &R::matched_text), member("confidence", &R::confidence),
                member("line", &R::line), member("uncertain", &R::uncertain));
};

template <>
struct Describe<FieldMatchResult> {
  using R = FieldMatchResult;
  static constexpr auto form = record<R>("FieldMatchResult", member("matches", &R::matches),
                                         member("unmatchedText", &R::unmatched_text));
};

}  // namespace record_form

// The JSON form of a described record, a list or an optional of one, or a plain value.
template <class T>
requires record_form::Described<T> ojson to_json(const T& r) {
  // The Described constraint keeps this overload away from strings, numbers, lists and optionals,
  // which have their own below. It takes one argument and returns the JSON, unlike the
  // two-argument to_json hook that nlohmann looks up for its own conversions.
  return record_form::write(r);
}
inline ojson to_json(const std::string& s) {
  // The bytes are stored unchecked; with nlohmann's default settings, text that is not valid UTF-8
  // throws later, when the JSON is dumped.
  return ojson(s);
}
inline ojson to_json(int32_t n) {
  // This serves a bare number. Numeric members inside a record do not pass through here, since
  // write converts them itself.
  return ojson(n);
}
inline ojson to_json(const Unit&) {
  // Gives the same null that write produces for Unit and that shape calls "null".
  return ojson(nullptr);
}

template <class T>
ojson to_json(const std::vector<T>& items) {
  // Starting from array() matters for an empty list: a default-constructed ojson is null, so
  // without it the result would be null instead of [].
  ojson out = ojson::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}
template <class T>
ojson to_json(const std::optional<T>& item) {
  // An empty optional gives null while a present but empty list gives [], so the receiver can tell
  // the two apart.
  return item ? to_json(*item) : ojson(nullptr);
}

// Strict readers. The error text names the failing key, e.g. "missing field `sortOrder`" or
// "invalid type for `isEncrypted`: expected a boolean".
Result<CertFieldDef> cert_field_def_from_json(const nlohmann::json& j);
// The signature fits json_read::RecordReader, so a reader like this can be handed to
// json_read::record or json_read::records. The latter puts the zero-based position before the
// error text, so a failure in the second element reads "item 1: …".
Result<CertFieldValue> cert_field_value_from_json(const nlohmann::json& j);
Result<AppSettings> app_settings_from_json(const nlohmann::json& j);
// [{"x": …, "y": …} × 4], each a fraction of the picture (0..1).
Result<std::vector<ImagePoint>> image_corners_from_json(const nlohmann::json& j);
// {"imageId", "x", "y", "width", "height"}, fractions of the scan, the box inside it.
Result<CopyRedaction> copy_redaction_from_json(const nlohmann::json& j);
// {"preset", "widthMm", "heightMm"}: a known preset; the two sides (numbers of millimetres,
// each at least kCopyMinSideMm, together fitting the printable area) given with "custom" only.
Result<CopySize> copy_size_from_json(const nlohmann::json& j);
// A run of characters of a line: every member a non-negative integer, the length at least 1.
Result<LineSpan> line_span_from_json(const nlohmann::json& j);
// The résumé's parts as the page sends them. Texts are bounded; the header's `hasPhoto` and an
// entry's `id` may be left out (they are the core's to set). Months are "YYYY-MM" or empty.
Result<ResumeHeader> resume_header_from_json(const nlohmann::json& j);
Result<ResumeStyle> resume_style_from_json(const nlohmann::json& j);
Result<ResumeEntry> resume_entry_from_json(const nlohmann::json& j);
// {x, y, width, height} in pixels of the source picture.
Result<ImageCrop> image_crop_from_json(const nlohmann::json& j);
