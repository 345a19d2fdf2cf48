// Text rules of the platform, over ICU: locale lower-casing, character sets (punctuation, white
// space, alphanumerics) for removing, splitting and trimming, canonical normalization (NFC),
// containment, user-perceived character counts, code-point text order, and a hexadecimal scanner.
//
// Texts are UTF-8. Functions never throw; a byte sequence that is not valid UTF-8 is carried
// through unchanged where possible and otherwise treated as U+FFFD. All functions are thread-safe.
//
// Lower-casing follows the current default locale (ICU's default, taken from the environment:
// LC_ALL, LC_MESSAGES, LANG), so "I" lower-cases to dotless "ı" under a Turkish locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// The platform's character sets.
enum class CharacterSet {
  punctuation,             // general category P (Pc, Pd, Ps, Pe, Pi, Pf, Po)
  whitespaces,             // general category Zs and the tab; line breaks are not in it
  whitespacesAndNewlines,  // `whitespaces` and the line breaks U+000A-U+000D, U+0085, U+2028-9
  alphanumerics,  // general categories L, M and N (letters, marks and digits of any script)
};

[[nodiscard]] bool isMember(char32_t codePoint, CharacterSet set);

// Lower-cased by the rules of the current default locale.
[[nodiscard]] std::string lowercased(std::string_view text);

// The text with every character of `set` removed; the pieces between them are joined with nothing.
[[nodiscard]] std::string removingCharacters(std::string_view text, CharacterSet set);

// Splits at every character of `set`. Empty pieces are kept (as the platform's `components`
// does); callers that want words drop them.
[[nodiscard]] std::vector<std::string> components(std::string_view text, CharacterSet set);

// Removes characters of `set` from both ends; with `inverted`, removes every character that is
// NOT in `set` (trimming the inverted alphanumerics set strips "#" and white space around
// "FF00FF").
[[nodiscard]] std::string trimming(std::string_view text, CharacterSet set, bool inverted = false);

// Canonical composition (NFC).
[[nodiscard]] std::string nfc(std::string_view text);

// Whether `text` holds `other` as a contiguous run of whole user-perceived characters, comparing
// canonically equivalent characters as equal and letter case as significant. The empty text is
// contained in nothing, not even in the empty text.
[[nodiscard]] bool contains(std::string_view text, std::string_view other);
// The same for texts already in NFC (the caller normalized them once, for example at index build
// time); avoids normalizing on every call.
[[nodiscard]] bool containsNormalized(std::string_view text, std::string_view other);

// Number of user-perceived characters (extended grapheme clusters).
[[nodiscard]] std::size_t characterCount(std::string_view text);

// Text order: by Unicode code points after canonical normalization (not a locale collation).
// Negative, zero or positive like strcmp.
[[nodiscard]] int compare(std::string_view a, std::string_view b);

// Result of scanning an unsigned hexadecimal number.
struct HexScan {
  std::uint64_t value = 0;  // 0 when nothing was scanned; saturates at UINT64_MAX on overflow
  bool scanned = false;     // whether at least one hexadecimal digit was read
  std::size_t length = 0;   // bytes consumed, prefix and skipped leading white space included
};

// Scans from the start: leading white space and line breaks are skipped, an optional "0x" or "0X"
// prefix is accepted, and scanning stops at the first character that is not an ASCII hexadecimal
// digit.
[[nodiscard]] HexScan scanHexUInt64(std::string_view text);

// Whether `text` is well-formed UTF-8 (no stray, overlong or surrogate sequences).
[[nodiscard]] bool isValidUTF8(std::string_view text);

}  // namespace platform::text
