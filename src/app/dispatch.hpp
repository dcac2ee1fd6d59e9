#pragma once
// The command table and dispatch, shared by the window's bridge and the headless runner.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.hpp"
#include "app/context.hpp"

namespace app {

// Runs one call. std::nullopt: the name is not in the table (the caller rejects it with
// not_found_text). Every handled call yields exactly one reply.
std::optional<Reply> dispatch(Context& ctx, std::string_view command, const nlohmann::json& args);

std::string not_found_text(std::string_view command);

// Whether the command waits for a helper program (picture decoding, text recognition), up to
// that program's time limit. The window serves these apart from the others, so that no other
// command waits behind them; dispatch may run one of them and any other at the same time.
bool waits_for_helper(std::string_view command);

// The command table as data: {"commands": [...], "windowCommands": [...], "records": {...}}.
// Each command reads {"name", "args": [{"name", "kind", "required"}...], "result": kind}; the
// window's own commands (answered by the desktop shell, not by dispatch) are listed apart;
// "records" holds every record a kind names, as its members [{"name", "kind"}...] in JSON key
// order. Kinds are those of models/record_form.hpp.
ojson describe_commands();

// The command names, in table order.
const std::vector<std::string_view>& command_names();

}  // namespace app
