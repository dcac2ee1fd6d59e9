#pragma once
#include <string_view>

namespace shell::gtk {

// The Content-Type the scheme answers with for an embedded file, by its extension. Text types
// carry charset=utf-8 (the build writes UTF-8); module scripts need a JavaScript type.
std::string_view content_type_for(std::string_view path);

}  // namespace shell::gtk
