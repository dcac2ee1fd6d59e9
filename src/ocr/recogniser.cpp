#include "ocr/recogniser.hpp"

#include "ocr/text_lines.hpp"
#include "util/child_process.hpp"

#ifdef __APPLE__
#include "ocr/swift_script.hpp"
#endif

namespace ocr {
namespace {

util::ChildCommand recogniser_command([[maybe_unused]] const std::filesystem::path& recogniser,
                                      const std::string& image_path,
                                      const RecogniserLimits& limits) {
  util::ChildCommand command;
  command.time_limit = limits.time;
#ifdef __APPLE__
  // The script is source text, so the path goes in as text.
  command.program = "swift";
  command.search_path = true;
  command.args = {"-e", build_swift_script(escape_for_script(to_valid_utf8(image_path)))};
#else
  command.program = recogniser.string();
  command.args = {image_path};
  command.memory_limit = limits.memory;  // swift's compiler needs more; the time limit serves there
  // Worker threads only add overhead on small machines, and OpenMP reads its limit when the
  // runtime loads, so it must be in the environment the program starts with.
  command.env_overrides = {"OMP_THREAD_LIMIT=1"};
#endif
  return command;
}

}  // namespace

Result<std::string, RecogniserFailure> run_recogniser(const std::filesystem::path& recogniser,
                                                      const std::string& image_path,
                                                      const RecogniserLimits& limits) {
  auto ran = util::run_child(recogniser_command(recogniser, image_path, limits));
  if (!ran) return RecogniserFailure{RecogniserFailure::Kind::NotStarted, ran.error().text};
  util::ChildOutput& child = ran.value();
  if (child.timed_out) return RecogniserFailure{RecogniserFailure::Kind::TimedOut, ""};
  if (child.signal != 0) {
    return RecogniserFailure{RecogniserFailure::Kind::Killed, to_valid_utf8(child.err),
                             child.signal};
  }
  if (!child.succeeded) {
    return RecogniserFailure{RecogniserFailure::Kind::Failed, to_valid_utf8(child.err)};
  }
  return std::move(child.out);
}

}  // namespace ocr
