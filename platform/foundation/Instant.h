// A stored instant as the platform's date value holds it: any finite number of seconds since the
// reference instant 2001-01-01 00:00:00 UTC.
//
// `Date` (a system clock time point) counts 64-bit nanoseconds and so spans only about 292 years
// either side of 1970; the instants of stored records come from other programs and may lie far
// outside that span (a "last used" of 1e10 seconds, or -1e300). An `Instant` keeps every such value
// unchanged, orders by it and prints it, so a record read and written back is the same record.
#pragma once

#include <compare>
#include <string>

namespace platform {

struct Instant {
  double sinceReferenceDate = 0;  // seconds; finite

  // 1970-01-01 00:00:00 UTC.
  [[nodiscard]] static constexpr Instant unixEpoch() { return Instant{-978307200.0}; }

  friend constexpr auto operator<=>(const Instant&, const Instant&) = default;
};

// "2026-05-01T10:20:30.123Z": UTC, proleptic Gregorian calendar, milliseconds rounded down. Years
// after 9999 carry a "+" and years before 0 a "-" (year 0 is 1 BC). As the platform's calendar,
// the printed value stays within about 5.8 million years either side of the reference instant:
// beyond that the calendar's first or last millisecond is printed.
// Defined with the other ISO 8601 forms (ISO8601.h).
[[nodiscard]] std::string iso8601(Instant instant);

}  // namespace platform
