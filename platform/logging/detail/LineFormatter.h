// Expansion of a destination's line template (see LogBackend.h for the tokens). The destination's
// worker calls it directly for each line it writes. Not thread-safe: each destination owns one
// formatter.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/DateFormatter.h"
#include "platform/logging/LogBackend.h"

namespace platform::detail {

struct LineRecord {
  LogBackendLevel level = LogBackendLevel::info;
  Date time;
  std::string_view file;
  std::string_view function;
  int line = 0;
  std::string_view message;
};

// Removes trailing white space (ASCII and the other Unicode white-space characters) from the
// first `size` bytes of UTF-8 text; returns the new size.
[[nodiscard]] std::size_t trimmedSize(const char* text, std::size_t size);

struct LineStyle {
  std::string lineTemplate;
  std::array<std::string, kLogBackendLevelCount> labels;
  std::array<std::string, kLogBackendLevelCount> markers;
  std::optional<std::pair<std::string, std::string>> localeAndTimeZone;
};

class LineFormatter {
 public:
  explicit LineFormatter(LineStyle style);
  ~LineFormatter();
  LineFormatter(const LineFormatter&) = delete;
  LineFormatter& operator=(const LineFormatter&) = delete;

  // Appends the expanded line (not trimmed, no line feed) to `dest`.
  void formatRecord(const LineRecord& record, std::string& dest);

 private:
  struct Segment;
  struct DateToken;

  void appendDate(DateToken& token, Date time, std::string& dest);

  LineStyle style_;
  std::vector<Segment> segments_;
  std::vector<DateToken> dates_;
};

}  // namespace platform::detail
