#pragma once
// Helpers shared by the résumé tests: certificate rows made directly in the database file, and
// waiting for the clock's second to move on (time stamps have one-second resolution).
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "util/ids.hpp"

namespace resume_testing {

// Inserts a certificate of the first stored type straight into the file; returns its id.
inline std::string insert_cert(const std::filesystem::path& data_dir) {
  sqlite3* raw = nullptr;
  if (sqlite3_open((data_dir / "zennick.db").c_str(), &raw) != SQLITE_OK) return {};
  sqlite3_busy_timeout(raw, 5000);
  const std::string id = util::new_uuid();
  const std::string sql =
      "INSERT INTO cert_instance (id, type_id, name, created_at, updated_at) "
      "SELECT '" +
      id +
      "', id, 'c', '2025-01-01 00:00:00', '2025-01-01 00:00:00' "
      "FROM cert_type LIMIT 1";
  const bool ok = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
                  sqlite3_changes(raw) == 1;
  sqlite3_close(raw);
  return ok ? id : std::string();
}

inline void wait_for_next_second() {
  const std::string start = util::now_stamp();
  while (util::now_stamp() == start) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace resume_testing
