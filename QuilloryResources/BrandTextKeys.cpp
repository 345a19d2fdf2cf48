#include "QuilloryResources/BrandTextKeys.h"

#include <algorithm>

#include "platform/foundation/Text.h"

namespace pt = platform::text;

namespace quillory {
namespace {

std::vector<std::string> distinctWords(std::string_view text) {
  std::vector<std::string> pieces = pt::components(text, pt::CharacterSet::whitespaces);
  std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
  std::sort(pieces.begin(), pieces.end());
  pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
  return pieces;
}

// Membership of the ASCII characters in the two sets the keys use, read once from the platform.
struct AsciiClasses {
  bool punctuation[128] = {};
  bool separator[128] = {};
  AsciiClasses() {
    for (char32_t c = 0; c < 128; ++c) {
      punctuation[c] = pt::isMember(c, pt::CharacterSet::punctuation);
      separator[c] = pt::isMember(c, pt::CharacterSet::whitespaces);
    }
  }
};

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The keys of an ASCII text in one pass each, without decoding code points: most names and
// queries are ASCII, and an index build reduces every brand name. ASCII text is its own NFC.
detail::MatchKey asciiMatchKey(std::string_view lowercasedText) {
  static const AsciiClasses classes;
  detail::MatchKey key;
  key.normalized.reserve(lowercasedText.size());
  for (const char c : lowercasedText) {
    if (!classes.punctuation[static_cast<unsigned char>(c)]) key.normalized.push_back(c);
  }
  const std::string_view normalized = key.normalized;
  key.words.reserve(
      1 + static_cast<std::size_t>(std::count_if(normalized.begin(), normalized.end(), [](char c) {
        return classes.separator[static_cast<unsigned char>(c)];
      })));
  std::size_t start = 0;
  for (std::size_t i = 0; i <= normalized.size(); ++i) {
    if (i < normalized.size() && !classes.separator[static_cast<unsigned char>(normalized[i])]) {
      continue;
    }
    if (i > start) key.words.emplace_back(normalized.substr(start, i - start));
    start = i + 1;
  }
  std::sort(key.words.begin(), key.words.end());
  key.words.erase(std::unique(key.words.begin(), key.words.end()), key.words.end());
  return key;
}

}  // namespace

std::string withoutPunctuation(std::string_view text) {
  return pt::removingCharacters(text, pt::CharacterSet::punctuation);
}

std::set<std::string> words(std::string_view text) {
  const std::string reduced = pt::nfc(pt::lowercased(withoutPunctuation(text)));
  const std::vector<std::string> pieces = distinctWords(reduced);
  return {pieces.begin(), pieces.end()};
}

namespace detail {

MatchKey matchKey(std::string_view text) { return matchKeyOfLowercased(pt::lowercased(text)); }

MatchKey matchKeyOfLowercased(std::string_view lowercasedText) {
  if (isAscii(lowercasedText)) return asciiMatchKey(lowercasedText);
  // Normalization comes last: removing a dash between a letter and its accent makes them meet.
  MatchKey key;
  key.normalized = pt::nfc(withoutPunctuation(lowercasedText));
  key.words = distinctWords(key.normalized);
  return key;
}

}  // namespace detail
}  // namespace quillory
