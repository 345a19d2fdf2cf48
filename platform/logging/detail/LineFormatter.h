// Expansion of a destination's line template (see LogBackend.h for the tokens), as an spdlog
// formatter so it runs on the destination's own queue.
//
// A line reaches the formatter as an spdlog message whose payload packs the file text, the
// function text and the message (`packLine`): spdlog's message has no fields for texts of ours.
// Not thread-safe: each destination owns one formatter.
#pragma once

#include <spdlog/formatter.h>

#include <array>
#include <cstdint>
#include <memory>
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

void packLine(std::string& out, std::string_view file, std::string_view function,
              std::string_view message);
[[nodiscard]] LineRecord unpackLine(const spdlog::details::log_msg& msg);

[[nodiscard]] spdlog::level::level_enum toSpdlogLevel(LogBackendLevel level);
[[nodiscard]] LogBackendLevel fromSpdlogLevel(spdlog::level::level_enum level);

// Removes trailing white space (ASCII and the other Unicode white-space characters) from the
// first `size` bytes of UTF-8 text; returns the new size.
[[nodiscard]] std::size_t trimmedSize(const char* text, std::size_t size);

struct LineStyle {
  std::string lineTemplate;
  std::array<std::string, kLogBackendLevelCount> labels;
  std::array<std::string, kLogBackendLevelCount> markers;
  std::optional<std::pair<std::string, std::string>> localeAndTimeZone;
};

class LineFormatter final : public spdlog::formatter {
 public:
  explicit LineFormatter(LineStyle style);
  ~LineFormatter() override;

  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  [[nodiscard]] std::unique_ptr<spdlog::formatter> clone() const override;

  // Appends the expanded line (not trimmed, no line feed) to `dest`.
  void formatRecord(const LineRecord& record, spdlog::memory_buf_t& dest);

 private:
  struct Segment;
  struct DateToken;

  void appendDate(DateToken& token, Date time, spdlog::memory_buf_t& dest);

  LineStyle style_;
  std::vector<Segment> segments_;
  std::vector<DateToken> dates_;
};

}  // namespace platform::detail
