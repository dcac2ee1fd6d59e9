/*
 * Turns one stored résumé, as resumes::for_document loads it, into a document for preview, PDF and
 * HTML or into a JSON Resume text, and turns such a text back into a new résumé. The printed forms
 * share document_of, so they show the same content. The JSON export puts what the format has no
 * place for into a private object under "meta", which the import reads, so the keys on both sides
 * must stay in step. The import takes texts through small helpers that bound their length and
 * repair their UTF-8, then leaves storing to resumes::create_whole.
 */
#include "services/resume_documents.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <nlohmann/json.hpp>

#include "models/json_forms.hpp"
#include "util/base64.hpp"
#include "util/strict_json.hpp"
#include "util/utf8.hpp"

namespace services::resume_documents {
namespace {

using exporting::DocEntry;
using exporting::DocLink;
using exporting::DocSection;
using exporting::ResumeDocument;
using nlohmann::json;

// "2020-09" -> "2020.09".
std::string month_text(const std::string& m) {
  // Stored months are "YYYY-MM", seven bytes. A text of another length, the empty one included,
  // passes through unchanged, so dates_of can test the result for emptiness.
  if (m.size() != 7) return m;
  return m.substr(0, 4) + "." + m.substr(5, 2);
}

// A current entry ignores its stored end: start "2020-09" gives "2020.09 – 至今". When just one side
// is known it stands alone without the dash, and with neither the result is empty.
std::string dates_of(const ResumeEntry& e) {
  const std::string start = month_text(e.start);
  const std::string end = e.current ? "至今" : month_text(e.end);
  if (!start.empty() && !end.empty()) return start + " – " + end;
  return start.empty() ? end : start;
}

// Sections that go to the side column of the two-column template.
bool side_section(const std::string& block_type) {
  return block_type == "basic" || block_type == "skill" || block_type == "cert";
}

// Decides in document_of between a link and plain text. The lower-case prefix must match exactly,
// so an address written without a scheme is printed as text.
bool web_address(const std::string& url) {
  return url.starts_with("https://") || url.starts_with("http://") || url.starts_with("mailto:");
}

// A linked certificate as one printed line.
std::string cert_line(const resumes::ShownCert& cert) {
  // resumes::for_document has already narrowed the fields to the chosen ones, so an empty list
  // means there is nothing to print beyond the type. Only an identity document then gets the
  // verified mark.
  if (cert.fields.empty()) {
    return cert.identity ? cert.type_name + "（已核验）" : cert.type_name;
  }
  std::string line = cert.type_name + "（";
  // Fields 级别 = 六级 and 编号 = 123 of a type 英语 print as "英语（级别：六级，编号：123）".
  for (size_t i = 0; i < cert.fields.size(); ++i) {
    if (i > 0) line += "，";
    line += cert.fields[i].name + "：" + cert.fields[i].value;
  }
  return line + "）";
}

// At most `max` bytes of `text`, cut at a character boundary.
std::string clipped(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  // text[end] is in range because the text is longer than `max`. Stepping back over continuation
  // bytes keeps characters whole: "简历" is six bytes, so with a `max` of 4 the cut moves from byte
  // 4 to byte 3 and leaves "简".
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// A part of a file name: no folder separators, control characters or strftime conversions.
std::string name_part(const std::string& text) {
  std::string out;
  // Repaired to valid UTF-8 first, since `clipped` finds character boundaries by their bit
  // pattern.
  for (char c : util::to_valid_utf8(text)) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '/' || c == '\\' || c == 0x7f) {
      // Replaced by a space rather than dropped, so "A/B" becomes "A B" and not "AB".
      out += ' ';
    } else if (c == '%') {
      // Doubled so that a strftime pass over the name yields a single percent sign again.
      out += "%%";
    } else {
      out += c;
    }
  }
  // Surrounding spaces and dots would make names that are awkward to open.
  const size_t first = out.find_first_not_of(" .");
  // A text of nothing but spaces and dots counts as no part at all, which lets file_stem fall back
  // to the title.
  if (first == std::string::npos) return "";
  out = out.substr(first, out.find_last_not_of(" .") - first + 1);
  // The limit counts bytes, not characters: of a long Chinese text with three bytes per character,
  // 26 characters (78 bytes) remain.
  return clipped(out, 80);
}

// Name "A" with role "B" gives "A_B_简历"; a blank one takes its underscore with it. The title is
// used only when both are blank, and if that is blank too the stem is still "简历", so it is never
// empty.
std::string file_stem(const Resume& r) {
  std::vector<std::string> parts;
  // The list holds pointers because a braced list of strings would copy them.
  for (const std::string* p : {&r.header.name, &r.header.target_role}) {
    std::string part = name_part(*p);
    if (!part.empty()) parts.push_back(std::move(part));
  }
  if (parts.empty()) {
    std::string title = name_part(r.title);
    if (!title.empty()) parts.push_back(std::move(title));
  }
  std::string stem;
  for (const std::string& p : parts) stem += p + "_";
  return stem + "简历";
}

}  // namespace

// A mapping in memory, without database or file access, so build_file can load the résumé once and
// use it for both the document and the file name. Contacts are plain text, links carry a target,
// and each list keeps the order in which it is filled here.
ResumeDocument document_of(const resumes::ForDocument& stored) {
  const Resume& r = stored.resume;
  ResumeDocument doc;
  doc.title = r.header.name.empty() ? r.title : r.header.name + " - 简历";
  doc.name = r.header.name;
  doc.target_role = r.header.target_role;
  for (const std::string* c : {&r.header.phone, &r.header.city}) {
    if (!c->empty()) doc.contacts.push_back(*c);
  }
  if (!r.header.email.empty()) doc.links.push_back({r.header.email, "mailto:" + r.header.email});
  for (const ResumeLink& l : r.header.links) {
    const std::string label = l.label.empty() ? l.url : l.label;
    // Only web and mail addresses become links; anything else is shown as text.
    if (web_address(l.url)) {
      doc.links.push_back({label, l.url});
    } else {
      // The address is printed after the label, because no link target is left to carry it.
      doc.contacts.push_back(l.label.empty() ? l.url : l.label + " " + l.url);
    }
  }
  doc.photo_png = stored.photo_png;
  doc.style = r.style;
  for (const ResumeBlock& b : r.blocks) {
    // A skipped section takes everything it would bring along: hiding the certificate section also
    // hides the linked certificates.
    if (!b.is_visible) continue;
    // The text is handed over whatever the kind, since a section of entries can hold text as well.
    DocSection s{.title = b.title,
                 .text = b.content_json,
                 .entries = {},
                 .items = {},
                 .side = side_section(b.block_type)};
    // Entries are passed on only while the section is in entry form; those held by a text section
    // do not print.
    if (b.kind == "entries") {
      for (const ResumeEntry& e : b.entries) {
        s.entries.push_back(DocEntry{dates_of(e), e.role, e.organisation, e.location, e.bullets});
      }
    }
    // Linked certificates belong to the résumé and not to a section, so they reach the page only
    // through a section of this type.
    if (b.block_type == "cert") {
      for (const resumes::ShownCert& c : stored.certs) s.items.push_back(cert_line(c));
    }
    doc.sections.push_back(std::move(s));
  }
  return doc;
}

CommandResult<ResumeDocument> document(db::Database& db, const std::filesystem::path& data_dir,
                                       const std::string& resume_id) {
  auto stored = resumes::for_document(db, data_dir, resume_id);
  if (!stored) return std::move(stored).error();
  return document_of(stored.value());
}

// The layout runs once, and the page images, the page count and the fit all come from that one
// result, so they agree with each other. A failure in layout or rendering becomes an export error
// with its cause appended.
CommandResult<ResumePreview> preview(db::Database& db, const std::filesystem::path& data_dir,
                                     const std::string& resume_id) {
  auto doc = document(db, data_dir, resume_id);
  if (!doc) return std::move(doc).error();
  auto layout = exporting::lay_out(doc.value());
  if (!layout) return AppError::export_("排版失败: " + layout.error().text);
  auto pngs = layout.value().page_pngs(96);
  if (!pngs) return AppError::export_("生成预览失败: " + pngs.error().text);
  ResumePreview out;
  out.fits = layout.value().fits();
  out.page_count = layout.value().page_count();
  for (const std::string& png : pngs.value()) {
    // The PNG bytes sit in a std::string; the cast lets the encoder view them as unsigned bytes
    // without a copy. Pages keep the order of the layout.
    out.pages.push_back("data:image/png;base64," +
                        util::base64::encode(std::span<const uint8_t>(
                            reinterpret_cast<const uint8_t*>(png.data()), png.size())));
  }
  return out;
}

CommandResult<BuiltFile> build_file(db::Database& db, const std::filesystem::path& data_dir,
                                    const std::string& resume_id, const std::string& format) {
  // Refused before the résumé is loaded, so a wrong format costs no database or photo read.
  if (format != "pdf" && format != "html") return AppError::export_("导出格式只能是 pdf 或 html");
  auto stored = resumes::for_document(db, data_dir, resume_id);
  if (!stored) return std::move(stored).error();
  // `document` is not used here because the file name needs the stored résumé as well.
  const ResumeDocument doc = document_of(stored.value());
  BuiltFile file{file_stem(stored.value().resume), {}};
  // HTML is made straight from the document and skips the layout, so a layout failure cannot stop
  // it.
  if (format == "html") {
    file.bytes = exporting::resume_document_html(doc);
    return file;
  }
  auto layout = exporting::lay_out(doc);
  if (!layout) return AppError::export_("排版失败: " + layout.error().text);
  auto pdf = layout.value().pdf();
  if (!pdf) return AppError::export_("生成PDF失败: " + pdf.error().text);
  file.bytes = std::move(pdf).value();
  return file;
}

// ---- JSON Resume ----
namespace {

// Written as the "$schema" member on export; import_json_resume does not look at it.
constexpr const char* kSchema =
    "https://raw.githubusercontent.com/jsonresume/resume-schema/v1.0.0/schema.json";

// Built-in sections by their JSON Resume place; the rest of their text travels in "meta".
json entry_dates(const ResumeEntry& e, json out) {
  // The dates join the members the caller has already set. An empty month leaves its key out
  // instead of writing an empty string.
  if (!e.start.empty()) out["startDate"] = e.start;
  // A current entry gets no endDate even if one is stored; with a start given, `dated` reads that
  // back as ongoing.
  if (!e.end.empty() && !e.current) out["endDate"] = e.end;
  return out;
}

// Converted explicitly, so an entry without bullets still gives an empty array and not null.
json bullets_json(const std::vector<std::string>& bullets) {
  return json(bullets);
}

// Empty lines are dropped and the last line needs no newline: "A\n\nB" gives "A" and "B", an empty
// text gives nothing. The lines are not trimmed.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string_view rest = text;
  while (true) {
    const size_t eol = rest.find('\n');
    std::string line(rest.substr(0, eol));
    if (!line.empty()) out.push_back(std::move(line));
    // Must come before the step below: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would never end.
    if (eol == std::string_view::npos) break;
    rest.remove_prefix(eol + 1);
  }
  return out;
}

// Writes all members, empty ones too, under the keys that stored_entry reads; a renamed key must
// change in both. The id stays out, since create_whole gives each entry a new one.
json entry_json(const ResumeEntry& e) {
  return json{{"start", e.start},     {"end", e.end},
              {"current", e.current}, {"organisation", e.organisation},
              {"role", e.role},       {"location", e.location},
              {"bullets", e.bullets}};
}

}  // namespace

// One pass sorts the sections by block type into the matching JSON Resume lists, and the file is
// assembled afterwards. The title, the style, custom sections and free text beside entries have no
// standard member and go into the private object under "meta".
CommandResult<BuiltFile> build_json_resume(db::Database& db, const std::filesystem::path& data_dir,
                                           const std::string& resume_id) {
  auto stored = resumes::for_document(db, data_dir, resume_id);
  if (!stored) return std::move(stored).error();
  const Resume& r = stored.value().resume;
  // ordered_json keeps the order of insertion, so the file opens with "$schema" and "basics"; the
  // plain json values below sort their keys by name.
  nlohmann::ordered_json out;
  out["$schema"] = kSchema;
  nlohmann::ordered_json basics;
  basics["name"] = r.header.name;
  basics["label"] = r.header.target_role;
  basics["email"] = r.header.email;
  basics["phone"] = r.header.phone;
  basics["location"] = {{"city", r.header.city}};
  // Set before the loop so that a résumé without links still exports an array.
  basics["profiles"] = json::array();
  for (const ResumeLink& l : r.header.links) {
    basics["profiles"].push_back({{"network", l.label}, {"url", l.url}});
  }
  json work = json::array(), education = json::array(), projects = json::array(),
       skills = json::array(), certificates = json::array(), sections = json::array();
  json texts = json::object();
  for (const ResumeBlock& b : r.blocks) {
    const std::string& type = b.block_type;
    if (type == "eval") {
      basics["summary"] = b.content_json;
    } else if (type == "skill" && b.kind == "text") {
      // One skill per line of text; the import joins the names with newlines again.
      for (const std::string& line : lines_of(b.content_json)) skills.push_back({{"name", line}});
    } else if (type == "skill") {
      for (const ResumeEntry& e : b.entries) {
        // An entry that has only an organisation still gets a name this way.
        skills.push_back(
            {{"name", e.role.empty() ? e.organisation : e.role}, {"keywords", e.bullets}});
      }
      if (!b.content_json.empty()) texts[type] = b.content_json;
    } else if (type == "cert") {
      for (const std::string& line : lines_of(b.content_json)) {
        certificates.push_back({{"name", line}});
      }
      for (const ResumeEntry& e : b.entries) {
        json c{{"name", e.role}};
        if (!e.organisation.empty()) c["issuer"] = e.organisation;
        // The format has a single date, so the end month wins and the start is used only without
        // one: 2020-09 to 2023-09 exports as "2023-09".
        if (!e.end.empty() || !e.start.empty()) c["date"] = e.end.empty() ? e.start : e.end;
        certificates.push_back(std::move(c));
      }
      // Linked certificates travel as they print: the type and the chosen fields, nothing else.
      for (const resumes::ShownCert& c : stored.value().certs) {
        // With neither issuer nor date, such an item comes back on import as a line of text, not
        // as a link to a stored certificate.
        certificates.push_back({{"name", cert_line(c)}});
      }
    } else if (type == "work" || type == "education" || type == "project") {
      for (const ResumeEntry& e : b.entries) {
        if (type == "work") {
          work.push_back(entry_dates(e, {{"name", e.organisation},
                                         {"position", e.role},
                                         {"location", e.location},
                                         {"highlights", bullets_json(e.bullets)}}));
        } else if (type == "education") {
          education.push_back(entry_dates(e, {{"institution", e.organisation},
                                              {"studyType", e.role},
                                              {"location", e.location},
                                              {"courses", bullets_json(e.bullets)}}));
        } else {
          // The format lists several roles, so the one role is wrapped in an array; an empty role
          // gives an empty array and not a blank string in one.
          projects.push_back(
              entry_dates(e, {{"name", e.organisation},
                              {"roles", e.role.empty() ? json::array() : json::array({e.role})},
                              {"location", e.location},
                              {"highlights", bullets_json(e.bullets)}}));
        }
      }
      // The text beside the entries; the import looks it up by the same block type.
      if (!b.content_json.empty()) texts[type] = b.content_json;
    } else if (type == "basic") {
      if (!b.content_json.empty()) texts[type] = b.content_json;
    } else {
      // Every other block type, custom sections among them, travels with its title, kind, text and
      // entries together. The import makes a custom section of it.
      json entries = json::array();
      for (const ResumeEntry& e : b.entries) entries.push_back(entry_json(e));
      sections.push_back(
          {{"title", b.title}, {"kind", b.kind}, {"text", b.content_json}, {"entries", entries}});
    }
  }
  out["basics"] = std::move(basics);
  out["work"] = std::move(work);
  out["education"] = std::move(education);
  out["projects"] = std::move(projects);
  out["skills"] = std::move(skills);
  out["certificates"] = std::move(certificates);
  // import_json_resume reads these four members back, so a change to a key or its shape must be
  // made in both places.
  out["meta"] = {{"zennick",
                  {{"title", r.title},
                   {"style", record_form::write(r.style)},
                   {"sectionTexts", texts},
                   {"sections", sections}}}};
  return BuiltFile{file_stem(r), out.dump(2)};
}

namespace {

// Bounds on what an import takes: items per list and bytes per string. What lies beyond them is
// cut off without an error.
constexpr size_t kMaxItems = 500;
constexpr size_t kMaxText = 64 * 1024;

// The string at `key`, valid UTF-8 and bounded; empty when absent or not a string.
std::string str(const json& j, const char* key) {
  // Callers may pass any JSON value without checking it: the city of a "location" that is a plain
  // string simply comes out empty.
  if (!j.is_object()) return "";
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return "";
  return clipped(util::to_valid_utf8(it->get<std::string>()), kMaxText);
}

// Returns a reference and not a copy: either into `j`, which must outlive its use, or to one
// shared empty array that lives as long as the program.
const json& arr(const json& j, const char* key) {
  static const json empty = json::array();
  if (!j.is_object()) return empty;
  auto it = j.find(key);
  return it != j.end() && it->is_array() ? *it : empty;
}

std::vector<std::string> strings(const json& list) {
  std::vector<std::string> out;
  for (const json& v : list) {
    // Counts what was kept, so items that are not strings are passed over without using up the
    // limit.
    if (out.size() >= kMaxItems) break;
    if (v.is_string()) out.push_back(clipped(util::to_valid_utf8(v.get<std::string>()), kMaxText));
  }
  return out;
}

// An ISO 8601 date ("2020-09-01", "2020-09", "2020") as a month; empty when it is none.
std::string month_of(const std::string& date) {
  // True when the `n` characters at `from` exist and are all digits. The length is checked first
  // to keep the iterators in range.
  auto digits = [&](size_t from, size_t n) {
    if (date.size() < from + n) return false;
    return std::all_of(date.begin() + static_cast<std::ptrdiff_t>(from),
                       date.begin() + static_cast<std::ptrdiff_t>(from + n),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(0, 4)) return "";
  // What follows the month is cut off: "2020-09-01" gives "2020-09", while "2020-13" gives an
  // empty string. A bare year, handled last, becomes its January: "2020" gives "2020-01".
  if (date.size() >= 7 && date[4] == '-' && digits(5, 2)) {
    const int m = (date[5] - '0') * 10 + (date[6] - '0');
    if (m >= 1 && m <= 12) return date.substr(0, 7);
    return "";
  }
  return date.size() == 4 ? date + "-01" : "";
}

// Callers fill in the texts first and pass the entry through here last. A startDate of "2020-09"
// without an endDate makes it current; without any dates it is not.
ResumeEntry dated(const json& j, ResumeEntry e) {
  e.start = month_of(str(j, "startDate"));
  e.end = month_of(str(j, "endDate"));
  // JSON Resume leaves the end out for what goes on.
  e.current = !e.start.empty() && e.end.empty();
  return e;
}

// Reads what entry_json wrote. Unlike `dated`, it takes `current` from its own member and does not
// derive it from a missing end.
ResumeEntry stored_entry(const json& j) {
  ResumeEntry e;
  e.start = month_of(str(j, "start"));
  e.end = month_of(str(j, "end"));
  e.current = j.is_object() && j.value("current", false) == true;
  e.organisation = str(j, "organisation");
  e.role = str(j, "role");
  e.location = str(j, "location");
  e.bullets = strings(arr(j, "bullets"));
  return e;
}

// The separator is left out while nothing has been collected, so leading empty items vanish but
// later ones leave a gap: "", "A", "", "B" with "、" gives "A、、B".
std::string joined(const std::vector<std::string>& items, const char* sep) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : sep) + s;
  return out;
}

// Ids and sort order are not set here; create_whole assigns them from the section's place in the
// list.
ResumeBlock block(const char* type, const char* title, const char* kind) {
  ResumeBlock b;
  b.block_type = type;
  b.title = title;
  b.kind = kind;
  return b;
}

template <class F>
void each(const json& list, F&& f) {
  // Counts every item, object or not, so at most kMaxItems are looked at; those that are not
  // objects are skipped.
  size_t n = 0;
  for (const json& item : list) {
    if (++n > kMaxItems) break;
    if (item.is_object()) f(item);
  }
}

}  // namespace

// Builds the résumé in memory and stores it only in the last statement, so a refused text leaves
// the database untouched. Once size, syntax and top level are accepted, a missing member reads as
// empty and does not stop the import.
CommandResult<Resume> import_json_resume(db::Database& db, std::string_view text) {
  // Checked before parsing, so an oversized text costs no parse.
  if (text.size() > kMaxJsonResumeBytes) {
    return AppError::storage("简历文件过大（最多 2 MB）");
  }
  auto parsed = util::parse_json_bounded(text, util::JsonLimits{16, 200'000});
  if (!parsed) return AppError::storage("不是有效的 JSON Resume 文件: " + parsed.error().text);
  const json& j = parsed.value();
  if (!j.is_object()) return AppError::storage("不是有效的 JSON Resume 文件: 顶层不是对象");
  // Takes the place of absent objects below and must live as long as the references bound to it.
  // `contains` comes before each [] because looking up a missing key in a const object is
  // undefined.
  const json empty = json::object();
  const json& basics = j.contains("basics") && j["basics"].is_object() ? j["basics"] : empty;
  const json& meta_all = j.contains("meta") && j["meta"].is_object() ? j["meta"] : empty;
  const json& meta =
      meta_all.contains("zennick") && meta_all["zennick"].is_object() ? meta_all["zennick"] : empty;
  const json& texts = meta.contains("sectionTexts") && meta["sectionTexts"].is_object()
                          ? meta["sectionTexts"]
                          : empty;

  Resume r;
  r.header.name = str(basics, "name");
  r.header.target_role = str(basics, "label");
  r.header.email = str(basics, "email");
  r.header.phone = str(basics, "phone");
  if (basics.contains("location")) r.header.city = str(basics["location"], "city");
  // This address uses its own text as label and takes one of the 32 link places counted for the
  // profiles below.
  if (const std::string url = str(basics, "url"); !url.empty()) {
    r.header.links.push_back({url, url});
  }
  each(arr(basics, "profiles"), [&](const json& p) {
    const std::string url = str(p, "url");
    std::string label = str(p, "network");
    if (label.empty()) label = str(p, "username");
    // A profile without an address is dropped. One with neither network nor user name keeps an
    // empty label, for which document_of shows the address.
    if (!url.empty() && r.header.links.size() < 32) r.header.links.push_back({label, url});
  });
  r.title = str(meta, "title");
  // The title from the private object wins; without it one is made from the name, or a fixed one
  // is used when the name is empty too.
  if (r.title.empty()) r.title = r.header.name.empty() ? "导入的简历" : r.header.name + "的简历";
  if (meta.contains("style")) {
    // A style that cannot be read is passed over and the default one stays.
    if (auto style = resume_style_from_json(meta["style"])) r.style = std::move(style).value();
  }

  // All seven built-in sections are made even when the text has nothing for them, because
  // add_section can later add only custom ones.
  ResumeBlock basic = block("basic", "基本信息", "text");
  basic.content_json = str(texts, "basic");
  ResumeBlock education = block("education", "教育背景", "entries");
  education.content_json = str(texts, "education");
  each(arr(j, "education"), [&](const json& e) {
    ResumeEntry entry;
    entry.organisation = str(e, "institution");
    entry.role = str(e, "studyType");
    // Study type and area share the role: "本科" and "数学" become "本科 数学".
    if (const std::string area = str(e, "area"); !area.empty()) {
      entry.role = entry.role.empty() ? area : entry.role + " " + area;
    }
    entry.location = str(e, "location");
    entry.bullets = strings(arr(e, "courses"));
    education.entries.push_back(dated(e, std::move(entry)));
  });
  ResumeBlock work = block("work", "工作经历", "entries");
  work.content_json = str(texts, "work");
  // Work and volunteer items differ here only in the key that names the organisation, so the key
  // is a parameter.
  auto add_work = [](ResumeBlock& to, const json& e, const char* org_key) {
    ResumeEntry entry;
    entry.organisation = str(e, org_key);
    entry.role = str(e, "position");
    entry.location = str(e, "location");
    entry.bullets = strings(arr(e, "highlights"));
    if (const std::string summary = str(e, "summary"); !summary.empty()) {
      // An entry has no member for a summary, so it becomes the first bullet, ahead of the
      // highlights.
      entry.bullets.insert(entry.bullets.begin(), summary);
    }
    to.entries.push_back(dated(e, std::move(entry)));
  };
  each(arr(j, "work"), [&](const json& e) { add_work(work, e, "name"); });
  ResumeBlock project = block("project", "项目经验", "entries");
  project.content_json = str(texts, "project");
  each(arr(j, "projects"), [&](const json& e) {
    ResumeEntry entry;
    entry.organisation = str(e, "name");
    // The export writes at most one role, but a text may list several; "A" and "B" become "A、B".
    entry.role = joined(strings(arr(e, "roles")), "、");
    entry.location = str(e, "location");
    entry.bullets = strings(arr(e, "highlights"));
    if (const std::string d = str(e, "description"); !d.empty()) {
      entry.bullets.insert(entry.bullets.begin(), d);
    }
    project.entries.push_back(dated(e, std::move(entry)));
  });
  ResumeBlock skill = block("skill", "技能特长", "text");
  std::vector<std::string> skill_lines;
  // Each skill becomes one line: name "Go", level "熟练" and keywords "A" and "B" give "Go（熟练）：A、B".
  // Keywords alone give "A、B" without the colon.
  each(arr(j, "skills"), [&](const json& s) {
    std::string line = str(s, "name");
    if (const std::string level = str(s, "level"); !level.empty()) line += "（" + level + "）";
    const auto keywords = strings(arr(s, "keywords"));
    if (!keywords.empty()) line += (line.empty() ? "" : "：") + joined(keywords, "、");
    if (!line.empty()) skill_lines.push_back(std::move(line));
  });
  skill.content_json = joined(skill_lines, "\n");
  ResumeBlock cert = block("cert", "证书资质", "text");
  std::vector<std::string> cert_lines;
  std::vector<ResumeEntry> cert_entries;
  each(arr(j, "certificates"), [&](const json& c) {
    const std::string issuer = str(c, "issuer");
    const std::string date = month_of(str(c, "date"));
    // A certificate with a name alone becomes a line of text; an issuer or a readable date makes
    // it an entry.
    if (issuer.empty() && date.empty()) {
      if (const std::string name = str(c, "name"); !name.empty()) cert_lines.push_back(name);
      return;
    }
    ResumeEntry e;
    e.role = str(c, "name");
    e.organisation = issuer;
    // The single date goes into the end month, the one the export prefers.
    e.end = date;
    cert_entries.push_back(std::move(e));
  });
  cert.content_json = joined(cert_lines, "\n");
  // One entry is enough to put the whole section into entry form. The plain names stay in its
  // text, so neither group is lost.
  if (!cert_entries.empty()) {
    cert.kind = "entries";
    cert.entries = std::move(cert_entries);
  }
  ResumeBlock eval = block("eval", "自我评价", "text");
  eval.content_json = str(basics, "summary");
  // create_whole turns the list position into the sort order; this is the order a newly created
  // résumé has as well.
  r.blocks = {basic, education, work, project, skill, cert, eval};

  // Sections of JSON Resume with no place of their own become sections the person can edit.
  {
    ResumeBlock awards = block("custom", "获奖情况", "entries");
    each(arr(j, "awards"), [&](const json& a) {
      ResumeEntry e;
      e.role = str(a, "title");
      e.organisation = str(a, "awarder");
      e.end = month_of(str(a, "date"));
      if (const std::string s = str(a, "summary"); !s.empty()) e.bullets.push_back(s);
      awards.entries.push_back(std::move(e));
    });
    ResumeBlock volunteer = block("custom", "志愿经历", "entries");
    each(arr(j, "volunteer"), [&](const json& e) { add_work(volunteer, e, "organization"); });
    std::vector<std::string> languages, interests, publications;
    each(arr(j, "languages"), [&](const json& l) {
      std::string line = str(l, "language");
      if (const std::string f = str(l, "fluency"); !f.empty()) line += "（" + f + "）";
      if (!line.empty()) languages.push_back(line);
    });
    each(arr(j, "interests"), [&](const json& i) {
      std::string line = str(i, "name");
      const auto keywords = strings(arr(i, "keywords"));
      if (!keywords.empty()) line += (line.empty() ? "" : "：") + joined(keywords, "、");
      if (!line.empty()) interests.push_back(line);
    });
    each(arr(j, "publications"), [&](const json& p) {
      std::string line = str(p, "name");
      if (const std::string pub = str(p, "publisher"); !pub.empty()) line += "，" + pub;
      // Shown as written and not cut to a month, since the line is free text.
      if (const std::string d = str(p, "releaseDate"); !d.empty()) line += "，" + d;
      if (!line.empty()) publications.push_back(line);
    });
    // Only filled lists become sections, so a text without them adds no empty custom sections.
    if (!awards.entries.empty()) r.blocks.push_back(awards);
    if (!volunteer.entries.empty()) r.blocks.push_back(volunteer);
    // The pairs hold pointers, which spares copying the three lists into the braced list.
    for (auto [title, lines] :
         {std::pair{"语言能力", &languages}, {"兴趣爱好", &interests}, {"出版物", &publications}}) {
      if (lines->empty()) continue;
      ResumeBlock b = block("custom", title, "text");
      b.content_json = joined(*lines, "\n");
      r.blocks.push_back(std::move(b));
    }
  }
  each(arr(meta, "sections"), [&](const json& s) {
    std::string title = str(s, "title");
    // add_section refuses an empty title as well; a section without one is dropped with its
    // content.
    if (title.empty()) return;
    // `block` takes C strings, so the title is set afterwards. A kind other than "entries" becomes
    // "text".
    ResumeBlock b = block("custom", "", str(s, "kind") == "entries" ? "entries" : "text");
    b.title = std::move(title);
    b.content_json = str(s, "text");
    each(arr(s, "entries"), [&](const json& e) { b.entries.push_back(stored_entry(e)); });
    r.blocks.push_back(std::move(b));
  });
  // Trims the header and entries, gives out new ids and stores the résumé with its sections in one
  // transaction.
  return resumes::create_whole(db, std::move(r));
}

}  // namespace services::resume_documents
