#pragma once
// A temporary file that holds bytes while a child program reads them (the recogniser, the
// picture decoder): an unpredictable name in the temporary directory, readable only by the
// user, removed when the object goes away.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace util {

class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  friend struct TempFileWriter;
  std::string path_;
};

// Failure of creating or of writing the file, each with the system's description.
struct TempFileError {
  enum class Step { Create, Write } step;
  std::string text;
};

// The temporary directory: TMPDIR when set and not empty, otherwise /tmp.
std::string temp_directory();

// Creates the file `<prefix>XXXXXX<suffix>` (mode 0600, never through an existing name) and
// writes all `bytes`. A file that fails while being written is removed.
Result<TempFile, TempFileError> write_temp_file(std::span<const uint8_t> bytes,
                                                std::string_view prefix, std::string_view suffix);

}  // namespace util
