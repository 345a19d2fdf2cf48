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
  // Normalization comes last: removing a dash between a letter and its accent makes them meet.
  MatchKey key;
  key.normalized = pt::nfc(withoutPunctuation(lowercasedText));
  key.words = distinctWords(key.normalized);
  return key;
}

}  // namespace detail
}  // namespace quillory
