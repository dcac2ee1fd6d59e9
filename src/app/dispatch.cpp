/*
 * Holds the application's command table and answers calls against it. A call goes from its name to
 * a table entry, whose parameters are drawn from the context and the JSON arguments, and comes
 * back as a Reply; exceptions become failed replies and an unknown name becomes std::nullopt. The
 * description and the name list are built from the same table, so a new entry reaches them without
 * further edits. The list in waits_for_helper is kept by hand, and the window's own commands
 * appear only in the description.
 */
#include "app/dispatch.hpp"

#include <algorithm>

#include "commands/auth_cmds.hpp"
#include "commands/backup_cmds.hpp"
#include "commands/cert_cmds.hpp"
#include "commands/copy_cmds.hpp"
#include "commands/image_cmds.hpp"
#include "commands/lock_cmds.hpp"
#include "commands/ocr_cmds.hpp"
#include "commands/open_cmds.hpp"
#include "commands/pdf_cmds.hpp"
#include "commands/recovery_key_cmds.hpp"
#include "commands/resume_cmds.hpp"
#include "commands/settings_cmds.hpp"
#include "models/input_limits.hpp"
#include "services/resume_documents.hpp"

namespace app {
namespace {

namespace cc = commands::cert_cmds;
namespace oc = commands::ocr_cmds;
namespace ic = commands::image_cmds;
namespace cpc = commands::copy_cmds;
namespace rc = commands::resume_cmds;
namespace pc = commands::pdf_cmds;
namespace opc = commands::open_cmds;
namespace ac = commands::auth_cmds;
namespace sc = commands::settings_cmds;
namespace bc = commands::backup_cmds;
namespace lc = commands::lock_cmds;
namespace rkc = commands::recovery_key_cmds;

// Each entry's sources must stand in the order of the function's parameters, because std::apply
// passes them by position. The compiler catches a source of an unsuitable type, but not two
// swapped text() sources: in update_cert, exchanging text("name") and text("notes") would still
// compile and store each value in the other's place. The order also decides which key is reported
// when several are bad. The key strings are what callers send, so renaming one changes the
// interface even if the C++ parameter keeps its name.
const CommandTable& table() {
  // Built on the first call and kept until the program ends, which lets command_names hand out
  // views of the names. The cast on ocr_recognize spells out one signature, since command() cannot
  // deduce its function type from an overloaded name. The entries for htmlContent and jsonBytes
  // pass a byte limit of their own instead of relying on the kind's default.
  static const CommandTable commands = {
      command("list_cert_types", &cc::list_cert_types, database()),
      command("create_cert_type", &cc::create_cert_type, database(), text("name"),
              field_defs("fields")),
      command("update_cert_type", &cc::update_cert_type, database(), text("id"), text("name"),
              field_defs("fields")),
      command("delete_cert_type", &cc::delete_cert_type, database(),
              platform(&PlatformPaths::data_dir), text("id")),
      command("list_certs", &cc::list_certs, database(), optional_text("typeId"),
              optional_text("keyword")),
      command("create_cert", &cc::create_cert, database(), text("typeId"), text("name"),
              text("notes"), values("values")),
      command("update_cert", &cc::update_cert, database(), text("id"), text("name"), text("notes"),
              values("values")),
      command("delete_cert", &cc::delete_cert, database(), text("id")),
      command("ocr_recognize",
              static_cast<CommandResult<OcrResult> (*)(
                  ocr::RecogniserChild&, const std::filesystem::path&,
                  const std::optional<std::string>&, const std::optional<std::vector<uint8_t>>&)>(
                  &oc::ocr_recognize),
              session(&Context::recogniser), platform(&PlatformPaths::recogniser),
              optional_text("imagePath"), optional_bytes("imageBytes")),
      command("ocr_match_fields", &oc::ocr_match_fields, database(), text("ocrText"),
              text("typeId"), line_spans("uncertain")),
      command("add_cert_image", &ic::add_cert_image, database(), platform(&PlatformPaths::data_dir),
              platform(&PlatformPaths::pictures), text("instanceId"), bytes("imageBytes"),
              optional_text("ocrText"), optional_i32("rotation")),
      command("get_cert_image", &ic::get_cert_image, database(), platform(&PlatformPaths::data_dir),
              text("imageId"), boolean("thumbnail"), optional_text("variant")),
      command("scan_cert_image", &ic::scan_cert_image, database(),
              platform(&PlatformPaths::data_dir), platform(&PlatformPaths::scans), text("imageId")),
      command("set_cert_image_corners", &ic::set_cert_image_corners, database(),
              platform(&PlatformPaths::data_dir), platform(&PlatformPaths::scans), text("imageId"),
              corners("corners"), i32("rotation")),
      command("upright_cert_image", &ic::upright_cert_image, database(),
              platform(&PlatformPaths::data_dir), platform(&PlatformPaths::scans),
              session(&Context::recogniser), platform(&PlatformPaths::recogniser), text("imageId")),
      command("set_cert_image_side", &ic::set_cert_image_side, database(), text("imageId"),
              text("side")),
      command("export_cert_copy", &cpc::export_cert_copy, database(),
              platform(&PlatformPaths::data_dir), platform(&PlatformPaths::scans),
              platform(&PlatformPaths::desktop_dir), session(&Context::exported),
              text("instanceId"), optional_texts("imageIds"), text("purpose"), text("format"),
              redactions("redactions"), copy_size("size")),
      command("list_copy_purposes", &cpc::list_copy_purposes, database()),
      command("delete_cert_image", &ic::delete_cert_image, database(),
              platform(&PlatformPaths::data_dir), text("imageId")),
      command("list_resumes", &rc::list_resumes, database()),
      command("create_resume", &rc::create_resume, database(), text("title"), text("templateId")),
      command("update_resume_block", &rc::update_resume_block, database(), text("blockId"),
              text("content")),
      command("link_cert_to_resume", &rc::link_cert_to_resume, database(), text("resumeId"),
              text("certId")),
      command("unlink_cert_from_resume", &rc::unlink_cert_from_resume, database(), text("resumeId"),
              text("certId")),
      command("sync_cert_to_resume", &rc::sync_cert_to_resume, database(), text("resumeId"),
              text("certId")),
      command("update_resume", &rc::update_resume, database(), text("resumeId"), text("title")),
      command("set_resume_block_visible", &rc::set_resume_block_visible, database(),
              text("blockId"), boolean("visible")),
      command("delete_resume", &rc::delete_resume, database(), text("resumeId")),
      command("set_resume_header", &rc::set_resume_header, database(), text("resumeId"),
              resume_header("header")),
      command("suggest_resume_header", &rc::suggest_resume_header, database(), text("resumeId")),
      command("set_resume_photo", &rc::set_resume_photo, database(),
              platform(&PlatformPaths::data_dir), platform(&PlatformPaths::pictures),
              text("resumeId"), bytes("imageBytes"), image_crop("crop")),
      command("get_resume_photo", &rc::get_resume_photo, database(),
              platform(&PlatformPaths::data_dir), text("resumeId")),
      command("remove_resume_photo", &rc::remove_resume_photo, database(),
              platform(&PlatformPaths::data_dir), text("resumeId")),
      command("set_resume_style", &rc::set_resume_style, database(), text("resumeId"),
              resume_style("style")),
      command("add_resume_section", &rc::add_resume_section, database(), text("resumeId"),
              text("title"), text("kind")),
      command("rename_resume_section", &rc::rename_resume_section, database(), text("blockId"),
              text("title")),
      command("move_resume_section", &rc::move_resume_section, database(), text("blockId"),
              i32("toIndex")),
      command("delete_resume_section", &rc::delete_resume_section, database(), text("blockId")),
      command("convert_resume_section_to_entries", &rc::convert_resume_section_to_entries,
              database(), text("blockId")),
      command("add_resume_entry", &rc::add_resume_entry, database(), text("blockId"),
              resume_entry("entry"), optional_i32("index")),
      command("update_resume_entry", &rc::update_resume_entry, database(), text("entryId"),
              resume_entry("entry")),
      command("move_resume_entry", &rc::move_resume_entry, database(), text("entryId"),
              i32("toIndex")),
      command("delete_resume_entry", &rc::delete_resume_entry, database(), text("entryId")),
      command("list_resume_cert_fields", &rc::list_resume_cert_fields, database(), text("resumeId"),
              text("certId")),
      command("set_resume_cert_fields", &rc::set_resume_cert_fields, database(), text("resumeId"),
              text("certId"), optional_texts("fieldIds")),
      command("export_resume_pdf", &pc::export_resume_pdf, database(),
              platform(&PlatformPaths::desktop_dir), session(&Context::exported), text("resumeId"),
              text("htmlContent", input_limits::kDocumentBytes)),
      command("export_resume_as_pdf", &pc::export_resume_as_pdf, database(),
              platform(&PlatformPaths::desktop_dir), session(&Context::exported), text("resumeId")),
      command("preview_resume", &pc::preview_resume, database(), platform(&PlatformPaths::data_dir),
              text("resumeId")),
      command("export_resume_document", &pc::export_resume_document, database(),
              platform(&PlatformPaths::data_dir), platform(&PlatformPaths::desktop_dir),
              session(&Context::exported), text("resumeId"), text("format")),
      command("export_resume_json", &pc::export_resume_json, database(),
              platform(&PlatformPaths::data_dir), platform(&PlatformPaths::desktop_dir),
              session(&Context::exported), text("resumeId")),
      command("import_resume_json", &pc::import_resume_json, database(),
              bytes("jsonBytes", services::resume_documents::kMaxJsonResumeBytes)),
      command("open_exported_file", &opc::open_exported_file, session(&Context::exported),
              session(&Context::opener), text("path")),
      command("reveal_exported_file", &opc::reveal_exported_file, session(&Context::exported),
              session(&Context::opener), text("path")),
      command("get_local_user", &ac::get_local_user, database()),
      command("request_code", &ac::request_code, platform(&PlatformPaths::account_base_url),
              text("phone")),
      command("login", &ac::login, database(), platform(&PlatformPaths::account_base_url),
              text("phone"), text("code")),
      command("logout", &ac::logout, database()),
      command("get_settings", &sc::get_settings, database()),
      command("save_settings", &sc::save_settings, database(), settings("settings")),
      command("get_zoom", &sc::get_zoom, database()),
      command("save_zoom", &sc::save_zoom, database(), i32("percent")),
      command("export_backup", &bc::export_backup, database(), platform(&PlatformPaths::data_dir),
              platform(&PlatformPaths::desktop_dir), platform(&PlatformPaths::backup_kdf),
              secret("password")),
      command("inspect_backup", &bc::inspect_backup, database(), text("path"), secret("password")),
      command("import_backup", &bc::import_backup, database(), platform(&PlatformPaths::data_dir),
              text("path"), secret("password"), text("mode")),
      command("get_app_lock", &lc::get_app_lock, database(), session(&Context::keyring)),
      command("enable_app_lock", &lc::enable_app_lock, database(),
              platform(&PlatformPaths::lock_kdf), secret("password")),
      command("unlock", &lc::unlock, database(), session(&Context::keyring), secret("password")),
      command("unlock_with_recovery_key", &lc::unlock_with_recovery_key, database(),
              session(&Context::keyring), platform(&PlatformPaths::lock_kdf), secret("recoveryKey"),
              secret("newPassword")),
      command("unlock_with_keyring", &lc::unlock_with_keyring, database(),
              session(&Context::keyring)),
      command("lock", &lc::lock, database(), session(&Context::keyring)),
      command("change_app_lock_password", &lc::change_app_lock_password, database(),
              session(&Context::keyring), platform(&PlatformPaths::lock_kdf), secret("oldPassword"),
              secret("newPassword")),
      command("disable_app_lock", &lc::disable_app_lock, database(), session(&Context::keyring),
              secret("password")),
      command("set_auto_lock", &lc::set_auto_lock, database(), session(&Context::keyring),
              i32("minutes")),
      command("set_app_lock_keyring", &lc::set_app_lock_keyring, database(),
              session(&Context::keyring), boolean("enabled")),
      command("erase_local_data", &lc::erase_local_data, database(), session(&Context::keyring),
              platform(&PlatformPaths::data_dir), text("confirmation")),
      command("save_recovery_key", &rkc::save_recovery_key, platform(&PlatformPaths::desktop_dir),
              secret("recoveryKey")),
  };
  return commands;
}

}  // namespace

// Two kinds of failure stay apart here: std::nullopt means that no entry has this name, while a
// Reply with ok false means that the entry was found but the call was refused or failed. Callers
// need to test the optional before looking at ok. The table is a parameter, so the same lookup and
// exception handling serve a table other than the built-in one.
std::optional<Reply> dispatch(const CommandTable& table, Context& ctx, std::string_view command,
                              const nlohmann::json& args) {
  // A linear search by exact, case-sensitive name. If two entries shared a name, the first would
  // answer and the second could never run.
  auto it =
      std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == command; });
  // Comes before the arguments are looked at, so an unknown name with malformed arguments is still
  // reported as an unknown name.
  if (it == table.end()) return std::nullopt;
  try {
    // Constructed inside the try, so an exception thrown while the reader is set up is answered
    // like one thrown by the command.
    ArgReader reader(command, args);
    // The reader can have failed before any key is read; returning here keeps the entry from
    // running at all. The Reply's kind stays empty, which marks a call refused before its command
    // ran. Bad keys found later are caught by a second check inside run, after all sources have
    // been taken and before the function is called, and that reply has an empty kind too.
    if (reader.failed()) return Reply{false, ojson(reader.error())};
    return it->run(ctx, reader);
  } catch (const std::exception& e) {
    // The kind is written out as text, since the AppError is used only for its message. Nothing at
    // this point undoes what the command did before it threw; a command that must be all or
    // nothing has to see to that itself.
    return Reply{false, ojson(AppError::internal(e.what()).message()), "internal"};
  } catch (...) {
    // Catches thrown values that do not derive from std::exception, which have no what() to quote,
    // hence the fixed wording. Without this handler they would leave dispatch and reach the
    // caller.
    return Reply{false, ojson(AppError::internal("unknown exception").message()), "internal"};
  }
}

// Runs the call against the built-in table; the first use also builds it, outside the try in the
// other overload.
std::optional<Reply> dispatch(Context& ctx, std::string_view command, const nlohmann::json& args) {
  return dispatch(table(), ctx, command, args);
}

// This list is separate from the table and has to be kept in step by hand: a command missing here
// gives false, just as an unknown name does. It cannot simply be derived from the entries'
// sources. Seven of the names take the recogniser, pictures or scans from the context, but
// preview_resume and export_resume_document are listed although their entries name only folders,
// the database and the session's exports.
bool waits_for_helper(std::string_view command) {
  return command == "add_cert_image" || command == "ocr_recognize" ||
         command == "scan_cert_image" || command == "set_cert_image_corners" ||
         command == "upright_cert_image" || command == "export_cert_copy" ||
         command == "set_resume_photo" || command == "preview_resume" ||
         command == "export_resume_document";
}

// The wording for a name that dispatch answers with std::nullopt; "foo" gives "command foo not
// found". The view is copied into a string first because operator+ does not join a literal and a
// string_view.
std::string not_found_text(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

// One records object is passed through every description, so a record type used by several
// commands is described in one shared place and the commands refer to it. Describing runs no
// command and needs no Context: the argument kinds and result types are enough.
ojson describe_commands() {
  // Starts as an empty object, because a default-made JSON value is null and would be written as
  // null if no record were ever added.
  record_form::Records records = ojson::object();
  ojson commands = ojson::array();
  // Keeps table order, and each call may add to records as well as returning its own entry, so
  // records is not complete until the last description has been made.
  for (const Command& c : table()) commands.push_back(c.describe(records));
  // Answered by the window itself (src/shell/gtk/bridge.cpp); declared here so that the page's
  // command layer covers them too.
  auto arg = [](const char* name, ojson kind) {
    // Produces the same three members that describe_source writes for a table argument, so readers
    // of the description can treat both lists alike. It marks the argument as required and has no
    // form for an optional one.
    return ojson{{"name", name}, {"kind", std::move(kind)}, {"required", true}};
  };
  // Kept in a list of its own because these names have no table entry: dispatch would answer them
  // with std::nullopt, and command_names leaves them out. Their shapes are written by hand and
  // must be changed together with the window's code, as no function type ties them to it.
  ojson window = ojson::array();
  window.push_back(ojson{{"name", "choose_backup_file"},
                         {"args", ojson::array()},
                         {"result", record_form::shape<std::optional<std::string>>(records)}});
  // The result is described as an optional list of int32_t, so the page is told to expect numbers
  // or nothing.
  window.push_back(
      ojson{{"name", "read_clipboard_image"},
            {"args", ojson::array()},
            {"result", record_form::shape<std::optional<std::vector<int32_t>>>(records)}});
  // The kind is given as the plain name "text", the same name that KindName gives SecretText, and
  // Unit stands for a result that carries no value.
  window.push_back(ojson{{"name", "copy_sensitive_text"},
                         {"args", ojson::array({arg("text", "text")})},
                         {"result", record_form::shape<Unit>(records)}});
  // The lists are moved out only now, after the window commands have had their chance to add
  // records. Moving records any earlier would lose the shapes added afterwards.
  return ojson{{"commands", std::move(commands)},
               {"windowCommands", std::move(window)},
               {"records", std::move(records)}};
}

// Names come in table order. The views point at the names held by the static table, so both they
// and the returned reference stay valid for the rest of the program.
const std::vector<std::string_view>& command_names() {
  // The lambda is called on the spot, so the list is filled once, on first use, and is const from
  // then on; later calls return the same vector.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> n;
    for (const Command& c : table()) n.push_back(c.name);
    return n;
  }();
  return names;
}

}  // namespace app
