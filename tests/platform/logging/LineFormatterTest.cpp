/*
 * Checks LineFormatter, which expands a log line template. $C inserts the level's marker and
 * $D...$d formats the time with a date pattern in the style's locale and zone. $N gives the file's
 * base name, $F the function, $l the line number, $L the level label and $M the message. The tests
 * also check that the formatter's handling of the seconds part matches a full DateFormatter, and
 * check trimmedSize.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/foundation/DateFormatter.h"
#include "platform/logging/detail/LineFormatter.h"

namespace platform::detail {
namespace {

using namespace std::chrono_literals;

// 2025-03-05 09:41:07.512 UTC
const Date kTime = Date(std::chrono::seconds(1741167667)) + 512ms;

// The five labels and markers are listed in V, D, I, W, E order, so a warning picks "W-label" and
// "<w>". en_US_POSIX with UTC fixes the time text.
LineStyle style(std::string lineTemplate) {
  LineStyle s;
  s.lineTemplate = std::move(lineTemplate);
  s.labels = {"V-label", "D-label", "I-label", "W-label", "E-label"};
  s.markers = {"<v>", "<d>", "<i>", "<w>", "<e>"};
  s.localeAndTimeZone = std::make_pair("en_US_POSIX", "UTC");
  return s;
}

std::string expand(const std::string& lineTemplate, const LineRecord& record) {
  LineFormatter formatter(style(lineTemplate));
  std::string out;
  formatter.formatRecord(record, out);
  return out;
}

// A warning record with a fixed time, function and line, so only the file and message vary between
// cases.
LineRecord record(std::string_view file, std::string_view message = "hello") {
  LineRecord r;
  r.level = LogBackendLevel::warning;
  r.time = kTime;
  r.file = file;
  r.function = "load(from:)";
  r.line = 73;
  r.message = message;
  return r;
}

TEST(LineFormatter, ExpandsEveryToken) {
  struct Case {
    const char* lineTemplate;
    const char* expected;
  } cases[] = {
      {"$C[$Ddd MMM HH:mm:ss.SSS$d] : [$N.$F:$l] : [$L] : [3.2:120] : $M$c",
       "<w>[05 Mar 09:41:07.512] : [BrandCatalogStore.load(from:):73] : [W-label] : [3.2:120] : "
       "hello"},
      {"$Dyyyy-MM-dd$d|$M", "2025-03-05|hello"},
      {"$DHH:mm:ss$d $M", "09:41:07 hello"},
      {"plain text only", "plain text only"},
      {"$x$ $M $", "$x$ hello $"},  // unknown tokens and a lone "$" are copied
      {"$M$c$c", "hello"},
      {"[$D'at' HH:mm:ss.SSS$d]", "[at 09:41:07.512]"},  // quoted text: formatted whole
  };
  // Text outside tokens, such as "[3.2:120]", is copied as is. $c writes nothing in this style,
  // even twice.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lineTemplate);
    EXPECT_EQ(expand(c.lineTemplate, record("QuilloryResources/BrandCatalogStore.cpp")),
              c.expected);
  }
}

TEST(LineFormatter, ReducesTheFileTextToItsBaseName) {
  struct Case {
    const char* file;
    const char* expected;
  } cases[] = {
      {"QuilloryResources/BrandCatalogStore.cpp", "BrandCatalogStore"},
      {"/abs/path/to/Singletons.cpp", "Singletons"},
      {"RotatingLogic", "RotatingLogic"},
      {"dir.with.dots/File.tar.gz", "File"},
      {"Module/", ""},
      {"", ""},
  };
  // $N keeps what follows the last "/" and cuts at its first dot, so "File.tar.gz" gives "File". A
  // path ending in "/" gives an empty name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(expand("$N", record(c.file)), c.expected);
  }
}

TEST(LineFormatter, CachedSecondsAgreeWithFullPatternAcrossSecondsZonesAndDigits) {
  const std::string pattern = "dd MMM HH:mm:ss.SSS";
  // Locales with digits of their own write the milliseconds in them too.
  const std::pair<const char*, const char*> places[] = {{"en_US_POSIX", "UTC"},
                                                        {"en_US_POSIX", "Asia/Kolkata"},
                                                        {"en_US_POSIX", "America/St_Johns"},
                                                        {"ar_EG", "Africa/Cairo"},
                                                        {"fa_IR", "Asia/Tehran"},
                                                        {"hi_IN@numbers=deva", "Asia/Kolkata"}};
  // Each locale and zone is checked against a DateFormatter with the same pattern. The half-hour
  // zone offsets and the locales with their own digits exercise the seconds text the formatter
  // keeps between records.
  for (const auto& [locale, zone] : places) {
    LineStyle s = style("$D" + pattern + "$d");
    s.localeAndTimeZone = std::make_pair(locale, zone);
    LineFormatter formatter(s);
    DateFormatter reference(pattern, locale, zone);
    // Steps that stay inside a second, cross into the next one, and go backwards.
    for (auto offset : {0ms, 1ms, 487ms, 488ms, 999ms, 1000ms, -1ms, -513ms, 86'400'000ms}) {
      // kTime is 512 ms past a whole second. So 487ms gives 999 ms, 488ms lands exactly on the
      // next second, and -513ms falls into the previous second.
      LineRecord r = record("F");
      r.time = kTime + offset;
      std::string out;
      formatter.formatRecord(r, out);
      SCOPED_TRACE(std::string(locale) + " " + zone + " " + std::to_string(offset.count()));
      EXPECT_EQ(out, reference.string(r.time));
    }
  }
}

TEST(LineFormatter, TrimsTrailingWhiteSpaceOnly) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"message   ", "message"},
      {"line one\nline two\n\n", "line one\nline two"},
      {"tabs\t\r\n", "tabs"},
      {"no-break\u00A0\u2003\u3000", "no-break"},
      {"  leading stays", "  leading stays"},
      {"[\U0001F331 ] : ", "[\U0001F331 ] :"},
      {"ends in emoji \U0001F525", "ends in emoji \U0001F525"},
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // trimmedSize returns the byte length without trailing white space, including line breaks and
    // spaces such as U+00A0, U+2003 and U+3000. substr keeps the front, so leading spaces and an
    // emoji's final bytes stay.
    EXPECT_EQ(c.text.substr(0, trimmedSize(c.text.data(), c.text.size())), c.expected);
  }
}

}  // namespace
}  // namespace platform::detail
