/*
 * Formats JSON numbers and strings, writes boost::json values compactly, and parses number text,
 * mapping underflow to a signed zero. serializeAppend walks a value recursively: numbers go
 * through appendNumber, and strings and object keys go through appendString. parseInteger applies
 * integerValue to what parseNumber returns. parseNumber consults belowOne only when from_chars
 * reports that the value is out of range.
 */
#include "platform/foundation/JSON.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace platform::jsonio {

boost::json::parse_options parseOptions() {
  boost::json::parse_options options;
  // Only the depth limit is changed; every other option keeps Boost's default.
  options.max_depth = kMaxDepth;
  return options;
}

bool appendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) return false;
  char buffer[32];
  // to_chars with no format gives the shortest text that reads back exactly. 32 bytes covers the
  // longest such double, for example "-2.2250738585072014e-308".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
  return true;
}

void appendNumber(std::string& out, std::int64_t value) {
  // The longest int64 text, its minimum, is 20 characters.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void appendNumber(std::string& out, std::uint64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void appendString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Bytes that need no escape are copied in runs up to the next escaped byte rather than one at a
  // time.
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes 0x80 and above pass unchanged, so multi-byte UTF-8 sequences stay intact.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

namespace {

// Whether the number text (valid JSON) is below 1 in magnitude: the power of ten of its first
// significant digit is negative. Only such a number can underflow.
bool belowOne(std::string_view text) {
  std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
  bool seenPoint = false;
  long long digitsBeforePoint = 0;
  long long leadingZerosAfterPoint = 0;
  bool significant = false;
  // Scans only the mantissa, stopping at the exponent marker.
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      seenPoint = true;
      continue;
    }
    // Zeros before the first significant digit are skipped; only those after the point shift the
    // position.
    if (!significant && text[i] == '0') {
      if (seenPoint) ++leadingZerosAfterPoint;
      continue;
    }
    significant = true;
    if (!seenPoint) ++digitsBeforePoint;
  }
  long long exponent = 0;
  if (i < text.size()) {
    std::string_view digits = text.substr(i + 1);
    const bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    for (char d : digits) {
      // Clamped so a very long exponent cannot overflow long long while the digits accumulate.
      exponent = std::min<long long>(exponent * 10 + (d - '0'), 1'000'000'000);
    }
    if (negative) exponent = -exponent;
  }
  // The power of ten of the first significant digit, before the exponent.
  const long long position =
      digitsBeforePoint > 0 ? digitsBeforePoint - 1 : -(leadingZerosAfterPoint + 1);
  // Example: "0.00123e-400" has 2 leading zeros after the point, so position -3, and -403 < 0
  // means an underflow. "1e400" gives 0 + 400, not below one.
  return position + exponent < 0;
}

}  // namespace

std::optional<double> parseNumber(std::string_view text) {
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: trailing characters reject it.
  if (result.ptr != text.data() + text.size()) return std::nullopt;
  // from_chars reports both overflow and underflow as out of range; belowOne tells them apart.
  if (result.ec == std::errc::result_out_of_range) {
    if (!belowOne(text)) return std::nullopt;
    // The zero keeps the sign of the text, so "-1e-400" reads as -0.0.
    return !text.empty() && text[0] == '-' ? -0.0 : 0.0;
  }
  // from_chars also accepts "inf" and "nan" text, and the finiteness test rejects them.
  if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::int64_t> integerValue(double value) {
  // 9223372036854775808.0 is 2^63, exactly representable. -2^63 fits int64, but 2^63 does not,
  // hence the inclusive lower and exclusive upper bound. NaN fails the trunc comparison.
  if (std::trunc(value) != value || value < -9223372036854775808.0 ||
      value >= 9223372036854775808.0) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

// For example, "1e3" gives 1000, while "1.5" and "1e19" give nullopt.
std::optional<std::int64_t> parseInteger(std::string_view text) {
  const std::optional<double> value = parseNumber(text);
  if (!value) return std::nullopt;
  return integerValue(*value);
}

void serializeAppend(const boost::json::value& value, std::string& out) {
  switch (value.kind()) {
    // Each kind returns from its case, so nothing follows the switch.
    case boost::json::kind::null:
      out += "null";
      return;
    case boost::json::kind::bool_:
      out += value.get_bool() ? "true" : "false";
      return;
    case boost::json::kind::int64:
      appendNumber(out, value.get_int64());
      return;
    case boost::json::kind::uint64:
      appendNumber(out, value.get_uint64());
      return;
    case boost::json::kind::double_:
      if (!appendNumber(out, value.get_double())) out += "null";
      return;
    case boost::json::kind::string:
      appendString(out, value.get_string());
      return;
    case boost::json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value.get_array()) {
        if (!first) out += ',';
        first = false;
        serializeAppend(element, out);
      }
      out += ']';
      return;
    }
    case boost::json::kind::object: {
      out += '{';
      bool first = true;
      for (const auto& member : value.get_object()) {
        if (!first) out += ',';
        first = false;
        // Keys are escaped like any string and written in the object's stored order.
        appendString(out, member.key());
        out += ':';
        serializeAppend(member.value(), out);
      }
      out += '}';
      return;
    }
  }
}

std::string serialize(const boost::json::value& value) {
  std::string out;
  serializeAppend(value, out);
  return out;
}

}  // namespace platform::jsonio
