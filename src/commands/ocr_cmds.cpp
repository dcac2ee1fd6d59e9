/*
 * Recognises the text of a picture with a separate program and matches recognised text to the
 * fields of a certificate type. The recognition calls differ in their limits and in whether a kept
 * child or a fresh process does the work; that choice is wrapped in a Run function, and
 * recognize_with does the rest: it settles the input path, runs, translates failures, parses the
 * output and places the boxes. Matching is a separate step that takes the text as an argument.
 */
#include "commands/ocr_cmds.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "images/image_format.hpp"
#include "images/shown_frame.hpp"
#include "ocr/boxes.hpp"
#include "ocr/field_matching.hpp"
#include "ocr/output_parser.hpp"
#include "ocr/recogniser.hpp"
#include "services/certificates.hpp"
#include "util/temp_file.hpp"

namespace commands::ocr_cmds {
namespace {

// Whole seconds are shown as seconds and anything else in milliseconds, so nothing is rounded
// away: 30000 gives "30 秒" and 1500 gives "1500 毫秒".
std::string duration_text(std::chrono::milliseconds d) {
  const auto ms = d.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " 秒" : std::to_string(ms) + " 毫秒";
}

// The bytes of a regular file no larger than the largest picture the page may send; nothing for
// anything else (the recogniser has already read it and named any problem).
std::optional<std::vector<uint8_t>> picture_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::vector<uint8_t>> bytes;
  // The checks use the open descriptor, not the path, so they describe the very file read below.
  // An empty file gives nothing; one of exactly kMaxImageBytes still passes.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<uint64_t>(st.st_size) <= images::kMaxImageBytes) {
    std::vector<uint8_t> read_in(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < read_in.size()) {
      const ssize_t n = ::read(fd, read_in.data() + got, read_in.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // If the file shrank or a read failed, only the bytes that arrived are kept; without this cut
    // the rest would be zeros.
    read_in.resize(got);
    bytes = std::move(read_in);
  }
  ::close(fd);
  return bytes;
}

using Run = std::function<Result<std::string, ocr::RecogniserFailure>(const std::string& path)>;

// Shared body of the recognition calls. The limits serve only the wording of the timeout message
// here, so they must be the same ones that run applies.
CommandResult<OcrResult> recognize_with(const Run& run,
                                        const std::optional<std::string>& image_path,
                                        const std::optional<std::vector<uint8_t>>& image_bytes,
                                        const ocr::RecogniserLimits& limits) {
  // The path wins over bytes; bytes go to a private temporary file removed after the run.
  util::TempFile temp;
  std::string path;
  if (image_path) {
    path = *image_path;
    // A missing file is left to the recogniser, which names the reason.
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes, while a directory or FIFO
    // is refused before the recogniser is run.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return AppError::ocr("图片路径不是普通文件");
    }
  } else if (image_bytes) {
    auto written = util::write_temp_file(*image_bytes, "zennick_ocr_", ".png");
    if (!written) {
      const auto& e = written.error();
      return AppError::ocr((e.step == util::TempFileError::Step::Create ? "创建临时文件失败: "
                                                                        : "写入临时文件失败: ") +
                           e.text);
    }
    // Moved to the variable declared above so that the file outlives this block and is still there
    // when run opens it.
    temp = std::move(written).value();
    path = temp.path();
  } else {
    return AppError::ocr("需要提供 imagePath 或 imageBytes");
  }

  auto output = run(path);
  if (!output) {
    const auto& e = output.error();
    using Kind = ocr::RecogniserFailure::Kind;
    switch (e.kind) {
      case Kind::NotStarted: return AppError::ocr("执行 swift OCR 失败: " + e.text);
      case Kind::Failed: return AppError::ocr("OCR 执行错误: " + e.text);
      case Kind::TimedOut:
        return AppError::ocr("识别超时: 超过 " + duration_text(limits.time) + "仍未完成");
      case Kind::Killed:
        return AppError::ocr("识别程序异常终止 (信号 " + std::to_string(e.signal) +
                             (e.text.empty() ? ")" : "): " + e.text));
    }
  }
  OcrResult result = ocr::parse_recogniser_output(output.value());
  // The boxes in pixels of the picture as the page shows it, read from its header. A file larger
  // than any picture the page may send, or not a picture the page shows, gets none.
  const std::optional<std::vector<uint8_t>> file = image_path ? picture_file(path) : std::nullopt;
  // With no path, image_bytes must hold a value here, since the lack of both returned earlier.
  // With a path, the pointer refers into file, which lives until the function ends.
  const std::vector<uint8_t>* picture = image_path ? (file ? &*file : nullptr) : &*image_bytes;
  if (picture) {
    // An unreadable header is no error: the text is still returned, without placed boxes.
    if (auto frame = images::read_stored_frame(*picture)) {
      const images::StoredFrame& f = frame.value();
      ocr::place_boxes(result, f.width, f.height, f.orientation);
    }
  }
  return result;
}

}  // namespace

CommandResult<OcrResult> ocr_recognize(ocr::RecogniserChild& child,
                                       const std::filesystem::path& recogniser,
                                       const std::optional<std::string>& image_path,
                                       const std::optional<std::vector<uint8_t>>& image_bytes) {
  const ocr::RecogniserLimits limits;
  // The lambda may capture by reference because run is called before recognize_with returns and is
  // not stored.
  return recognize_with(
      [&](const std::string& path) { return child.recognise(recogniser, path, limits); },
      image_path, image_bytes, limits);
}

CommandResult<OcrResult> ocr_recognize(const std::filesystem::path& recogniser,
                                       const std::optional<std::string>& image_path,
                                       const std::optional<std::vector<uint8_t>>& image_bytes) {
  return ocr_recognize_within(recogniser, image_path, image_bytes, ocr::RecogniserLimits{});
}

CommandResult<OcrResult> ocr_recognize_within(
    const std::filesystem::path& recogniser, const std::optional<std::string>& image_path,
    const std::optional<std::vector<uint8_t>>& image_bytes, const ocr::RecogniserLimits& limits) {
  return recognize_with(
      [&](const std::string& path) { return ocr::run_recogniser(recogniser, path, limits); },
      image_path, image_bytes, limits);
}

CommandResult<OcrResult> ocr_recognize_within(
    ocr::RecogniserChild& child, const std::filesystem::path& recogniser,
    const std::optional<std::string>& image_path,
    const std::optional<std::vector<uint8_t>>& image_bytes, const ocr::RecogniserLimits& limits) {
  return recognize_with(
      [&](const std::string& path) { return child.recognise(recogniser, path, limits); },
      image_path, image_bytes, limits);
}

CommandResult<FieldMatchResult> ocr_match_fields(
    db::Database& db, const std::string& ocr_text, const std::string& type_id,
    const std::optional<std::vector<LineSpan>>& uncertain) {
  ZN_TRY_ASSIGN(const auto types, ErrorKind::Storage, services::certificates::list_types(db));
  for (const CertType& type : types) {
    // The first type with this id supplies the field definitions for the matching; an unknown id,
    // or an empty type list, ends in the not-found error below.
    if (type.id == type_id) return ocr::match_fields(type.fields, ocr_text, uncertain);
  }
  return AppError::not_found("证件类型不存在");
}

}  // namespace commands::ocr_cmds
