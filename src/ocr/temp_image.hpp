#pragma once
// The temporary file that holds image bytes while the recogniser reads them: an
// unpredictable name ending in ".png" in the temporary directory, readable only by the
// user, removed when the object goes away.
#include <cstdint>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace ocr {

class TempImage {
 public:
  TempImage() = default;
  ~TempImage();
  TempImage(TempImage&& other) noexcept;
  TempImage& operator=(TempImage&& other) noexcept;
  TempImage(const TempImage&) = delete;
  TempImage& operator=(const TempImage&) = delete;

  const std::string& path() const { return path_; }

 private:
  friend struct TempImageWriter;
  std::string path_;
};

// Failure of creating or of writing the file, each with the system's description.
struct TempImageError {
  enum class Step { Create, Write } step;
  std::string text;
};

// The temporary directory: TMPDIR when set and not empty, otherwise /tmp.
std::string temp_directory();

// Creates the file (mode 0600, never through an existing name) and writes all `bytes`.
// A file that fails while being written is removed.
Result<TempImage, TempImageError> write_temp_image(const std::vector<uint8_t>& bytes);

}  // namespace ocr
