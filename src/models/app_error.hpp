#pragma once
// The error of every command: a kind plus a detail; it leaves the core as message() with the
// kind's name (error_kind_name) beside it, so the interface can explain it without reading text.
#include <string>

#include "util/result.hpp"

enum class ErrorKind {
  Storage,
  Encryption,
  Ocr,
  Export,
  Auth,
  NotFound,
  Internal,
  Backup,
  Image,
  // The account service could not be asked: no network, not reachable, no answer in time, a
  // certificate that does not verify. Their messages read as Auth's.
  Offline,
  Unreachable,
  Timeout,
  Certificate,
  // A picture the core refuses before anything reads it: not PNG, JPEG or WebP, or too large.
  // Their messages read as Image's.
  NotAnImage,
  TooLarge,
  // The app lock: a command that needs the data key while the vault is locked; an unlock
  // password or recovery key that does not open it; too many such attempts, wait (the seconds
  // in the detail).
  Locked,
  WrongPassword,
  RetryLater,
  // A request the rules do not allow in the present state or with these values (a password too
  // short, turning on a lock that is already on): nothing was changed, nothing is broken.
  Refused,
};

struct AppError {
  ErrorKind kind;
  std::string detail;

  // The kind's prefix followed directly by the detail, e.g. "数据库错误: FOREIGN KEY constraint
  // failed".
  std::string message() const;

  static AppError storage(std::string d) { return {ErrorKind::Storage, std::move(d)}; }
  static AppError refused(std::string d) { return {ErrorKind::Refused, std::move(d)}; }
  static AppError encryption(std::string d) { return {ErrorKind::Encryption, std::move(d)}; }
  static AppError ocr(std::string d) { return {ErrorKind::Ocr, std::move(d)}; }
  static AppError export_(std::string d) { return {ErrorKind::Export, std::move(d)}; }
  static AppError auth(std::string d) { return {ErrorKind::Auth, std::move(d)}; }
  static AppError not_found(std::string d) { return {ErrorKind::NotFound, std::move(d)}; }
  // A fault the command did not expect (an exception that left its body).
  static AppError internal(std::string d) { return {ErrorKind::Internal, std::move(d)}; }
  static AppError backup(std::string d) { return {ErrorKind::Backup, std::move(d)}; }
  static AppError image(std::string d) { return {ErrorKind::Image, std::move(d)}; }
  // "已锁定: 请先解锁".
  static AppError locked() { return {ErrorKind::Locked, "请先解锁"}; }
  // Wraps a lower layer's error with `kind`, taking its text as the detail.
  static AppError from(ErrorKind kind, const Error& e) { return {kind, e.text}; }
};

const char* error_prefix(ErrorKind kind);
// The kind as the bridge names it: "storage", "offline", "not_an_image", …
const char* error_kind_name(ErrorKind kind);

template <class T>
using CommandResult = Result<T, AppError>;

// ---- Propagation ----
// A lower layer's failure leaves a command's rule as an AppError of the kind the rule names; an
// AppError passes through with its own kind. C++ has no `?` operator and errors must not cross
// the bridge as exceptions, so two macros spell the early return once instead of at every call:
//
//   ZN_TRY(ErrorKind::Storage, repo::delete_field(conn, id));
//   ZN_TRY_ASSIGN(auto fields, ErrorKind::Storage, repo::list_fields_for_type(conn, id));
inline AppError as_app_error(ErrorKind kind, const Error& e) {
  return AppError::from(kind, e);
}
inline AppError as_app_error(ErrorKind /*kind*/, AppError e) {
  return e;
}

#define ZN_CONCAT_INNER(a, b) a##b
#define ZN_CONCAT(a, b) ZN_CONCAT_INNER(a, b)

#define ZN_TRY(kind, expr)                                             \
  do {                                                                 \
    auto&& zn_try_result = (expr);                                     \
    if (!zn_try_result) {                                              \
      return ::as_app_error((kind), std::move(zn_try_result).error()); \
    }                                                                  \
  } while (0)

#define ZN_TRY_ASSIGN(lhs, kind, expr) \
  ZN_TRY_ASSIGN_IMPL(ZN_CONCAT(zn_try_result_, __LINE__), lhs, kind, expr)
#define ZN_TRY_ASSIGN_IMPL(tmp, lhs, kind, expr)                   \
  auto tmp = (expr);                                               \
  if (!tmp) return ::as_app_error((kind), std::move(tmp).error()); \
  lhs = std::move(tmp).value()
