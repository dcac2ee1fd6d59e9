#pragma once
#include <string>

namespace util {
// Random UUID version 4, 36 characters, lower-case, hyphenated.
std::string new_uuid();
// Local wall-clock time formatted with strftime `pattern` (e.g. "%Y-%m-%d %H:%M:%S").
std::string local_time_text(const char* pattern);
// The row time stamp used by types, certificates and résumés.
inline std::string now_stamp() { return local_time_text("%Y-%m-%d %H:%M:%S"); }
}  // namespace util
