#pragma once
// Runs the platform's recogniser on one image file and returns its standard output.
// macOS: the system `swift` interpreter with the Vision script. Elsewhere: the project's own
// recogniser program (tools/ocr), started by absolute path with the image path as argument.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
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

// The recogniser kept running between recognitions (outside macOS): the first recognition starts
// it (`RECOGNISER --serve IDLE_SECONDS`), later ones reuse its loaded models. Each request has
// the limits of a run of its own: the child runs under the memory limit, a request that passes
// the time limit kills it, the recogniser reads only regular files within its pixel limit. The
// child ends itself after `idle` without a request and when its channel closes (this object
// ends it, and the operating system closes it when the core ends); a child found dead is
// replaced once per request, so a request never waits on a crashed one. One request at a time:
// the caller serialises.
class RecogniserChild {
 public:
  explicit RecogniserChild(std::chrono::seconds idle = std::chrono::minutes(5));
  ~RecogniserChild();
  RecogniserChild(RecogniserChild&&) noexcept;
  RecogniserChild& operator=(RecogniserChild&&) noexcept;

  Result<std::string, RecogniserFailure> recognise(const std::filesystem::path& recogniser,
                                                   const std::string& image_path,
                                                   const RecogniserLimits& limits = {});
  // Only the turn that stands the image's text upright: the recogniser's "turn" line, or nothing
  // when no turn is needed (far less work than a recognition: no line is read). Not on macOS,
  // whose recogniser has no such request: NotStarted.
  Result<std::string, RecogniserFailure> upright_turn(const std::filesystem::path& recogniser,
                                                      const std::string& image_path,
                                                      const RecogniserLimits& limits = {});

  // The running child's process id, or -1 (for tests).
  int pid() const;

  struct Running;

 private:
  Result<std::string, RecogniserFailure> ask(const std::filesystem::path& recogniser,
                                             const std::string& request,
                                             const std::string& image_path,
                                             const RecogniserLimits& limits);

  std::chrono::seconds idle_;
  std::unique_ptr<Running> child_;
};

// The largest answer a recognition may give: far more text than any document holds.
inline constexpr size_t kMaxRecogniserAnswer = size_t{16} << 20;

}  // namespace ocr
