#pragma once
// The one way the data layer reads rows. Every repository steps its statements through the
// helpers below and reads columns through Row, so every read follows the same rule:
//   - a column read as text, int32 or boolean is required: SQL NULL fails the read;
//   - integers (flags too) must be whole numbers within the signed 32-bit range;
//   - only text_or_null() accepts NULL.
// A failed read is a repository error naming the column ("unexpected NULL in column notes"),
// never a silent "" or 0, and the row's value is dropped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/connection.hpp"

namespace db {

// The error of a single-row read (or a one-row change) that found no row; its text is the one
// stored in messages since the first release.
inline constexpr const char* kNoRows = "Query returned no rows";
inline Error no_rows() {
  return Error{kNoRows, ErrorCode::NotFound};
}

// The current row of a stepped statement. Accessors never throw: the first failing column is
// remembered (later ones are not looked at) and the helpers below turn it into the read's error.
class Row {
 public:
  explicit Row(const Statement& stmt) : stmt_(stmt.stmt_) {}

  std::string text(int col);
  // The text without a copy; valid until the next step or the statement's end.
  std::string_view text_view(int col);
  std::optional<std::string> text_or_null(int col);
  int32_t int32(int col);
  bool boolean(int col);
  bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

  // Fails the read with `text` unless an earlier column already did.
  void fail(std::string text);
  bool failed() const { return error_.has_value(); }
  const Error& error() const { return *error_; }

 private:
  bool required(int col);
  sqlite3_stmt* stmt_;
  std::optional<Error> error_;
};

// Steps `stmt` to its end, calling `on_row(Row&)` for each row. `on_row` returns void or
// Status<>; the first failure (of the statement, a column or `on_row`) ends the read.
template <class F>
Status<> for_each_row(Statement& stmt, F&& on_row) {
  for (;;) {
    auto more = stmt.step();
    if (!more) return std::move(more).error();
    if (!more.value()) return Unit{};
    Row row(stmt);
    if constexpr (std::is_void_v<std::invoke_result_t<F&, Row&>>) {
      on_row(row);
    } else {
      if (auto s = on_row(row); !s) return std::move(s).error();
    }
    if (row.failed()) return row.error();
  }
}

// Every row read by `read(Row&) -> T`.
template <class F, class T = std::invoke_result_t<F&, Row&>>
Result<std::vector<T>> read_all(Statement& stmt, F&& read) {
  std::vector<T> out;
  auto done = for_each_row(stmt, [&](Row& row) {
    T value = read(row);
    if (!row.failed()) out.push_back(std::move(value));
  });
  if (!done) return std::move(done).error();
  return out;
}

// The first row read by `read(Row&) -> T`, or none when the statement yields no row.
template <class F, class T = std::invoke_result_t<F&, Row&>>
Result<std::optional<T>> read_optional(Statement& stmt, F&& read) {
  auto more = stmt.step();
  if (!more) return std::move(more).error();
  if (!more.value()) return std::optional<T>{};
  Row row(stmt);
  T value = read(row);
  if (row.failed()) return row.error();
  return std::optional<T>(std::move(value));
}

// The first row read by `read(Row&) -> T`; db::no_rows() when there is none.
template <class F, class T = std::invoke_result_t<F&, Row&>>
Result<T> read_one(Statement& stmt, F&& read) {
  auto found = read_optional(stmt, std::forward<F>(read));
  if (!found) return std::move(found).error();
  if (!found.value()) return no_rows();
  return std::move(*found.value());
}

}  // namespace db
