#include "app/dispatch.hpp"

#include <algorithm>
#include <functional>

#include "app/args.hpp"
#include "commands/auth_cmds.hpp"
#include "commands/cert_cmds.hpp"
#include "commands/ocr_cmds.hpp"
#include "commands/pdf_cmds.hpp"
#include "commands/resume_cmds.hpp"
#include "commands/settings_cmds.hpp"

namespace app {
namespace {

using nlohmann::json;
namespace cc = commands::cert_cmds;
namespace oc = commands::ocr_cmds;
namespace rc = commands::resume_cmds;
namespace pc = commands::pdf_cmds;
namespace ac = commands::auth_cmds;
namespace sc = commands::settings_cmds;

template <class T>
Reply to_reply(const CommandResult<T>& r) {
  if (r) return Reply{true, to_json(r.value())};
  return Reply{false, ojson(r.error().message())};
}

Reply rejected(const ArgReader& a) { return Reply{false, ojson(a.error())}; }

// Reads the arguments with `read` (braced, so in table order), then runs `body` unless a key was bad.
template <class Read, class Body>
Reply call(ArgReader& a, Read read, Body body) {
  auto extracted = read(a);
  if (a.failed()) return rejected(a);
  return std::apply([&](auto&&... xs) { return to_reply(body(xs...)); }, std::move(extracted));
}

using Handler = std::function<Reply(Context&, ArgReader&)>;

struct Entry {
  std::string_view name;
  Handler handler;
};

db::Database& dbase(Context& c) { return *c.database; }

const std::vector<Entry>& table() {
  static const std::vector<Entry> entries = {
      {"list_cert_types",
       [](Context& c, ArgReader&) { return to_reply(cc::list_cert_types(dbase(c))); }},
      {"create_cert_type",
       [](Context& c, ArgReader& a) {
         return call(
             a, [](ArgReader& r) { return std::tuple{r.text("name"), r.field_defs("fields")}; },
             [&](auto& name, auto& fields) { return cc::create_cert_type(dbase(c), name, fields); });
       }},
      {"update_cert_type",
       [](Context& c, ArgReader& a) {
         return call(
             a,
             [](ArgReader& r) {
               return std::tuple{r.text("id"), r.text("name"), r.field_defs("fields")};
             },
             [&](auto& id, auto& name, auto& fields) {
               return cc::update_cert_type(dbase(c), id, name, fields);
             });
       }},
      {"delete_cert_type",
       [](Context& c, ArgReader& a) {
         return call(
             a, [](ArgReader& r) { return std::tuple{r.text("id")}; },
             [&](auto& id) { return cc::delete_cert_type(dbase(c), id); });
       }},
      {"list_certs",
       [](Context& c, ArgReader& a) {
         return call(
             a,
             [](ArgReader& r) {
               return std::tuple{r.optional_text("typeId"), r.optional_text("keyword")};
             },
             [&](auto& type_id, auto& keyword) {
               return cc::list_certs(dbase(c), type_id, keyword);
             });
       }},
      {"create_cert",
       [](Context& c, ArgReader& a) {
         return call(
             a,
             [](ArgReader& r) {
               return std::tuple{r.text("typeId"), r.text("name"), r.text("notes"),
                                 r.field_values("values")};
             },
             [&](auto& type_id, auto& name, auto& notes, auto& values) {
               return cc::create_cert(dbase(c), type_id, name, notes, values);
             });
       }},
      {"update_cert",
       [](Context& c, ArgReader& a) {
         return call(
             a,
             [](ArgReader& r) {
               return std::tuple{r.text("id"), r.text("name"), r.text("notes"),
                                 r.field_values("values")};
             },
             [&](auto& id, auto& name, auto& notes, auto& values) {
               return cc::update_cert(dbase(c), id, name, notes, values);
             });
       }},
      {"delete_cert",
       [](Context& c, ArgReader& a) {
         return call(
             a, [](ArgReader& r) { return std::tuple{r.text("id")}; },
             [&](auto& id) { return cc::delete_cert(dbase(c), id); });
       }},
      {"ocr_recognize",
       [](Context& c, ArgReader& a) {
         return call(
             a,
             [](ArgReader& r) {
               return std::tuple{r.optional_text("imagePath"), r.optional_bytes("imageBytes")};
             },
             [&](auto& path, auto& bytes) {
               return oc::ocr_recognize(c.paths.recogniser, path, bytes);
             });
       }},
      {"ocr_match_fields",
       [](Context& c, ArgReader& a) {
         return call(
             a, [](ArgReader& r) { return std::tuple{r.text("ocrText"), r.text("typeId")}; },
             [&](auto& text, auto& type_id) {
               return oc::ocr_match_fields(dbase(c), text, type_id);
             });
       }},
      {"list_resumes", [](Context& c, ArgReader&) { return to_reply(rc::list_resumes(dbase(c))); }},
      {"create_resume",
       [](Context& c, ArgReader& a) {
         return call(
             a, [](ArgReader& r) { return std::tuple{r.text("title"), r.text("templateId")}; },
             [&](auto& title, auto& tpl) { return rc::create_resume(dbase(c), title, tpl); });
       }},
      {"update_resume_block",
       [](Context& c, ArgReader& a) {
         return call(
             a, [](ArgReader& r) { return std::tuple{r.text("blockId"), r.text("content")}; },
             [&](auto& block, auto& content) {
               return rc::update_resume_block(dbase(c), block, content);
             });
       }},
      {"link_cert_to_resume",
       [](Context& c, ArgReader& a) {
         return call(
             a, [](ArgReader& r) { return std::tuple{r.text("resumeId"), r.text("certId")}; },
             [&](auto& resume, auto& cert) {
               return rc::link_cert_to_resume(dbase(c), resume, cert);
             });
       }},
      {"unlink_cert_from_resume",
       [](Context& c, ArgReader& a) {
         return call(
             a, [](ArgReader& r) { return std::tuple{r.text("resumeId"), r.text("certId")}; },
             [&](auto& resume, auto& cert) {
               return rc::unlink_cert_from_resume(dbase(c), resume, cert);
             });
       }},
      {"sync_cert_to_resume",
       [](Context& c, ArgReader& a) {
         return call(
             a, [](ArgReader& r) { return std::tuple{r.text("resumeId"), r.text("certId")}; },
             [&](auto& resume, auto& cert) {
               return rc::sync_cert_to_resume(dbase(c), resume, cert);
             });
       }},
      {"export_resume_pdf",
       [](Context& c, ArgReader& a) {
         return call(
             a,
             [](ArgReader& r) { return std::tuple{r.text("resumeId"), r.text("htmlContent")}; },
             [&](auto& resume, auto& html) {
               return pc::export_resume_pdf(dbase(c), c.paths.desktop_dir, resume, html);
             });
       }},
      {"get_local_user",
       [](Context& c, ArgReader&) { return to_reply(ac::get_local_user(dbase(c))); }},
      {"request_code",
       [](Context& c, ArgReader& a) {
         return call(
             a, [](ArgReader& r) { return std::tuple{r.text("phone")}; },
             [&](auto& phone) { return ac::request_code(c.paths.account_base_url, phone); });
       }},
      {"login",
       [](Context& c, ArgReader& a) {
         return call(
             a, [](ArgReader& r) { return std::tuple{r.text("phone"), r.text("code")}; },
             [&](auto& phone, auto& code) {
               return ac::login(dbase(c), c.paths.account_base_url, phone, code);
             });
       }},
      {"logout", [](Context& c, ArgReader&) { return to_reply(ac::logout(dbase(c))); }},
      {"get_settings",
       [](Context& c, ArgReader&) { return to_reply(sc::get_settings(dbase(c))); }},
      {"save_settings",
       [](Context& c, ArgReader& a) {
         return call(
             a, [](ArgReader& r) { return std::tuple{r.settings("settings")}; },
             [&](auto& s) { return sc::save_settings(dbase(c), s); });
       }},
  };
  return entries;
}

}  // namespace

std::optional<Reply> dispatch(Context& ctx, std::string_view command, const json& args) {
  const auto& entries = table();
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const Entry& e) { return e.name == command; });
  if (it == entries.end()) return std::nullopt;
  ArgReader reader(command, args);
  if (reader.failed()) return rejected(reader);
  return it->handler(ctx, reader);
}

std::string not_found_text(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

const std::vector<std::string_view>& command_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> n;
    for (const Entry& e : table()) n.push_back(e.name);
    return n;
  }();
  return names;
}

}  // namespace app
