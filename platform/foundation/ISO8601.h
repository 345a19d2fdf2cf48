// ISO 8601 text of instants and dates, "2026-05-01T10:20:30.123Z": UTC, proleptic Gregorian
// calendar, milliseconds rounded down. The one such formatter of the system: stored records, widget
// entries and the widget host protocol all print through it.
//
// `iso8601(Instant)` is declared beside `Instant` (Instant.h); this header adds the system clock's
// dates and the parser. Pure functions, safe from any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Instant.h"

namespace platform {

using Date = std::chrono::system_clock::time_point;

[[nodiscard]] std::string iso8601(Date date);

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction]Z" (four-digit year, UTC only); digits of the fraction after
// the third are ignored. nullopt for any other text.
[[nodiscard]] std::optional<Date> dateFromISO8601(std::string_view text);

}  // namespace platform
