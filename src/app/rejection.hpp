#pragma once
// How a refused call travels to the page: the JSON text {"kind": <name or null>, "message":
// <text>}. The kind (error_kind_name) lets the interface explain the failure in plain words
// without reading the message; the message stays the core's own text, shown as the details.
#include <string>
#include <string_view>

namespace app {

std::string rejection_text(std::string_view kind, std::string_view message);

}  // namespace app
