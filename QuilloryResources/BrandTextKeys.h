// How brand names and search texts are reduced to match keys.
//
// Normalized form: lower-cased by the current locale's rules, then every punctuation character
// (general category P) removed, the pieces joined with nothing between them; white space,
// symbols ("+", "$") and everything else stay. Word set: the normalized form split at every Zs
// character and the tab (line breaks do not split), empty pieces dropped, each word once.
// Both come back in NFC so that byte equality is canonical equivalence.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

// The text with every punctuation character removed (no lower-casing).
[[nodiscard]] std::string withoutPunctuation(std::string_view text);

// The words of the text: punctuation removed, lower-cased, split at white space, empty pieces
// dropped.
[[nodiscard]] std::set<std::string> words(std::string_view text);

namespace detail {

struct MatchKey {
  std::string normalized;          // NFC
  std::vector<std::string> words;  // NFC, sorted, distinct
};

[[nodiscard]] MatchKey matchKey(std::string_view text);
// The same for a text already lower-cased.
[[nodiscard]] MatchKey matchKeyOfLowercased(std::string_view lowercasedText);

}  // namespace detail
}  // namespace quillory
