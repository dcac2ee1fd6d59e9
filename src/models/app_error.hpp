#pragma once
// The error of every command: a kind plus a detail; it leaves the core only as message().
#include <string>

#include "util/result.hpp"

enum class ErrorKind { Storage, Encryption, Ocr, Export, Auth, NotFound, Internal, Backup, Image };

struct AppError {
  ErrorKind kind;
  std::string detail;

  // The kind's prefix followed directly by the detail, e.g. "数据库错误: FOREIGN KEY constraint failed".
  std::string message() const;

  static AppError storage(std::string d) { return {ErrorKind::Storage, std::move(d)}; }
  static AppError encryption(std::string d) { return {ErrorKind::Encryption, std::move(d)}; }
  static AppError ocr(std::string d) { return {ErrorKind::Ocr, std::move(d)}; }
  static AppError export_(std::string d) { return {ErrorKind::Export, std::move(d)}; }
  static AppError auth(std::string d) { return {ErrorKind::Auth, std::move(d)}; }
  static AppError not_found(std::string d) { return {ErrorKind::NotFound, std::move(d)}; }
  // A fault the command did not expect (an exception that left its body).
  static AppError internal(std::string d) { return {ErrorKind::Internal, std::move(d)}; }
  static AppError backup(std::string d) { return {ErrorKind::Backup, std::move(d)}; }
  static AppError image(std::string d) { return {ErrorKind::Image, std::move(d)}; }
  // Wraps a lower layer's error with `kind`, taking its text as the detail.
  static AppError from(ErrorKind kind, const Error& e) { return {kind, e.text}; }
};

const char* error_prefix(ErrorKind kind);

template <class T>
using CommandResult = Result<T, AppError>;
