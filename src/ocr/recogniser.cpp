#include "ocr/recogniser.hpp"

#include "ocr/child_process.hpp"
#include "ocr/text_lines.hpp"

#ifdef __APPLE__
#include "ocr/swift_script.hpp"
#endif

namespace ocr {
namespace {

ChildCommand recogniser_command([[maybe_unused]] const std::filesystem::path& recogniser,
                                const std::string& image_path) {
  ChildCommand command;
#ifdef __APPLE__
  // The script is source text, so the path goes in as text.
  command.program = "swift";
  command.search_path = true;
  command.args = {"-e", build_swift_script(escape_for_script(to_valid_utf8(image_path)))};
#else
  command.program = recogniser.string();
  command.args = {image_path};
  // Tesseract's OpenMP threads only add overhead on small machines, and the limit is read
  // when the runtime loads, so it must be in the environment the program starts with.
  command.env_overrides = {"OMP_THREAD_LIMIT=1"};
#endif
  return command;
}

}  // namespace

Result<std::string, RecogniserFailure> run_recogniser(const std::filesystem::path& recogniser,
                                                      const std::string& image_path) {
  auto ran = run_child(recogniser_command(recogniser, image_path));
  if (!ran) return RecogniserFailure{RecogniserFailure::Kind::NotStarted, ran.error().text};
  ChildOutput& child = ran.value();
  if (!child.succeeded) {
    return RecogniserFailure{RecogniserFailure::Kind::Failed, to_valid_utf8(child.err)};
  }
  return std::move(child.out);
}

}  // namespace ocr
