// What the host has read of an extension's answers, handed out line by line.
//
// An answer can be one very long line (a card named with millions of characters) that arrives in
// many reads of a pipe's size; each byte is searched for the line end only once, so taking the
// line costs time in proportion to its length, not to its length squared.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::host {

class LineBuffer {
 public:
  void append(std::string_view bytes) { buffer_.append(bytes); }

  // The next whole line without its line feed, or nullopt while it is incomplete.
  [[nodiscard]] std::optional<std::string> takeLine() {
    const std::size_t end = buffer_.find('\n', searched_);
    searchedBytes_ += (end == std::string::npos ? buffer_.size() : end + 1) - searched_;
    if (end == std::string::npos) {
      searched_ = buffer_.size();
      return std::nullopt;
    }
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    searched_ = 0;
    return line;
  }

  // How many bytes the line-end searches have looked at so far.
  [[nodiscard]] std::size_t searchedBytes() const { return searchedBytes_; }

 private:
  std::string buffer_;
  std::size_t searched_ = 0;  // bytes of buffer_ known to hold no line feed
  std::size_t searchedBytes_ = 0;
};

}  // namespace quillory::host
