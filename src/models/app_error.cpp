#include "models/app_error.hpp"

const char* error_prefix(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Storage: return "数据库错误: ";
    case ErrorKind::Encryption: return "加密错误: ";
    case ErrorKind::Ocr: return "OCR错误: ";
    case ErrorKind::Export: return "PDF导出错误: ";
    case ErrorKind::Auth: return "授权错误: ";
    case ErrorKind::NotFound: return "未找到: ";
    case ErrorKind::Internal: return "内部错误: ";
    case ErrorKind::Backup: return "备份错误: ";
    case ErrorKind::Image: return "图片错误: ";
  }
  return "";
}

std::string AppError::message() const { return error_prefix(kind) + detail; }
