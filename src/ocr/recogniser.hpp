#pragma once
// Runs the platform's recogniser on one image file and returns its standard output.
// macOS: the system `swift` interpreter with the Vision script. Elsewhere: the project's own
// recogniser program (tools/ocr), started by absolute path with the image path as argument.
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace ocr {

struct RecogniserFailure {
  enum class Kind {
    NotStarted,  // the program could not be started; text: the system's description
    Failed,      // it exited unsuccessfully; text: its standard error (valid UTF-8)
  } kind;
  std::string text;
};

// `image_path` is passed on byte for byte where the platform allows it.
Result<std::string, RecogniserFailure> run_recogniser(const std::filesystem::path& recogniser,
                                                      const std::string& image_path);

}  // namespace ocr
