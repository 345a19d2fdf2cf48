/*
 * Checks the JSON helpers. Written doubles must use the shortest text that parses back to the same
 * value. Reading must round correctly, turn underflow into a zero with the text's sign, and reject
 * overflow and junk. Serializing a parsed document must keep it compact and write numbers short.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <cmath>
#include <limits>

#include "platform/foundation/JSON.h"

namespace jsonio = platform::jsonio;

TEST(JSON, WritesNumbersInTheirShortestFormThatReadsBack) {
  struct Case {
    double value;
    const char* text;
  };
  // Each expected text is also parsed back, so every case checks both directions. -0 keeps its
  // sign, and 1e21 switches to exponent form with an explicit plus.
  const Case cases[] = {
      {2.5, "2.5"},       {0.1, "0.1"},
      {1, "1"},           {-0.0, "-0"},
      {1e21, "1e+21"},    {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"}, {700000000.5, "700000000.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    ASSERT_TRUE(jsonio::appendNumber(out, c.value));
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(jsonio::parseNumber(out), c.value);
  }
  std::string out;
  // Infinity and NaN have no JSON number form, so appendNumber reports false, and the last check
  // shows nothing was written into out.
  EXPECT_FALSE(jsonio::appendNumber(out, std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(jsonio::appendNumber(out, std::nan("")));
  EXPECT_EQ(out, "");
}

TEST(JSON, ReadsNumbersCorrectlyRoundedWithUnderflowAsZero) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // Tiny values read as zero with the sign of the text, while values too large for a double fail
  // instead of becoming infinity. Trailing characters make the whole text fail. 1000000000e-330 is
  // 1e-321, a subnormal that is still representable.
  const Case cases[] = {
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"0.000001e-320", 0.0},
      {"1000000000e-330", 1e-321},
      {"1e400", std::nullopt},
      {"-123456789e305", std::nullopt},
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},  // ties to even
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"abc", std::nullopt},
      {"1x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = jsonio::parseNumber(c.text);
    ASSERT_EQ(value.has_value(), c.value.has_value());
    if (value) {
      EXPECT_EQ(*value, *c.value);
      // Equality alone cannot tell 0.0 from -0.0, so the sign bits are compared too.
      EXPECT_EQ(std::signbit(*value), std::signbit(*c.value));
    }
  }
}

TEST(JSON, SerializesDocumentsCompactlyWithShortNumbers) {
  const auto document = boost::json::parse(
      R"({"a":[0.25,1.0,-3,18446744073709551615,"x\"y\\\n\u0001é",null,true],"b":{}})");
  // 1.0 comes back as 1. The largest unsigned 64-bit value keeps all its digits. The string's
  // escapes come out as they went in.
  EXPECT_EQ(jsonio::serialize(document),
            R"({"a":[0.25,1,-3,18446744073709551615,"x\"y\\\n\u0001é",null,true],"b":{}})");
  // An infinite double is written as null.
  EXPECT_EQ(jsonio::serialize(boost::json::value(std::numeric_limits<double>::infinity())), "null");
}
