#pragma once
// The typefaces every exported document is laid out with. Exports must print the same pages on
// every machine, whatever else is installed, so they never ask the desktop's fontconfig set-up:
// they use a private fontconfig configuration that holds only the files named here, all from
// Debian packages the application depends on (fonts-noto-cjk, fonts-dejavu-core).
#include <pango/pango.h>

#include <string>
#include <vector>

#include "util/result.hpp"

namespace exporting {

// Font family lists for pango font descriptions: the CJK face first (it carries Latin letters
// and digits too), DejaVu for the few symbols it lacks.
inline constexpr const char* kSansFamilies = "Noto Sans CJK SC, DejaVu Sans";
inline constexpr const char* kSerifFamilies = "Noto Serif CJK SC, DejaVu Serif";

// The files of the private configuration, in the order they are added.
const std::vector<std::string>& document_font_files();

// A new pango font map (cairo, FreeType) that sees only the document fonts; the caller owns the
// reference (g_object_unref). Fails with the missing file's path when a font file is absent.
Result<PangoFontMap*> new_document_font_map();

}  // namespace exporting
