#include "commands/ocr_cmds.hpp"

#include <sys/stat.h>

#include <string>

#include "db/cert_repo.hpp"
#include "ocr/field_matching.hpp"
#include "ocr/output_parser.hpp"
#include "ocr/recogniser.hpp"
#include "util/temp_file.hpp"

namespace commands::ocr_cmds {
namespace {

std::string duration_text(std::chrono::milliseconds d) {
  const auto ms = d.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " 秒" : std::to_string(ms) + " 毫秒";
}

}  // namespace

CommandResult<OcrResult> ocr_recognize(const std::filesystem::path& recogniser,
                                       const std::optional<std::string>& image_path,
                                       const std::optional<std::vector<uint8_t>>& image_bytes) {
  return ocr_recognize_within(recogniser, image_path, image_bytes, ocr::RecogniserLimits{});
}

CommandResult<OcrResult> ocr_recognize_within(
    const std::filesystem::path& recogniser, const std::optional<std::string>& image_path,
    const std::optional<std::vector<uint8_t>>& image_bytes, const ocr::RecogniserLimits& limits) {
  // The path wins over bytes; bytes go to a private temporary file removed after the run.
  util::TempFile temp;
  std::string path;
  if (image_path) {
    path = *image_path;
    // A missing file is left to the recogniser, which names the reason.
    struct stat st {};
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
    temp = std::move(written).value();
    path = temp.path();
  } else {
    return AppError::ocr("需要提供 imagePath 或 imageBytes");
  }

  auto output = ocr::run_recogniser(recogniser, path, limits);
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
  return ocr::parse_recogniser_output(output.value());
}

CommandResult<FieldMatchResult> ocr_match_fields(db::Database& db, const std::string& ocr_text,
                                                 const std::string& type_id) {
  auto types = db::cert_repo::list_cert_types(db);
  if (!types) return AppError::from(ErrorKind::Storage, types.error());
  for (const CertType& type : types.value()) {
    if (type.id == type_id) return ocr::match_fields(type.fields, ocr_text);
  }
  return AppError::not_found("证件类型不存在");
}

}  // namespace commands::ocr_cmds
