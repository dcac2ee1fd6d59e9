#pragma once
// The printable HTML form of a résumé: its title as heading, then each visible section with its
// heading and its content as escaped plain text.
#include <string>
#include <string_view>

#include "models/records.hpp"

namespace commands::resume_html {

// Replaces, in this order, & < > and the double quote by their entities; the apostrophe stays.
std::string html_escape(std::string_view text);

// The whole document, byte for byte, without a final line feed. Hidden sections are left out;
// line feeds in section content become "<br/>".
std::string build_document(const Resume& resume);

}  // namespace commands::resume_html
