#pragma once
// A command table as data: each entry names a command, the function that runs it and where
// each of the function's parameters comes from, in parameter order:
//
//   command("create_cert", &cert_cmds::create_cert, database(), text("typeId"), text("name"),
//           text("notes"), values("values"))
//
// database(), platform(&PlatformPaths::member) and session(&Context::member) draw from the
// context; every other source is an argument kind (app/args.hpp). The arguments are read in
// that order and the first bad key is the answer; otherwise the function's CommandResult is the
// answer, as JSON or as the error's message. The same entry describes the command (Command::
// describe): its arguments from the argument kinds, its result from the function's result type. An
// exception leaving a command (or its extraction) is answered as AppError::internal, and the caller
// keeps serving.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "app/args.hpp"
#include "app/context.hpp"
#include "models/app_error.hpp"
#include "models/json_forms.hpp"
#include "models/record_form.hpp"

namespace app {

// The answer to one handled call: the JSON result, or the rejection's text as a JSON string
// with the error's kind (error_kind_name; empty when the call was refused before a command ran,
// such as for bad arguments).
struct Reply {
  Reply() = default;
  Reply(bool ok_, ojson value_, std::string kind_ = {})
      : ok(ok_), value(std::move(value_)), kind(std::move(kind_)) {}

  bool ok = false;
  ojson value;
  std::string kind;
};

struct Command {
  std::string_view name;
  std::function<Reply(Context&, ArgReader&)> run;
  // {"name", "args": [{"name", "kind", "required"}...], "result": kind}, from the same sources
  // `run` reads its arguments with and from the function's result type; the records named are
  // added to `records`.
  std::function<ojson(record_form::Records& records)> describe;
};

using CommandTable = std::vector<Command>;

// Sources drawn from the context.
struct DatabaseSource {
  using value_type = db::Database&;
};
template <class T>
struct PlatformSource {
  using value_type = const T&;
  T PlatformPaths::*member;
};

// What the context keeps for the session beside the database (this session's exports, the
// platform's file opener).
template <class T>
struct SessionSource {
  using value_type = T&;
  T Context::*member;
};

inline DatabaseSource database() {
  return {};
}
template <class T>
PlatformSource<T> platform(T PlatformPaths::*member) {
  return {member};
}

inline db::Database& take(Context& ctx, ArgReader&, DatabaseSource) {
  return *ctx.database;
}
template <class T>
SessionSource<T> session(T Context::*member) {
  return {member};
}
template <class T>
T& take(Context& ctx, ArgReader&, const SessionSource<T>& s) {
  return ctx.*s.member;
}
template <class T>
const T& take(Context& ctx, ArgReader&, const PlatformSource<T>& s) {
  return ctx.paths.*s.member;
}
template <class Kind>
typename Kind::value_type take(Context&, ArgReader& args, const Kind& kind) {
  return args.get(kind);
}

// The arguments a source reads: none for the context's own sources, one for an argument kind.
inline void describe_source(ojson&, record_form::Records&, DatabaseSource) {}
template <class T>
void describe_source(ojson&, record_form::Records&, const PlatformSource<T>&) {}
template <class T>
void describe_source(ojson&, record_form::Records&, const SessionSource<T>&) {}
template <class Kind>
void describe_source(ojson& args, record_form::Records& records, const Kind& kind) {
  using Value = typename Kind::value_type;
  if constexpr (Kind::optional) {
    args.push_back(ojson{{"name", kind.key},
                         {"kind", record_form::shape<typename Value::value_type>(records)},
                         {"required", false}});
  } else {
    args.push_back(ojson{
        {"name", kind.key}, {"kind", record_form::shape<Value>(records)}, {"required", true}});
  }
}

template <class T>
struct CommandResultOf;
template <class T>
struct CommandResultOf<CommandResult<T>> {
  using type = T;
};

template <class T>
Reply to_reply(const CommandResult<T>& r) {
  if (r) return Reply{true, record_form::write(r.value())};
  return Reply{false, ojson(r.error().message()), error_kind_name(r.error().kind)};
}

template <class Fn, class... Sources>
Command command(std::string_view name, Fn fn, Sources... sources) {
  return {name,
          [fn, sources...](Context& ctx, ArgReader& args) {
            // Braced, so the sources are read in declaration order.
            std::tuple<typename Sources::value_type...> params{take(ctx, args, sources)...};
            if (args.failed()) return Reply{false, ojson(args.error())};
            return to_reply(std::apply(fn, std::move(params)));
          },
          [name, sources...](record_form::Records& records) {
            ojson args = ojson::array();
            (describe_source(args, records, sources), ...);
            using Result = typename CommandResultOf<
                std::invoke_result_t<Fn, typename Sources::value_type...>>::type;
            return ojson{{"name", std::string(name)},
                         {"args", std::move(args)},
                         {"result", record_form::shape<Result>(records)}};
          }};
}

// Runs one call against `table`. std::nullopt: the name is not in the table.
std::optional<Reply> dispatch(const CommandTable& table, Context& ctx, std::string_view command,
                              const nlohmann::json& args);

}  // namespace app
