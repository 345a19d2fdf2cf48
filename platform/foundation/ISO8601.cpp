/*
 * Formats instants and system-clock dates as UTC ISO 8601 text with milliseconds, and parses the
 * four-digit-year form back into a date. Both formatters reduce their input to a whole count of
 * milliseconds since 1970 and pass it to formatMilliseconds. That function splits off the time of
 * day and converts the day count with civilFromDays. iso8601(Instant) first shifts from the 2001
 * reference and clamps to the calendar's bounds, so huge or NaN values still print.
 */
#include "platform/foundation/ISO8601.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace platform {
namespace {

// The calendar's first and last milliseconds, counted from 1970 (the bounds of the platform's
// calendar arithmetic).
constexpr double kFirstMillisecond = -184303902528000000.0;
constexpr double kLastMillisecond = 183882168921600000.0;
// Seconds from 1970 to the 2001 reference, matching Instant::unixEpoch. Adding it turns
// sinceReferenceDate into Unix seconds.
constexpr double kReferenceUnixSeconds = 978307200.0;

struct Civil {
  // Signed and 64-bit, so years far outside 0..9999 and before year 0 fit.
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Proleptic Gregorian date of a day count from 1970-01-01 (days of any sign).
Civil civilFromDays(std::int64_t days) {
  // Moves the origin to 0000-03-01, so each computed year runs March to February and the leap day
  // falls at its end.
  days += 719468;
  // 146097 is the number of days in a 400-year Gregorian cycle. Subtracting 146096 from a negative
  // count makes the division round down: days = -1 gives era -1, not 0.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<std::uint64_t>(days - era * 146097);
  const std::uint64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // The month index runs 0 for March through 11 for February. The formula maps a day of that year
  // to its month, for example day 0 gives 0 (March) and day 306 gives 10 (January).
  const std::uint64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const auto day = static_cast<unsigned>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  // January and February belong to the next civil year, hence the +1.
  const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
  return {year, month, day};
}

// The text of a count of milliseconds since 1970 (of either sign).
std::string formatMilliseconds(std::int64_t total) {
  constexpr std::int64_t kDay = 86400000;
  std::int64_t days = total / kDay;
  std::int64_t rest = total % kDay;
  // C++ division truncates toward zero, so total = -1 first gives days 0 and rest -1. It becomes
  // days -1 and rest 86399999, which prints 1969-12-31T23:59:59.999Z.
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  const Civil date = civilFromDays(days);
  const auto hour = static_cast<int>(rest / 3600000);
  const auto minute = static_cast<int>(rest / 60000 % 60);
  const auto second = static_cast<int>(rest / 1000 % 60);
  const auto milli = static_cast<int>(rest % 1000);
  char year[32];
  // Year -1 prints as "-0001" and year 12345 as "+12345". Years 0 to 9999 are padded to four
  // digits.
  if (date.year < 0) {
    std::snprintf(year, sizeof year, "-%04lld", static_cast<long long>(-date.year));
  } else if (date.year > 9999) {
    std::snprintf(year, sizeof year, "+%lld", static_cast<long long>(date.year));
  } else {
    std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(date.year));
  }
  char text[96];
  std::snprintf(text, sizeof text, "%s-%02u-%02uT%02d:%02d:%02d.%03dZ", year, date.month, date.day,
                hour, minute, second, milli);
  return text;
}

}  // namespace

std::string iso8601(Instant instant) {
  // Flooring rounds toward earlier times for negatives too: -0.0005 s becomes -1 ms, not 0.
  double millis = std::floor((instant.sinceReferenceDate + kReferenceUnixSeconds) * 1000.0);
  // Every comparison with NaN is false, so NaN lands here and prints as the first millisecond.
  if (!(millis >= kFirstMillisecond)) millis = kFirstMillisecond;  // NaN too
  if (millis > kLastMillisecond) millis = kLastMillisecond;
  // After clamping, the value lies within int64 range, so this cast is defined.
  return formatMilliseconds(static_cast<std::int64_t>(millis));
}

std::string iso8601(Date date) {
  using namespace std::chrono;
  // floor, not duration_cast, so a date before 1970 with a sub-millisecond part rounds down like
  // the Instant path.
  return formatMilliseconds(floor<milliseconds>(date.time_since_epoch()).count());
}

std::optional<Date> dateFromISO8601(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
  std::string s(text);
  int consumed = 0;
  // %n is not counted in the return value, so 6 means all six fields were read. consumed then
  // marks where the seconds end. The copy into s gives sscanf a terminated string.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                  &second, &consumed) != 6) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(static_cast<std::size_t>(consumed));
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    int digits = 0;
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
      // Only the first three digits count, then short fractions are scaled up: ".5" becomes 500
      // and ".123456" becomes 123.
      if (digits < 3) millis = millis * 10 + (rest.front() - '0');
      ++digits;
      rest.remove_prefix(1);
    }
    for (; digits < 3; ++digits) millis *= 10;
  }
  // Only a literal Z may follow, so numeric offsets such as "+02:00" give nullopt.
  if (rest != "Z") return std::nullopt;
  using namespace std::chrono;
  const sys_days days =
      year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  // The components are summed as durations from the day's start, then cast to the clock's own
  // tick.
  return time_point_cast<system_clock::duration>(days + hours{hour} + minutes{minute} +
                                                 seconds{second} + milliseconds{millis});
}

}  // namespace platform
