// Date formatting with ICU patterns ("yyyy-MM-dd", "dd MMM HH:mm:ss.SSS") in the current locale,
// calendar and time zone (from the environment: LANG/LC_ALL and TZ).
//
// A formatter is not thread-safe; give each thread or serial queue its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

using Date = std::chrono::system_clock::time_point;

// The locale's own date and time forms. `medium` is what the platform calls an abbreviated date
// ("Dec 17, 2026") and a standard time (with seconds, no time zone); `none` leaves the part out.
enum class DateFormatStyle { none, shortStyle, medium, longStyle, full };

class DateFormatter {
 public:
  explicit DateFormatter(std::string_view pattern);
  // The locale's forms in the current locale and time zone.
  DateFormatter(DateFormatStyle dateStyle, DateFormatStyle timeStyle);
  // A formatter in a fixed locale and time zone (for example "en_US_POSIX" and "UTC").
  DateFormatter(std::string_view pattern, std::string_view locale, std::string_view timeZone);
  ~DateFormatter();
  DateFormatter(DateFormatter&&) noexcept;
  DateFormatter& operator=(DateFormatter&&) noexcept;
  DateFormatter(const DateFormatter&) = delete;
  DateFormatter& operator=(const DateFormatter&) = delete;

  [[nodiscard]] std::string string(Date date) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Seconds since 2001-01-01 00:00:00 UTC, the reference instant of stored dates.
inline constexpr std::int64_t kReferenceDateUnixSeconds = 978307200;
[[nodiscard]] double timeIntervalSinceReferenceDate(Date date);
// Instants beyond the clock's range (about the years 1678 to 2262) give its earliest or latest
// instant; NaN gives the reference instant.
[[nodiscard]] Date dateWithTimeIntervalSinceReferenceDate(double seconds);

}  // namespace platform
