// Error values of the platform layer, and a small result type.
//
// Operating-system errors are turned into `platform::Error` in one place (`posixError`), so every
// file operation reports the same shape: a domain, a code and a readable description that names
// the path. Components never throw these; they hand them back as values.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace platform {

struct Error {
  std::string domain;       // kCocoaErrorDomain for file operations, else the component's own
  int code = 0;             // errno for file operations
  std::string description;  // readable text naming the operation and the path

  // The platform's text description of the error, as log lines print it.
  [[nodiscard]] const std::string& localizedDescription() const { return description; }
};

// The platform's domain of file, archiving and object-store errors. File operations report their
// errno as the code; the named codes below are the platform's own.
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";

inline constexpr int kFileReadNoPermissionError = 257;
inline constexpr int kFileReadInvalidFileNameError = 258;
inline constexpr int kFileReadCorruptFileError = 259;
inline constexpr int kCoderReadCorruptError = 4864;
inline constexpr int kCoderValueNotFoundError = 4865;

// The one place where errno becomes an Error.
[[nodiscard]] Error posixError(int err, std::string_view operation,
                               const std::filesystem::path& path);
[[nodiscard]] Error posixError(const std::error_code& ec, std::string_view operation,
                               const std::filesystem::path& path);

// Either a value or an Error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : v_(std::move(error)) {}  // NOLINT: implicit by design

  [[nodiscard]] bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  [[nodiscard]] const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Outcome of an operation that yields nothing but may fail. Tested the way `Result` is:
// `status.ok()` means success. There is deliberately no conversion to bool, so that no reader has
// to remember which of the two types is true on failure.
class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  Status(Error error)
      : error_(std::move(error)) {}  // NOLINT: implicit, so `return posixError(...)`

  [[nodiscard]] bool ok() const { return !error_.has_value(); }
  // The failure; only meaningful when !ok().
  [[nodiscard]] const Error& error() const& { return *error_; }
  [[nodiscard]] Error&& error() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

}  // namespace platform
