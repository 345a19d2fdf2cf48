#include "platform/foundation/DateFormatter.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>

namespace platform {

struct DateFormatter::Impl {
  std::unique_ptr<icu::DateFormat> format;
};

namespace {

std::unique_ptr<icu::SimpleDateFormat> makeFormat(std::string_view pattern,
                                                  const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU takes any text as a locale name but marks a malformed one bogus, and some patterns (the
  // day periods of "B") then read its missing name; such a name formats as the root locale.
  auto format = std::make_unique<icu::SimpleDateFormat>(
      icu::UnicodeString::fromUTF8(
          icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
      locale.isBogus() ? icu::Locale::getRoot() : locale, status);
  if (U_FAILURE(status)) return nullptr;
  return format;
}

icu::DateFormat::EStyle icuStyle(DateFormatStyle style) {
  switch (style) {
    case DateFormatStyle::none:
      return icu::DateFormat::kNone;
    case DateFormatStyle::shortStyle:
      return icu::DateFormat::kShort;
    case DateFormatStyle::medium:
      return icu::DateFormat::kMedium;
    case DateFormatStyle::longStyle:
      return icu::DateFormat::kLong;
    case DateFormatStyle::full:
      return icu::DateFormat::kFull;
  }
  return icu::DateFormat::kNone;
}

}  // namespace

DateFormatter::DateFormatter(DateFormatStyle dateStyle, DateFormatStyle timeStyle)
    : impl_(std::make_unique<Impl>()) {
  impl_->format.reset(
      icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle)));
}

DateFormatter::DateFormatter(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
  impl_->format = makeFormat(pattern, icu::Locale::getDefault());
}

DateFormatter::DateFormatter(std::string_view pattern, std::string_view locale,
                             std::string_view timeZone)
    : impl_(std::make_unique<Impl>()) {
  impl_->format = makeFormat(pattern, icu::Locale(std::string(locale).c_str()));
  if (impl_->format) {
    impl_->format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
        icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size())))));
  }
}

DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

std::string DateFormatter::string(Date date) const {
  if (!impl_ || !impl_->format) return {};
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
  icu::UnicodeString text;
  impl_->format->format(static_cast<UDate>(millis), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Through whole nanoseconds and long double, so that a double read from JSON or a store comes
// back bit for bit: plain double arithmetic on Unix seconds loses the last digits.
double timeIntervalSinceReferenceDate(Date date) {
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count() -
      kReferenceDateUnixSeconds * 1000000000LL;
  return static_cast<double>(static_cast<long double>(nanos) / 1e9L);
}

Date dateWithTimeIntervalSinceReferenceDate(double seconds) {
  // A damaged file can hold NaN; it reads as the reference date rather than an arbitrary end.
  if (std::isnan(seconds)) return Date(std::chrono::seconds(kReferenceDateUnixSeconds));
  long double nanos = std::round(static_cast<long double>(seconds) * 1e9L);
  // Instants beyond what the clock can hold (about the years 1678 to 2262, and a damaged file can
  // hold 1e40) are pinned to its ends rather than overflowing.
  constexpr long double kLimit = 8.2e18L;
  if (nanos < -kLimit) nanos = -kLimit;
  if (nanos > kLimit) nanos = kLimit;
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(
      static_cast<std::int64_t>(nanos) + kReferenceDateUnixSeconds * 1000000000LL)));
}

}  // namespace platform
