// The project's one JSON layer on top of Boost.JSON: how numbers are written and read, how deep a
// document may nest, and a compact writer for documents held as `boost::json::value`.
//
// Numbers are written in their shortest form that reads back the same ("0.25", "2.5", "1e+300"),
// never as Boost.JSON's own "2.5E0". Numbers are read correctly rounded; a number too small for a
// double reads as zero (of its sign), as the platform's decoder does, and a number too large has no
// value. Every JSON reader of the system takes the same nesting limit (parseOptions) and the same
// rule for a repeated key: the last occurrence wins. Thread-safe.
#pragma once

#include <boost/json/parse_options.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::jsonio {

// Arrays and objects nested deeper than this fail a document, as in the platform's decoder.
inline constexpr std::size_t kMaxDepth = 512;

// Standard JSON only, nested at most kMaxDepth.
[[nodiscard]] boost::json::parse_options parseOptions();

// Appends the shortest text that reads back as `value`; false (nothing appended) for infinities
// and NaN, which JSON cannot hold.
bool appendNumber(std::string& out, double value);
void appendNumber(std::string& out, std::int64_t value);
void appendNumber(std::string& out, std::uint64_t value);
// Appends `text` as a JSON string, quotes included; the bytes are taken as UTF-8 and only the
// quote, the backslash and control characters are escaped.
void appendString(std::string& out, std::string_view text);

// The value of JSON number text, correctly rounded; nullopt when it is too large for a double or
// is no JSON number.
[[nodiscard]] std::optional<double> parseNumber(std::string_view text);
// `value` as a 64-bit integer when it is one: 1e3 and 1000.0 are, 1.5 and 2^63 are not.
[[nodiscard]] std::optional<std::int64_t> integerValue(double value);
// The same for JSON number text.
[[nodiscard]] std::optional<std::int64_t> parseInteger(std::string_view text);

// Compact JSON text of `value`, numbers as appendNumber writes them; a double that is not finite
// is written as null.
[[nodiscard]] std::string serialize(const boost::json::value& value);
void serializeAppend(const boost::json::value& value, std::string& out);

}  // namespace platform::jsonio
