#pragma once
// What a backup holds: the rows of every table except the signed-in user, certificate values
// in clear (the whole payload is encrypted) and image files as their bytes. Field names follow
// the table columns; the order of every list is the order the rows are restored in.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace backup {

struct FieldRow {
  std::string id;
  std::string field_name;
  std::string field_type;
  std::optional<std::string> options_json;
  int32_t sort_order = 0;
  bool is_encrypted = false;
  std::vector<std::string> aliases;  // absent from backups written before fields had them
  bool operator==(const FieldRow&) const = default;
};

struct TypeRow {
  std::string id;
  std::string name;
  std::string icon;
  bool is_preset = false;
  std::string user_id;
  std::string created_at;
  std::string updated_at;
  std::vector<FieldRow> fields;
  bool operator==(const TypeRow&) const = default;
};

struct ValueRow {
  std::string id;
  std::string field_id;
  // The value in clear when `is_encrypted` (it is encrypted again under the data key of the
  // database it is restored into). When `sealed`, the value could not be read under the data key
  // in force at export time and is kept in its stored form, as it was.
  std::string value_text;
  bool is_encrypted = false;
  bool sealed = false;
  bool operator==(const ValueRow&) const = default;
};

// A corner of the document in its picture, fractions of the picture's width and height.
struct PointRow {
  double x = 0;
  double y = 0;
  bool operator==(const PointRow&) const = default;
};

struct ImageRow {
  std::string id;
  int32_t sort_order = 0;
  std::optional<std::string> ocr_text;  // in clear; sealed again under the restoring key
  std::vector<uint8_t> image;           // the picture's bytes in clear
  std::vector<uint8_t> thumbnail;       // empty when there is none
  // The flat scan and its thumbnail in clear, both or neither (none: made again from the
  // picture on first view), the corners it was taken between (four, or none when they were
  // never found or set), its clockwise turn in degrees and the side of the document the picture
  // shows. Files from before scans lack them all: none, none, 0 and unmarked.
  std::vector<uint8_t> scan = {};
  std::vector<uint8_t> scan_thumbnail = {};
  std::vector<PointRow> corners = {};
  int32_t rotation = 0;
  std::string side = {};
  bool operator==(const ImageRow&) const = default;
};

struct CertRow {
  std::string id;
  std::string type_id;
  std::string name;
  std::string notes;
  bool is_deleted = false;
  std::string created_at;
  std::string updated_at;
  std::vector<ValueRow> values;
  std::vector<ImageRow> images;
  bool operator==(const CertRow&) const = default;
};

struct BlockRow {
  std::string id;
  std::string block_type;
  std::string title;
  std::string content_json;
  int32_t sort_order = 0;
  bool is_visible = true;
  // Absent in files from before sections had entries: a text section without entries.
  std::optional<std::string> kind;
  std::optional<std::string> entries_json;
  bool operator==(const BlockRow&) const = default;
};

struct LinkRow {
  std::string id;
  std::string cert_id;
  std::string display_name;
  // The chosen fields; none: the defaults of the certificate's kind.
  std::optional<std::string> field_ids_json;
  bool operator==(const LinkRow&) const = default;
};

struct ResumeRow {
  std::string id;
  std::string title;
  std::string template_id;
  std::string status;
  std::string created_at;
  std::string updated_at;
  std::vector<BlockRow> blocks;
  std::vector<LinkRow> links;
  // Absent in files from before résumés had them: an empty header, the default style. The
  // photo stays out of backups.
  std::optional<std::string> header_json;
  std::optional<std::string> style_json;
  bool operator==(const ResumeRow&) const = default;
};

struct SettingRow {
  std::string key;
  std::string value;
  bool operator==(const SettingRow&) const = default;
};

struct Contents {
  std::string created_at;  // local time of the export, "%Y-%m-%d %H:%M:%S"
  std::string app_version;
  std::vector<TypeRow> types;
  std::vector<CertRow> certs;
  std::vector<ResumeRow> resumes;
  std::vector<SettingRow> settings;
  // Pictures left out because they could not be opened at export time (sealed under another
  // account's key, damaged or missing): their rows would name files nobody can read.
  int64_t unreadable_images = 0;
  bool operator==(const Contents&) const = default;
};

// Settings rows that belong to one database and never travel: the data-key salt.
bool is_local_only_setting(const std::string& key);

}  // namespace backup
