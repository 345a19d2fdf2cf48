// The errors of importing cards and folders, raised as one typed exception.
#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillory {

class ImportError : public std::exception {
 public:
  enum class Case {
    decodingError,
    duplicateIdentifier,
    noFileSelected,
    fileAccessDenied,
    noJSONFileInArchive
  };

  explicit ImportError(Case c, std::exception_ptr underlying = nullptr)
      : case_(c), underlying_(std::move(underlying)) {}

  [[nodiscard]] Case errorCase() const { return case_; }
  // The underlying error of `decodingError`.
  [[nodiscard]] const std::exception_ptr& underlying() const { return underlying_; }
  // The case's name; the cases carry no text of their own.
  [[nodiscard]] const char* what() const noexcept override;

 private:
  Case case_;
  std::exception_ptr underlying_;
};

}  // namespace quillory
