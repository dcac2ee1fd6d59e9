#pragma once
// Errors as values: a Result holds either the value or the error, never both.
#include <string>
#include <utility>
#include <variant>

// What a caller may act on in a lower layer's error; the text is only ever shown or logged.
enum class ErrorCode {
  Failed,
  // The row, file or folder asked for does not exist.
  NotFound,
  // The input would need more than the limit the caller set (bytes, entries, memory).
  TooLarge,
  // A password or key that does not open what it was given for.
  WrongSecret,
};

// The generic error of lower layers: the underlying library's or system's own text.
struct Error {
  std::string text;
  ErrorCode code = ErrorCode::Failed;

  bool not_found() const { return code == ErrorCode::NotFound; }
  bool too_large() const { return code == ErrorCode::TooLarge; }
  bool wrong_secret() const { return code == ErrorCode::WrongSecret; }
};

// Result of an operation that yields nothing on success.
struct Unit {};

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(E error)
      : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E = Error>
using Status = Result<Unit, E>;

inline Error make_error(std::string text) {
  return Error{std::move(text)};
}
