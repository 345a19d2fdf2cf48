#include "QuilloryResources/BrandLogoIndex.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "QuilloryResources/BrandAssetLocations.h"
#include "QuilloryResources/BrandTextKeys.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"

namespace pt = platform::text;

namespace quillory {
namespace {

// A word of a brand's name: a piece of its normalized name.
struct WordSpan {
  std::uint32_t offset;
  std::uint32_t length;
};

// The precomputed match keys of one brand. Its words are kept as pieces of its normalized name
// in one list for the whole index rather than as texts of their own: one index holds some
// hundred thousand of them.
struct Entry {
  std::size_t brand = 0;        // position in brandLogos
  std::string normalizedName;   // NFC
  std::uint32_t firstWord = 0;  // the words: NFC, sorted, distinct; in Data::words
  std::uint32_t wordCount = 0;
  std::string urlLower;    // NFC, punctuation kept
  bool asciiName = false;  // normalizedName is ASCII
  bool asciiUrl = false;   // urlLower is ASCII
};

// The words of one entry.
class EntryWords {
 public:
  EntryWords(const Entry& entry, const std::vector<WordSpan>& words)
      : text_(entry.normalizedName),
        spans_(words.data() + entry.firstWord),
        count_(entry.wordCount) {}
  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] std::string_view operator[](std::size_t i) const {
    return text_.substr(spans_[i].offset, spans_[i].length);
  }

 private:
  std::string_view text_;
  const WordSpan* spans_;
  std::size_t count_;
};

// ASCII text is its own NFC, and its character boundaries need no break iterator.
bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// platform::text::containsNormalized for an ASCII text, without setting a break iterator up per
// brand: between two ASCII characters every offset is a character boundary except inside CR LF.
bool asciiContains(std::string_view text, std::string_view other) {
  if (other.empty()) return false;
  const auto boundary = [text](std::size_t offset) {
    return offset == 0 || offset >= text.size() ||
           !(text[offset - 1] == '\r' && text[offset] == '\n');
  };
  for (std::size_t at = text.find(other); at != std::string_view::npos;
       at = text.find(other, at + 1)) {
    if (boundary(at) && boundary(at + other.size())) return true;
  }
  return false;
}

bool equal(const EntryWords& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Both sorted and distinct.
bool isSubset(const EntryWords& part, const std::vector<std::string>& whole) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < part.size(); ++i) {
    while (j < whole.size() && std::string_view(whole[j]) < part[i]) ++j;
    if (j == whole.size() || std::string_view(whole[j]) != part[i]) return false;
    ++j;
  }
  return true;
}

bool intersects(const EntryWords& a, const std::vector<std::string>& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const std::string_view x = a[i];
    const std::string_view y = b[j];
    if (x < y) {
      ++i;
    } else if (y < x) {
      ++j;
    } else {
      return true;
    }
  }
  return false;
}

constexpr std::size_t kLabelCountCap = 99;

// A sort key with its first 16 bytes, zero-padded, as two big-endian integers. Where those
// differ they order as the whole keys do: at the first differing byte either both keys have a
// byte, or the shorter key has ended, is a prefix of the other and pads with the smaller zero.
struct SortItem {
  std::uint64_t head;
  std::uint64_t next;
  std::string_view key;
  std::uint32_t position;

  static std::uint64_t bigEndian(std::string_view key, std::size_t from) {
    std::uint64_t value = 0;
    for (std::size_t i = from; i < from + 8; ++i) {
      value = value << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0U);
    }
    return value;
  }
  static SortItem of(std::string_view key, std::uint32_t position) {
    return {bigEndian(key, 0), bigEndian(key, 8), key, position};
  }
};

}  // namespace

struct BrandLogoIndex::Data {
  std::vector<const Brand*> brandLogos;  // into brandsByFolder, whose nodes never move
  BrandCatalog brandsByFolder;
  std::unordered_map<std::string, std::size_t> brandsByOldFolder;  // -> position in brandLogos
  std::vector<Entry> entries;                                      // in brandLogos order
  std::vector<WordSpan> words;                                     // of every entry, in order
};

struct BrandLogoIndex::Query {
  detail::MatchKey key;
  std::size_t minimumWords = 0;  // floor(0.8 * |W|), exactly: 4|W| / 5
  bool asciiQuery = false;

  explicit Query(std::string_view text) : key(detail::matchKey(text)) {
    minimumWords = key.words.size() * 4 / 5;
    asciiQuery = isAscii(key.normalized);
  }

  [[nodiscard]] bool passesStrict(const Entry& entry, const EntryWords& words) const {
    if (entry.normalizedName == key.normalized) return true;
    if (words.size() <= 1) return equal(words, key.words);
    return words.size() >= minimumWords && isSubset(words, key.words);
  }

  [[nodiscard]] bool passesLoose(const Entry& entry, const EntryWords& words) const {
    const std::string& q = key.normalized;
    const auto contains = [](bool ascii, std::string_view text, std::string_view other) {
      return ascii ? asciiContains(text, other) : pt::containsNormalized(text, other);
    };
    return contains(entry.asciiName, entry.normalizedName, q) ||
           contains(asciiQuery, q, entry.normalizedName) ||
           contains(entry.asciiUrl, entry.urlLower, q) || intersects(words, key.words);
  }
};

BrandLogoIndex::BrandLogoIndex() : data_(empty().data_) {}

BrandLogoIndex::BrandLogoIndex(const BrandCatalog& brands) : BrandLogoIndex(BrandCatalog(brands)) {}

BrandLogoIndex::BrandLogoIndex(BrandCatalog&& brands) {
  auto data = std::make_shared<Data>();
  data->brandsByFolder = std::move(brands);
  // A brand whose folder could name no logo file is never shown nor offered (BrandAssetLocations).
  std::erase_if(data->brandsByFolder, [](const auto& member) {
    return !BrandAssetLocations::isPlainFolderName(member.second.folder);
  });

  struct Pending {
    std::string lowercasedName;
    std::string normalizedName;  // NFC of lowercasedName; left empty when that is ASCII
    const std::string* folderKey;
    const Brand* brand;
    [[nodiscard]] const std::string& sortKey() const {
      return isAscii(lowercasedName) ? lowercasedName : normalizedName;
    }
  };
  // The platform lower-cases ASCII text by ASCII rules except in the locales that dot or undot
  // the letter i; asking once spares consulting the locale twice per brand.
  const bool asciiRulesHold = pt::lowercased("I") == "i";
  const auto lowercased = [asciiRulesHold](std::string_view text) {
    if (!asciiRulesHold || !isAscii(text)) return pt::lowercased(text);
    std::string lower(text);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
  };
  std::vector<Pending> pending;
  pending.reserve(data->brandsByFolder.size());
  for (const auto& [folder, brand] : data->brandsByFolder) {
    std::string lower = lowercased(brand.name);
    std::string normalized = isAscii(lower) ? std::string() : pt::nfc(lower);
    pending.push_back(Pending{std::move(lower), std::move(normalized), &folder, &brand});
  }
  // Sorting (key, position) pairs compares without chasing a pointer per comparison, and most
  // names differ within their first 16 bytes, compared as two big-endian integers. UTF-8 byte
  // order is code point order. Equal names fall back to the catalog key only so that the order
  // does not depend on the dictionary's iteration order.
  std::vector<SortItem> order;
  order.reserve(pending.size());
  for (std::uint32_t i = 0; i < pending.size(); ++i) {
    order.push_back(SortItem::of(pending[i].sortKey(), i));
  }
  std::sort(order.begin(), order.end(), [&pending](const SortItem& a, const SortItem& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.next != b.next) return a.next < b.next;
    if (const int cmp = a.key.compare(b.key); cmp != 0) return cmp < 0;
    return *pending[a.position].folderKey < *pending[b.position].folderKey;
  });

  data->brandLogos.reserve(pending.size());
  data->entries.reserve(pending.size());
  data->words.reserve(pending.size() * 3);
  data->brandsByOldFolder.reserve(pending.size());
  // The sorted pass visits the catalog's nodes in random order: the next ones are fetched ahead.
  constexpr std::size_t kAhead = 8;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k + 2 * kAhead < order.size()) __builtin_prefetch(&pending[order[k + 2 * kAhead].position]);
    if (k + kAhead < order.size()) __builtin_prefetch(pending[order[k + kAhead].position].brand);
    const Pending& item = pending[order[k].position];
    const std::size_t position = data->brandLogos.size();
    data->brandLogos.push_back(item.brand);
    // The first brand in sorted order keeps the key, the empty previous folder included.
    data->brandsByOldFolder.try_emplace(item.brand->oldFolder, position);
    detail::MatchKey key = detail::matchKeyOfLowercased(item.lowercasedName);
    std::string url = lowercased(item.brand->url);
    const bool asciiUrl = isAscii(url);
    if (!asciiUrl) url = pt::nfc(url);
    const bool asciiName = isAscii(key.normalized);
    // Each word is a piece of the normalized name (it was split from it); where it stands there
    // does not matter, only its text.
    const auto firstWord = static_cast<std::uint32_t>(data->words.size());
    for (const std::string& word : key.words) {
      const std::size_t at = key.normalized.find(word);
      data->words.push_back(
          WordSpan{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(word.size())});
    }
    data->entries.push_back(Entry{position, std::move(key.normalized), firstWord,
                                  static_cast<std::uint32_t>(key.words.size()), std::move(url),
                                  asciiName, asciiUrl});
  }
  data_ = std::move(data);
}

const BrandLogoIndex& BrandLogoIndex::empty() {
  static const BrandLogoIndex index{BrandCatalog{}};
  return index;
}

BrandList BrandLogoIndex::brandLogos() const { return BrandList(data_->brandLogos); }

const BrandCatalog& BrandLogoIndex::brands() const { return data_->brandsByFolder; }

template <class Visit>
void BrandLogoIndex::forEachMatch(const Query& query, bool strict, Visit&& visit) const {
  for (const Entry& entry : data_->entries) {
    const EntryWords words(entry, data_->words);
    const bool passes = strict ? query.passesStrict(entry, words) : query.passesLoose(entry, words);
    if (passes && !visit(entry.brand)) return;
  }
}

std::vector<Brand> BrandLogoIndex::matches(std::string_view text, bool strict) const {
  std::vector<Brand> found;
  forEachMatch(Query(text), strict, [&](std::size_t brand) {
    found.push_back(*data_->brandLogos[brand]);
    return true;
  });
  return found;
}

std::size_t BrandLogoIndex::matchesCount(std::string_view text, bool strict) const {
  std::size_t count = 0;
  forEachMatch(Query(text), strict, [&](std::size_t) {
    ++count;
    return true;
  });
  return count;
}

bool BrandLogoIndex::hasMatch(std::string_view text, bool strict) const {
  bool found = false;
  forEachMatch(Query(text), strict, [&](std::size_t) {
    found = true;
    return false;
  });
  return found;
}

std::optional<Brand> BrandLogoIndex::firstMatch(std::string_view text, bool strict) const {
  std::optional<Brand> found;
  forEachMatch(Query(text), strict, [&](std::size_t brand) {
    found = *data_->brandLogos[brand];
    return false;
  });
  return found;
}

std::optional<Brand> BrandLogoIndex::match(std::string_view text, bool strict) const {
  if (!strict) return firstMatch(text, false);
  std::optional<std::size_t> only;
  bool several = false;
  forEachMatch(Query(text), true, [&](std::size_t brand) {
    if (only) {
      several = true;
      return false;
    }
    only = brand;
    return true;
  });
  if (!only || several) return std::nullopt;
  return *data_->brandLogos[*only];
}

std::string BrandLogoIndex::label(std::string_view text) const {
  std::size_t count = 0;
  // Counting past the cap changes nothing the label shows.
  forEachMatch(Query(text), false, [&](std::size_t) { return ++count < kLabelCountCap; });
  if (count == 0) return platform::localized("Brands");
  return platform::localized("Brands (%lld)", static_cast<long long>(count));
}

std::optional<Brand> BrandLogoIndex::brandForSymbol(std::string_view symbol) const {
  const auto found = data_->brandsByFolder.find(std::string(symbol));
  if (found == data_->brandsByFolder.end()) return std::nullopt;
  return found->second;
}

std::optional<Brand> BrandLogoIndex::brandForOldSymbol(std::string_view previousSymbol) const {
  const auto found = data_->brandsByOldFolder.find(std::string(previousSymbol));
  if (found == data_->brandsByOldFolder.end()) return std::nullopt;
  return *data_->brandLogos[found->second];
}

}  // namespace quillory
