#pragma once
// The zennick:// scheme: serves the web document embedded in the executable. Nothing is read
// from disk or the network at run time.
#include <webkit2/webkit2.h>

namespace shell::gtk {

inline constexpr const char* kScheme = "zennick";
// The page's origin and start address; the bridge answers only documents of this origin.
inline constexpr const char* kOriginPrefix = "zennick://app/";
inline constexpr const char* kStartUri = "zennick://app/index.html";

// Registers the scheme on `context` (secure, CORS-enabled). Call before any view loads.
void register_asset_scheme(WebKitWebContext* context);

// Whether `uri` belongs to the application's origin.
bool is_app_uri(const char* uri);

// An embedded script of the shell itself (the bridge, the paint probe), by file name.
GBytes* shell_script(const char* name);

}  // namespace shell::gtk
