/*
 * Checks the Unicode text helpers: locale-aware lowercasing, removing and splitting by character
 * sets, trimming, UTF-8 validation, NFC normalization, grapheme-aware contains and counting,
 * code-point ordering, and hex scanning. Lowercasing depends on ICU's default locale, so each such
 * block holds a ScopedLocale that sets the locale and puts the old one back when the block ends.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <string>
#include <vector>

#include "platform/foundation/Text.h"

namespace pt = platform::text;

namespace {

// Sets ICU's default locale for one test and restores it afterwards.
class ScopedLocale {
 public:
  // The old default is copied before it changes, so the destructor can restore it.
  explicit ScopedLocale(const char* name) : saved_(icu::Locale::getDefault()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(name), status);
  }
  ~ScopedLocale() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(saved_, status);
  }

 private:
  icu::Locale saved_;
};

TEST(Text, LowercasingFollowsTheDefaultLocale) {
  {
    ScopedLocale english("en_US");
    // Under English rules the dotted capital İ becomes i plus a combining dot above, and ß stays
    // as it is.
    EXPECT_EQ(pt::lowercased("ACME Straße İI"), "acme straße i̇i");
    EXPECT_EQ(pt::lowercased("ÄÖÜ"), "äöü");
  }
  {
    // Turkish undots the capital I, also in otherwise plain ASCII text.
    ScopedLocale turkish("tr_TR");
    EXPECT_EQ(pt::lowercased("IKEA"), "ıkea");
    // Under Turkish rules the dotted capital becomes a plain i.
    EXPECT_EQ(pt::lowercased("İ"), "i");
  }
}

TEST(Text, RemovesEveryPunctuationCategoryButKeepsSymbols) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // All punctuation categories go, including the connector "_", the dash "-" and brackets, while
  // symbols such as $, +, ^ and | stay. Removed characters are not replaced, so an "&" between two
  // spaces leaves both spaces.
  const std::vector<Case> cases = {
      {"Marks & Spencer's", "Marks  Spencers"},
      {"a_b-c(d)[e]{f}", "abcdef"},
      {"«Ça» „va“ – ok…", "Ça va  ok"},  // Pi, Pf, Ps, Pd, Po
      {"C$+<=>^`|~", "C$+<=>^`|~"},      // symbols stay
      {"日本。テレビ・", "日本テレビ"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(pt::removingCharacters(c.input, pt::CharacterSet::punctuation), c.expected);
  }
}

TEST(Text, SplitsAtSpaceSeparatorsAndTabButNotLineBreaks) {
  using V = std::vector<std::string>;
  // The no-break space U+00A0 and the ideographic space U+3000 split like space and tab do, but
  // line feed and carriage return do not.
  EXPECT_EQ(pt::components("a b\tc\u00A0d\u3000e", pt::CharacterSet::whitespaces),
            (V{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(pt::components("a\nb\r\nc", pt::CharacterSet::whitespaces), (V{"a\nb\r\nc"}));
  // Every separator splits, so leading, doubled and trailing spaces give empty components. An
  // empty input gives one empty component.
  EXPECT_EQ(pt::components(" a  b ", pt::CharacterSet::whitespaces), (V{"", "a", "", "b", ""}));
  EXPECT_EQ(pt::components("", pt::CharacterSet::whitespaces), (V{""}));
}

TEST(Text, TrimsASetOrItsInverse) {
  // Passing true trims the inverse of the set: everything that is not alphanumeric is cut from
  // both ends, so "#", the spaces and the newline go. é counts as alphanumeric.
  EXPECT_EQ(pt::trimming("  #FF8800\n ", pt::CharacterSet::alphanumerics, true), "FF8800");
  EXPECT_EQ(pt::trimming("##", pt::CharacterSet::alphanumerics, true), "");
  EXPECT_EQ(pt::trimming("-é-", pt::CharacterSet::alphanumerics, true), "é");
  EXPECT_EQ(pt::trimming("\t a b \t", pt::CharacterSet::whitespaces), "a b");
  // whitespacesAndNewlines also covers the line separator U+2028. Only the ends are trimmed, so
  // the inner \n stays.
  EXPECT_EQ(pt::trimming("\r\n a\nb \u2028\n", pt::CharacterSet::whitespacesAndNewlines), "a\nb");
  EXPECT_EQ(pt::trimming(" \n\t\r ", pt::CharacterSet::whitespacesAndNewlines), "");
}

TEST(Text, RecognisesWellFormedUTF8) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\xFF", false},
      {"stray continuation \x80", false},
      {"overlong \xC0\xAF", false},
      {"surrogate \xED\xA0\x80", false},
      {"cut short \xE2\x82", false},
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(pt::isValidUTF8(text), valid);
  }
}

TEST(Text, NormalizesToComposedForm) {
  // nfc joins e and a combining acute into the precomposed é. compare treats the two canonically
  // equivalent forms as equal.
  EXPECT_EQ(pt::nfc("Cafe\u0301"), "Caf\u00E9");
  EXPECT_EQ(pt::nfc("plain"), "plain");
  EXPECT_EQ(pt::compare("Cafe\u0301", "Caf\u00E9"), 0);
}

TEST(Text, ContainsWholeCharactersUpToCanonicalEquivalence) {
  struct Case {
    std::string text;
    std::string other;
    bool expected;
  };
  // Matches must cover whole user-perceived characters after canonical equivalence. A match that
  // would end inside an accented letter, an emoji with its modifier, or a CR LF pair fails. An
  // empty needle is never contained.
  const std::vector<Case> cases = {
      {"acme shop", "me sh", true},
      {"acme", "ACME", false},            // case matters
      {"Caf\u00E9", "Cafe\u0301", true},  // canonically equivalent
      {"Cafe\u0301", "Caf\u00E9", true},
      {"Cafe\u0301", "Cafe", false},  // would split the accented letter
      {"caf\u00E9", "cafe", false},
      {"\U0001F44D\U0001F3FD", "\U0001F44D", false},  // emoji with its skin tone is one character
      {"a\r\nb", "\r", false},
      {"abc", "", false},  // the empty text is contained nowhere
      {"", "", false},
      {"", "a", false},
      {"abab", "bab", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.other);
    EXPECT_EQ(pt::contains(c.text, c.other), c.expected);
  }
}

TEST(Text, CountsUserPerceivedCharacters) {
  EXPECT_EQ(pt::characterCount(""), 0u);
  EXPECT_EQ(pt::characterCount("FF8800"), 6u);
  // Two e-plus-acute sequences are two characters, and two regional indicators form one flag. CR
  // LF counts as one character, which gives 3 for "a\r\nb".
  EXPECT_EQ(pt::characterCount("e\u0301e\u0301"), 2u);
  EXPECT_EQ(pt::characterCount("\U0001F1E9\U0001F1EA"), 1u);  // one flag
  EXPECT_EQ(pt::characterCount("a\r\nb"), 3u);
}

TEST(Text, OrdersByCodePointsNotByCollation) {
  // Z (U+005A) sorts before a (U+0061) because only code points are compared.
  EXPECT_LT(pt::compare("Z", "a"), 0);
  EXPECT_LT(pt::compare("z", "\u00E4"), 0);  // a collation would put ä before z
  EXPECT_GT(pt::compare("ab", "a"), 0);
  // In UTF-16, U+10000 begins with the surrogate D800, which sorts below FFFF. By code point,
  // U+FFFF comes first.
  EXPECT_LT(pt::compare("\uFFFF", "\U00010000"), 0);  // beyond UTF-16 order
}

TEST(Text, ScansHexadecimalNumbers) {
  struct Case {
    std::string input;
    std::uint64_t value;
    bool scanned;
  };
  // Scanning skips leading white space, takes an optional 0x or 0X prefix, and stops at the first
  // non-hex character. scanned is false only when no hex digit was read, so "0x" and "0xg" scan
  // just the 0 and give 0 with true. "#FF" fails at once, and a value beyond 64 bits saturates at
  // UINT64_MAX.
  const std::vector<Case> cases = {
      {"FF8800", 0xFF8800, true},
      {"0xff8800", 0xFF8800, true},
      {"0X10", 0x10, true},
      {"12zz34", 0x12, true},  // stops at the first non-hex character
      {"  \n1f", 0x1F, true},  // leading white space is skipped
      {"zzzzzz", 0, false},
      {"", 0, false},
      {"0x", 0, true},  // the lone "0"
      {"0xg", 0, true},
      {"#FF", 0, false},
      {"FFFFFFFFFFFFFFFFFF", UINT64_MAX, true},  // saturates
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const pt::HexScan scan = pt::scanHexUInt64(c.input);
    EXPECT_EQ(scan.value, c.value);
    EXPECT_EQ(scan.scanned, c.scanned);
  }
}

}  // namespace
