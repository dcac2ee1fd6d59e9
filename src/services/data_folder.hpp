#pragma once
// Making an opened data folder ready before the first command: its schema brought up to date,
// the preset certificate types in place, and picture files no record names swept away.
#include <filesystem>
#include <string>

#include "db/connection.hpp"
#include "util/result.hpp"

namespace services::data_folder {

struct PrepareFailure {
  std::string step;  // what was being done, for the start-up message
  std::string text;
};

Status<PrepareFailure> prepare(db::Database& db, const std::filesystem::path& data_dir);

}  // namespace services::data_folder
