/*
 * Maps an ErrorKind to two texts: a prefix for people and a name for programs. Kinds may share a
 * prefix but each has its own name, so only the name tells, say, Offline from Timeout. message()
 * puts the prefix before the detail; the name is fetched separately.
 */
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
    case ErrorKind::Offline:
    case ErrorKind::Unreachable:
    case ErrorKind::Timeout:
    case ErrorKind::Certificate: return "授权错误: ";
    case ErrorKind::NotAnImage:
    case ErrorKind::TooLarge: return "图片错误: ";
    case ErrorKind::Locked: return "已锁定: ";
    case ErrorKind::WrongPassword: return "密码错误: ";
    case ErrorKind::RetryLater: return "请稍后再试: ";
    case ErrorKind::Refused: return "无法完成: ";
  }
  // Reached only by a value outside the enum: every kind returns above. Leaving out a default lets
  // the compiler warn when a new kind is not handled.
  return "";
}

const char* error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Storage: return "storage";
    case ErrorKind::Encryption: return "encryption";
    case ErrorKind::Ocr: return "ocr";
    case ErrorKind::Export: return "export";
    case ErrorKind::Auth: return "auth";
    case ErrorKind::NotFound: return "not_found";
    case ErrorKind::Internal: return "internal";
    case ErrorKind::Backup: return "backup";
    case ErrorKind::Image: return "image";
    case ErrorKind::Offline: return "offline";
    case ErrorKind::Unreachable: return "unreachable";
    case ErrorKind::Timeout: return "timeout";
    case ErrorKind::Certificate: return "certificate";
    case ErrorKind::NotAnImage: return "not_an_image";
    case ErrorKind::TooLarge: return "too_large";
    case ErrorKind::Locked: return "locked";
    case ErrorKind::WrongPassword: return "wrong_password";
    case ErrorKind::RetryLater: return "retry_later";
    case ErrorKind::Refused: return "refused";
  }
  // A value outside the enum is named like an unexpected fault, so the caller gets a known name
  // rather than an empty one.
  return "internal";
}

std::string AppError::message() const {
  return error_prefix(kind) + detail;
}
