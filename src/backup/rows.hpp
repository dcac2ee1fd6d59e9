#pragma once
// Stepping a query row by row for the backup reads. (Stand-in until the data layer's row reader
// is in use here.)
#include <optional>
#include <string>

#include "db/connection.hpp"

namespace backup::rows {

class Row {
 public:
  explicit Row(const db::Statement& s) : s_(s) {}
  std::string text(int col) { return s_.text(col); }
  std::optional<std::string> text_or_null(int col) { return s_.text_or_null(col); }
  int32_t int32(int col) { return static_cast<int32_t>(s_.int64(col)); }
  bool boolean(int col) { return s_.boolean(col); }

 private:
  const db::Statement& s_;
};

template <class F>
Status<> for_each(db::Connection& conn, std::string_view sql, F&& on_row) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return stmt.error();
  for (;;) {
    auto more = stmt.value().step();
    if (!more) return more.error();
    if (!more.value()) return Unit{};
    Row row(stmt.value());
    on_row(row);
  }
}

}  // namespace backup::rows
