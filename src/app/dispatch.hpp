#pragma once
// The command table and dispatch, shared by the window's bridge and the headless runner.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "models/json_forms.hpp"

namespace app {

// The answer to one handled call: the JSON result, or the rejection's text as a JSON string.
struct Reply {
  bool ok = false;
  ojson value;
};

// Runs one call. std::nullopt: the name is not in the table (the caller rejects it with
// not_found_text). Every handled call yields exactly one reply.
std::optional<Reply> dispatch(Context& ctx, std::string_view command, const nlohmann::json& args);

std::string not_found_text(std::string_view command);

// The 23 command names, in table order.
const std::vector<std::string_view>& command_names();

}  // namespace app
