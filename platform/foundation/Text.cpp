/*
 * Implements the platform's text operations on UTF-8 over ICU, with ASCII shortcuts where the
 * result cannot differ: set membership from a table, lower-casing outside the "tr" and "az"
 * languages, NFC, and character boundaries except CR LF. Scanning functions walk code points with
 * ICU's UTF-8 macros but copy the original bytes, so ill-formed input passes through unchanged.
 * Grapheme work uses one break iterator per thread, set on a text only inside withCharacterBreaks
 * and detached afterwards. contains and compare first normalize both inputs with nfc.
 */
#include "platform/foundation/Text.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstring>
#include <memory>

#include "platform/foundation/HexDigit.h"

namespace platform::text {
namespace {

bool isAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Decodes the code point at `i` and advances `i`; an ill-formed sequence yields U+FFFD and
// advances past what ICU considers one maximal ill-formed subpart.
char32_t nextCodePoint(std::string_view text, std::int32_t& i) {
  UChar32 c = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // U8_NEXT advances `i` past the sequence and leaves a negative `c` when the bytes are
  // ill-formed.
  U8_NEXT(bytes, i, static_cast<std::int32_t>(text.size()), c);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

char32_t previousCodePoint(std::string_view text, std::int32_t& i) {
  UChar32 c = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // U8_PREV moves `i` back to the start of the previous code point, never below offset 0.
  U8_PREV(bytes, 0, i, c);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// Lower-casing of ASCII letters agrees with the locale's rules everywhere except in the locales
// that dot or undot the letter i.
bool asciiLowercasingIsExact(const icu::Locale& locale) {
  const char* language = locale.getLanguage();
  // Only the language subtag is checked, so every region of "tr" or "az" takes the ICU path.
  return std::strcmp(language, "tr") != 0 && std::strcmp(language, "az") != 0;
}

// One character break iterator per thread; creating one costs far more than using it.
icu::BreakIterator* characterBreaks() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // A failed creation leaves null for this thread for good; callers read null as ICU being
    // unavailable.
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return iterator.get();
}

struct UTextCloser {
  void operator()(UText* text) const { utext_close(text); }
};

// Runs `use` with the thread's character break iterator set on `text`; false when ICU fails.
template <class Use>
bool withCharacterBreaks(std::string_view text, Use&& use) {
  icu::BreakIterator* breaks = characterBreaks();
  if (breaks == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
  if (U_FAILURE(status)) return false;
  breaks->setText(utext.get(), status);
  if (U_FAILURE(status)) return false;
  // `use` runs only after both ICU calls succeed, so a false return means it never ran.
  use(*breaks);
  // The iterator keeps its own shallow clone of the UText; point it away before the text goes.
  breaks->setText(icu::UnicodeString());
  return true;
}

bool isCharacterBoundary(std::string_view text, std::size_t offset) {
  // Offset 0 and any offset at or past the end count as boundaries.
  if (offset == 0 || offset >= text.size()) return true;
  const auto before = static_cast<unsigned char>(text[offset - 1]);
  const auto after = static_cast<unsigned char>(text[offset]);
  // Between two ASCII bytes the only pair that forms one grapheme is CR LF: in "\r\n" offset 1 is
  // not a boundary.
  if (before < 0x80 && after < 0x80) return !(before == '\r' && after == '\n');
  bool boundary = true;
  if (!withCharacterBreaks(text, [&](icu::BreakIterator& breaks) {
        boundary = breaks.isBoundary(static_cast<std::int32_t>(offset));
      })) {
    // When ICU cannot be used, every non-ASCII offset counts as a boundary.
    return true;
  }
  return boundary;
}

const icu::Normalizer2* nfcInstance() {
  static const icu::Normalizer2* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* made = icu::Normalizer2::getNFCInstance(status);
    // Initialized once per process; null means nfc returns texts unchanged.
    return U_FAILURE(status) ? nullptr : made;
  }();
  return instance;
}

bool icuMember(UChar32 c, CharacterSet set) {
  switch (set) {
    case CharacterSet::punctuation:
      return u_ispunct(c) != 0;
    case CharacterSet::whitespaces:
      return c == U'\t' || u_charType(c) == U_SPACE_SEPARATOR;
    case CharacterSet::whitespacesAndNewlines:
      // 0x0A to 0x0D are LF, VT, FF and CR.
      return c == U'\t' || u_charType(c) == U_SPACE_SEPARATOR || (c >= 0x0A && c <= 0x0D) ||
             c == 0x85 || c == 0x2028 || c == 0x2029;
    case CharacterSet::alphanumerics:
      return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
  }
  return false;
}

constexpr int kCharacterSetCount = 4;

// Membership of the ASCII characters, looked up without ICU: names and queries are mostly ASCII.
struct AsciiTable {
  // Indexed by the enumerator's position and then the code point; kCharacterSetCount must equal
  // the number of CharacterSet enumerators.
  bool member[kCharacterSetCount][128] = {};
  AsciiTable() {
    for (int set = 0; set < kCharacterSetCount; ++set) {
      for (UChar32 c = 0; c < 128; ++c) {
        member[set][c] = icuMember(c, static_cast<CharacterSet>(set));
      }
    }
  }
};

}  // namespace

bool isMember(char32_t codePoint, CharacterSet set) {
  if (codePoint < 128) {
    // Built on the first ASCII lookup with the same ICU rules as the slow path, so both paths
    // agree.
    static const AsciiTable table;
    return table.member[static_cast<int>(set)][codePoint];
  }
  return icuMember(static_cast<UChar32>(codePoint), set);
}

std::string lowercased(std::string_view text) {
  const icu::Locale& locale = icu::Locale::getDefault();
  // "Hello" becomes "hello" without ICU; under a "tr" locale even plain ASCII goes to ICU, so "I"
  // becomes a dotless i.
  if (isAscii(text) && asciiLowercasingIsExact(locale)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  unicode.toLower(locale);
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::string removingCharacters(std::string_view text, CharacterSet set) {
  std::string out;
  out.reserve(text.size());
  std::int32_t i = 0;
  const auto size = static_cast<std::int32_t>(text.size());
  while (i < size) {
    const std::int32_t start = i;
    const char32_t c = nextCodePoint(text, i);
    // Original bytes are copied, not the decoded point; U+FFFD from ill-formed bytes is in none of
    // the four sets, so such bytes are kept.
    if (!isMember(c, set)) out.append(text.substr(start, i - start));
  }
  return out;
}

std::vector<std::string> components(std::string_view text, CharacterSet set) {
  std::vector<std::string> pieces;
  std::int32_t i = 0;
  std::int32_t pieceStart = 0;
  const auto size = static_cast<std::int32_t>(text.size());
  while (i < size) {
    const std::int32_t start = i;
    const char32_t c = nextCodePoint(text, i);
    if (isMember(c, set)) {
      // For "a,,b" with punctuation: "a" at the first comma, "" at the second, then "b" after the
      // loop.
      pieces.emplace_back(text.substr(pieceStart, start - pieceStart));
      pieceStart = i;
    }
  }
  // Always adds the last piece, so an empty text gives one empty piece and "a," gives "a" and "".
  pieces.emplace_back(text.substr(pieceStart));
  return pieces;
}

std::string trimming(std::string_view text, CharacterSet set, bool inverted) {
  // Inverting flips membership: with alphanumerics inverted, "#" and spaces are trimmed and
  // letters stop the scan.
  const auto trimmed = [&](char32_t c) { return isMember(c, set) != inverted; };
  std::int32_t begin = 0;
  const auto size = static_cast<std::int32_t>(text.size());
  while (begin < size) {
    std::int32_t next = begin;
    if (!trimmed(nextCodePoint(text, next))) break;
    begin = next;
  }
  std::int32_t end = size;
  // Stopping at `begin` keeps the two scans from overlapping; an all-trimmed text yields "".
  while (end > begin) {
    std::int32_t previous = end;
    if (!trimmed(previousCodePoint(text, previous))) break;
    end = previous;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string nfc(std::string_view text) {
  // ASCII text is always already in NFC.
  if (isAscii(text)) return std::string(text);
  const icu::Normalizer2* normalizer = nfcInstance();
  if (normalizer == nullptr) return std::string(text);
  const icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  // The quick check skips normalizing texts already in NFC; an error in the check falls through to
  // normalization.
  if (normalizer->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
  std::string out;
  // The text's length is only a capacity hint for the output.
  icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(text.size()));
  status = U_ZERO_ERROR;
  normalizer->normalizeUTF8(0, piece, sink, nullptr, status);
  // A failed normalization returns the input unchanged rather than a partial result.
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

bool containsNormalized(std::string_view text, std::string_view other) {
  if (other.empty()) return false;
  // One byte search first: if the bytes occur nowhere, no boundary work is done.
  const std::size_t first = text.find(other);
  if (first == std::string_view::npos) return false;
  // A byte match may split a character (a base letter without its accent); only matches that
  // begin and end between user-perceived characters count. The break iterator is set on the text
  // once for all matches: a long text can hold millions of them.
  bool found = false;
  const bool checked = withCharacterBreaks(text, [&](icu::BreakIterator& breaks) {
    auto boundary = [&](std::size_t offset) {
      if (offset == 0 || offset >= text.size()) return true;
      const auto before = static_cast<unsigned char>(text[offset - 1]);
      const auto after = static_cast<unsigned char>(text[offset]);
      // Same ASCII shortcut as isCharacterBoundary, sparing the iterator for most offsets.
      if (before < 0x80 && after < 0x80) return !(before == '\r' && after == '\n');
      return breaks.isBoundary(static_cast<std::int32_t>(offset)) != 0;
    };
    for (std::size_t at = first; at != std::string_view::npos && !found;
         at = text.find(other, at + 1)) {
      found = boundary(at) && boundary(at + other.size());
    }
  });
  if (checked) return found;
  // Reached only when the iterator could not be set; isCharacterBoundary still handles ASCII pairs
  // and otherwise accepts every offset when ICU fails again.
  for (std::size_t at = first; at != std::string_view::npos; at = text.find(other, at + 1)) {
    if (isCharacterBoundary(text, at) && isCharacterBoundary(text, at + other.size())) return true;
  }
  return false;
}

bool contains(std::string_view text, std::string_view other) {
  if (other.empty()) return false;
  // Normalizing both sides lets precomposed U+00E9 match "e" plus U+0301, and keeps a bare "e"
  // from matching inside a composed "é".
  return containsNormalized(nfc(text), nfc(other));
}

std::size_t characterCount(std::string_view text) {
  if (isAscii(text)) {
    // Every ASCII byte is one character except that CR LF counts once: "a\r\nb" has 4 bytes and 3
    // characters.
    std::size_t count = text.size();
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (text[i - 1] == '\r' && text[i] == '\n') --count;
    }
    return count;
  }
  std::size_t count = 0;
  const bool counted = withCharacterBreaks(text, [&](icu::BreakIterator& breaks) {
    // Each next() returns the end of one grapheme cluster, so the number of steps before DONE is
    // the count.
    breaks.first();
    while (breaks.next() != icu::BreakIterator::DONE) ++count;
  });
  if (!counted) {
    // Without ICU's break rules, fall back to code points.
    count = 0;
    // Each ill-formed subpart counts as one code point here, as it decodes to one U+FFFD.
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(text.size());) {
      (void)nextCodePoint(text, i);
      ++count;
    }
  }
  return count;
}

int compare(std::string_view a, std::string_view b) {
  // UTF-8 byte order is code point order.
  const std::string left = nfc(a);
  const std::string right = nfc(b);
  // std::string compares bytes as unsigned char, so the result follows code points of the
  // normalized texts.
  const int order = left.compare(right);
  // Clamped to -1, 0 or 1.
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

HexScan scanHexUInt64(std::string_view text) {
  HexScan scan;
  std::int32_t i = 0;
  const auto size = static_cast<std::int32_t>(text.size());
  while (i < size) {
    std::int32_t next = i;
    // u_isUWhiteSpace covers both spaces and line breaks, so "\n\t1F" skips the first two bytes.
    if (!u_isUWhiteSpace(static_cast<UChar32>(nextCodePoint(text, next)))) break;
    i = next;
  }
  auto at = static_cast<std::size_t>(i);
  // "0x" counts as a prefix only when a digit follows; "0xg" scans the lone "0".
  if (at + 2 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
      hexDigit(text[at + 2]) >= 0) {
    at += 2;
  }
  bool overflow = false;
  for (; at < text.size(); ++at) {
    const int digit = hexDigit(text[at]);
    if (digit < 0) break;
    scan.scanned = true;
    // A value above UINT64_MAX >> 4 loses high bits on the next shift; the flag records it and
    // digits keep being consumed.
    if (scan.value > (UINT64_MAX >> 4)) overflow = true;
    scan.value = (scan.value << 4) | static_cast<std::uint64_t>(digit);
  }
  // Seventeen "F" digits give UINT64_MAX with length 17.
  if (overflow) scan.value = UINT64_MAX;
  // With no digit, leading white space is not counted: the result is all zero.
  if (!scan.scanned) return HexScan{};
  scan.length = at;
  return scan;
}

bool isValidUTF8(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  // ICU indexes with int32_t, so a text longer than that range is reported as not valid.
  if (static_cast<std::size_t>(length) != text.size()) return false;
  int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    // A negative code point marks an ill-formed, overlong or surrogate sequence.
    if (c < 0) return false;
  }
  return true;
}

}  // namespace platform::text
