/*
 * Compiles a destination's line template once into a list of segments, then expands it for each
 * record by appending every segment's text to a caller's buffer. The constructor scans for "$x"
 * tokens; "$D…$d" encloses a date pattern that becomes a DateToken holding either a whole-pattern
 * formatter or a formatter for everything before trailing milliseconds. formatRecord walks the
 * segments in order, and appendDate updates the token's per-second text cache, so formatting
 * changes the formatter's state. trimmedSize is a separate helper that strips trailing white space
 * from UTF-8 text after formatting.
 */
#include "platform/logging/detail/LineFormatter.h"

#include <charconv>
#include <limits>

namespace platform::detail {

namespace {

enum class SegmentKind { literal, marker, date, fileName, function, lineNumber, label, message };

void append(std::string& dest, std::string_view text) { dest.append(text); }

// Code points that trimming removes; the default branch also covers the range 0x2000 through
// 0x200A.
bool isWhiteSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

struct LineFormatter::Segment {
  SegmentKind kind;
  std::string text;      // literal text
  std::size_t date = 0;  // index into dates_
};

struct LineFormatter::DateToken {
  // Patterns ending in "SSS" (milliseconds) format everything before the milliseconds once per
  // second and append the three digits; every line of a busy second reuses that text. Only for
  // locales whose digits are ASCII.
  std::optional<DateFormatter> wholeFormatter;
  std::optional<DateFormatter> secondsFormatter;
  std::int64_t cachedSecond = std::numeric_limits<std::int64_t>::min();
  std::string cachedText;
};

// Walks backward one code point at a time and stops at the first one that is not white space;
// "ab\xC2\xA0 " of size 5 drops the space to size 4, then decodes C2 A0 to 0xA0 and drops it to
// size 2, and stops at 'b'.
std::size_t trimmedSize(const char* text, std::size_t size) {
  while (size > 0) {
    // Step back over one UTF-8 sequence.
    std::size_t start = size - 1;
    // At most three continuation bytes are stepped over, so a sequence is never longer than four
    // bytes.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           size - start < 4) {
      --start;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text + start);
    const std::size_t length = size - start;
    char32_t c = 0;
    if (length == 1) {
      c = bytes[0];
    } else if (length == 2 && (bytes[0] & 0xE0) == 0xC0) {
      c = (char32_t{bytes[0] & 0x1Fu} << 6) | (bytes[1] & 0x3Fu);
    } else if (length == 3 && (bytes[0] & 0xF0) == 0xE0) {
      c = (char32_t{bytes[0] & 0x0Fu} << 12) | (char32_t{bytes[1] & 0x3Fu} << 6) |
          (bytes[2] & 0x3Fu);
    } else {
      // Four-byte and malformed sequences end the trim, and their bytes are kept.
      return size;
    }
    if (!isWhiteSpace(c)) return size;
    size = start;
  }
  return size;
}

// A '$' as the last character or before an unknown letter stays literal text, as does every other
// character outside a token.
LineFormatter::LineFormatter(LineStyle style) : style_(std::move(style)) {
  const std::string& t = style_.lineTemplate;
  std::string literal;
  auto flushLiteral = [&] {
    if (!literal.empty()) segments_.push_back({SegmentKind::literal, std::move(literal), 0});
    literal.clear();
  };
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '$' || i + 1 >= t.size()) {
      literal += t[i];
      continue;
    }
    const char token = t[i + 1];
    SegmentKind kind;
    switch (token) {
      case 'C':
        kind = SegmentKind::marker;
        break;
      case 'c':
        kind = SegmentKind::literal;
        break;
      case 'N':
        kind = SegmentKind::fileName;
        break;
      case 'F':
        kind = SegmentKind::function;
        break;
      case 'l':
        kind = SegmentKind::lineNumber;
        break;
      case 'L':
        kind = SegmentKind::label;
        break;
      case 'M':
        kind = SegmentKind::message;
        break;
      case 'D':
        kind = SegmentKind::date;
        break;
      default:
        literal += t[i];
        continue;
    }
    ++i;
    if (token == 'c') continue;  // no destination of ours closes its level marker
    flushLiteral();
    if (kind != SegmentKind::date) {
      segments_.push_back({kind, {}, 0});
      continue;
    }
    // The pattern runs to the next "$d" or to the end of the template; for "$Dyyyy$d", i is 1
    // here, end is 6, the pattern is "yyyy", and i becomes 7 so the loop's ++i moves past the 'd'.
    const std::size_t end = t.find("$d", i + 1);
    const std::string pattern =
        t.substr(i + 1, end == std::string::npos ? std::string::npos : end - (i + 1));
    i = end == std::string::npos ? t.size() : end + 1;
    DateToken date;
    auto makeFormatter = [&](std::string_view p) {
      if (style_.localeAndTimeZone) {
        return DateFormatter(p, style_.localeAndTimeZone->first, style_.localeAndTimeZone->second);
      }
      return DateFormatter(p);
    };
    // The shortcut needs "SSS" at the very end and no 'S', quote or 'A' before it, so the first
    // such character found is the trailing "SSS".
    const bool millisecondsLast = pattern.size() >= 3 &&
                                  pattern.compare(pattern.size() - 3, 3, "SSS") == 0 &&
                                  pattern.find_first_of("S'A", 0) == pattern.size() - 3;
    // The three digits are appended as ASCII, so the shortcut holds only where the locale writes
    // ASCII digits; a locale with digits of its own formats the whole pattern every time.
    const auto probe = Date(std::chrono::seconds(0)) + std::chrono::milliseconds(123);
    // Formatting 123 ms alone must give exactly "123" for the locale's digits to count as ASCII.
    if (millisecondsLast && makeFormatter("SSS").string(probe) == "123") {
      date.secondsFormatter.emplace(makeFormatter(pattern.substr(0, pattern.size() - 3)));
    } else {
      date.wholeFormatter.emplace(makeFormatter(pattern));
    }
    dates_.push_back(std::move(date));
    segments_.push_back({SegmentKind::date, {}, dates_.size() - 1});
  }
  flushLiteral();
}

LineFormatter::~LineFormatter() = default;

// Either the whole pattern is formatted per line, or cached text for the current second is reused
// and three digits appended.
void LineFormatter::appendDate(DateToken& token, Date time, std::string& dest) {
  if (token.wholeFormatter) {
    append(dest, token.wholeFormatter->string(time));
    return;
  }
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  // Division truncates toward zero, so a negative remainder is moved into the previous second: -1
  // ms gives second -1 and fraction 999.
  std::int64_t second = millis / 1000;
  std::int64_t fraction = millis % 1000;
  if (fraction < 0) {
    fraction += 1000;
    second -= 1;
  }
  // The seconds text is formatted only when a line falls in a new second.
  if (second != token.cachedSecond) {
    token.cachedText = token.secondsFormatter->string(Date(std::chrono::seconds(second)));
    token.cachedSecond = second;
  }
  append(dest, token.cachedText);
  // The fraction always gives three digits, zero-padded: 45 ms appends "045".
  const char digits[3] = {static_cast<char>('0' + fraction / 100),
                          static_cast<char>('0' + fraction / 10 % 10),
                          static_cast<char>('0' + fraction % 10)};
  dest.append(digits, 3);
}

void LineFormatter::formatRecord(const LineRecord& record, std::string& dest) {
  // The level indexes markers and labels, so it must be below kLogBackendLevelCount.
  const auto level = static_cast<std::size_t>(record.level);
  for (const Segment& segment : segments_) {
    switch (segment.kind) {
      case SegmentKind::literal:
        append(dest, segment.text);
        break;
      case SegmentKind::marker:
        append(dest, style_.markers[level]);
        break;
      case SegmentKind::date:
        appendDate(dates_[segment.date], record.time, dest);
        break;
      case SegmentKind::fileName:
        append(dest, sourceFileBaseName(record.file));
        break;
      case SegmentKind::function:
        append(dest, record.function);
        break;
      case SegmentKind::lineNumber: {
        char digits[16];
        // Sixteen bytes hold any int, sign included.
        const auto end = std::to_chars(digits, digits + sizeof digits, record.line).ptr;
        dest.append(digits, end);
        break;
      }
      case SegmentKind::label:
        append(dest, style_.labels[level]);
        break;
      case SegmentKind::message:
        append(dest, record.message);
        break;
    }
  }
}

}  // namespace platform::detail
