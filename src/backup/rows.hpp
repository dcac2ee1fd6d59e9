#pragma once
// Stepping one query through the data layer's row reader, for the backup's whole-table reads.
#include <string_view>

#include "db/connection.hpp"
#include "db/row.hpp"

namespace backup::rows {

using Row = db::Row;

template <class F>
Status<> for_each(db::Connection& conn, std::string_view sql, F&& on_row) {
  auto stmt = conn.query(sql);
  if (!stmt) return stmt.error();
  return db::for_each_row(stmt.value(), on_row);
}

template <class F>
Status<> for_each(db::Connection& conn, std::string_view sql,
                  std::initializer_list<db::Param> params, F&& on_row) {
  auto stmt = conn.query(sql, params);
  if (!stmt) return stmt.error();
  return db::for_each_row(stmt.value(), on_row);
}

}  // namespace backup::rows
