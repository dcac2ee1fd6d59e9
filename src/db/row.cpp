/*
 * Checks each column as it is read and keeps the first failure in error_; after that the accessors
 * return empty values or zero. A caller can thus read a whole row straight through and test for
 * failure once at the end. The NULL rule sits in required(), which text and boolean reach through
 * text_view and int32.
 */
#include "db/row.hpp"

#include <limits>

namespace db {
namespace {

std::string column_name(sqlite3_stmt* stmt, int col) {
  // SQLite can return null here when memory runs out; column 3 is then called "#3".
  const char* name = sqlite3_column_name(stmt, col);
  return name ? name : "#" + std::to_string(col);
}

}  // namespace

void Row::fail(std::string text) {
  if (!error_) error_ = Error{std::move(text)};
}

bool Row::required(int col) {
  if (error_) return false;
  if (!is_null(col)) return true;
  fail("unexpected NULL in column " + column_name(stmt_, col));
  return false;
}

std::string Row::text(int col) {
  return std::string(text_view(col));
}

std::string_view Row::text_view(int col) {
  if (!required(col)) return {};
  const auto* p = sqlite3_column_text(stmt_, col);
  if (!p) {  // out of memory while converting the value to text
    fail("column " + column_name(stmt_, col) + " could not be read as text");
    return {};
  }
  // The length is asked for after the conversion to text, so it counts the bytes of that text, and
  // embedded zero bytes do not cut it short.
  return {reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, col))};
}

std::optional<std::string> Row::text_or_null(int col) {
  // An earlier failure looks the same as NULL here; only failed() tells them apart.
  if (error_ || is_null(col)) return std::nullopt;
  return text(col);
}

int32_t Row::int32(int col) {
  if (!required(col)) return 0;
  // A text, real or blob value would otherwise be converted silently (and "12abc" read as 12).
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) {
    fail("unexpected non-integer in column " + column_name(stmt_, col));
    return 0;
  }
  // Read at full width so the range check sees the real value: 4294967297 fails instead of being
  // cut down to 1.
  const int64_t v = sqlite3_column_int64(stmt_, col);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    fail(column_name(stmt_, col) + " " + std::to_string(v) + " out of range");
    return 0;
  }
  return static_cast<int32_t>(v);
}

bool Row::boolean(int col) {
  return int32(col) != 0;
}

}  // namespace db
