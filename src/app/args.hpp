#pragma once
// Extraction of a command's arguments by kind, in table order; the first bad key wins.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/records.hpp"

namespace app {

class ArgReader {
 public:
  ArgReader(std::string_view command, const nlohmann::json& args);

  std::string text(const char* key);
  std::optional<std::string> optional_text(const char* key);
  std::optional<std::vector<uint8_t>> optional_bytes(const char* key);
  std::vector<CertFieldDef> field_defs(const char* key);
  std::vector<CertFieldValue> field_values(const char* key);
  AppSettings settings(const char* key);

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  const nlohmann::json* required(const char* key);
  const nlohmann::json* optional(const char* key);
  void fail(const char* key, const std::string& why);
  template <class T, class Reader>
  std::vector<T> records(const char* key, Reader read);

  std::string command_;
  const nlohmann::json& args_;
  std::string error_;
};

}  // namespace app
