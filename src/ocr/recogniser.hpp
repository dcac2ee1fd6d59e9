#pragma once
// Runs the platform's recogniser on one image file and returns its standard output.
// macOS: the system `swift` interpreter with the Vision script. Elsewhere: the project's own
// recogniser program (tools/ocr), started by absolute path with the image path as argument.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "util/child_process.hpp"
#include "util/result.hpp"

namespace ocr {

struct RecogniserFailure {
  enum class Kind {
    NotStarted,  // the program could not be started; text: the system's description
    Failed,      // it exited unsuccessfully; text: its standard error (valid UTF-8)
    TimedOut,    // killed at the time limit; text empty
    Killed,      // ended by a signal (often the memory limit); text: its standard error
  } kind;
  std::string text;
  int signal = 0;  // Killed: the signal
};

// 3 GiB of address space; none in sanitizer builds (util::address_space_limit).
inline constexpr uint64_t kRecogniserMemory = util::address_space_limit(uint64_t{3} << 30);

// What one recognition may take. A photo takes a few seconds and a few hundred megabytes;
// the limits leave room for slow machines and refuse what would otherwise hang the session.
struct RecogniserLimits {
  std::chrono::milliseconds time{std::chrono::seconds(60)};
  uint64_t memory = kRecogniserMemory;  // address space, bytes; 0: none
};

// `image_path` is passed on byte for byte where the platform allows it.
Result<std::string, RecogniserFailure> run_recogniser(const std::filesystem::path& recogniser,
                                                      const std::string& image_path,
                                                      const RecogniserLimits& limits = {});

}  // namespace ocr
