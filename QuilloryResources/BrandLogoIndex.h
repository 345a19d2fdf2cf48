// An immutable search structure over one brand catalog.
//
// Brands whose folder is not a plain file name (BrandAssetLocations::isPlainFolderName) are left
// out of the index as if the catalog did not hold them.
//
// It answers which brand a card shows (exact lookup of a symbol among the catalog's folder names,
// or of a previous folder name), which brands match a typed search text, and what the search
// field's label says. Copies share the built data, so a copy costs one reference count; any
// thread may query any copy.
//
// Brands are kept in `brandLogos()` order: by name lower-cased by the current locale, in code
// point order after canonical normalization. Brands with equal lower-cased names fall back to
// their catalog key, so the order is the same on every build.
//
// Matching. A query is reduced like every brand name: normalized form Q and word set W (see
// BrandTextKeys.h). Entries are visited in `brandLogos()` order, with no scoring.
//   strict:     the normalized name equals Q; else, for a brand of at most one word, its word set
//               equals W; else every word of the brand is in W and the brand has at least
//               floor(0.8 * |W|) words.
//   non-strict: the normalized name contains Q, or Q contains the normalized name, or the
//               lower-cased URL (punctuation kept) contains Q, or the word sets share a word.
// Containment is case-sensitive, on whole user-perceived characters, canonically equivalent
// characters matching; the empty text is contained in nothing. So an empty or punctuation-only
// query matches nothing non-strictly, and strictly only brands whose normalized name or word set
// is empty.
#pragma once

#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrandRecord/Brand.h"

namespace quillory {

// The brands of an index in `brandLogos()` order: a view of the index's own catalog, so that a
// large catalog is not held twice. Valid as long as an index sharing its data lives.
class BrandList {
 public:
  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Brand;
    using difference_type = std::ptrdiff_t;
    using pointer = const Brand*;
    using reference = const Brand&;

    iterator() = default;
    explicit iterator(const Brand* const* at) : at_(at) {}
    reference operator*() const { return **at_; }
    pointer operator->() const { return *at_; }
    reference operator[](difference_type n) const { return *at_[n]; }
    iterator& operator++() { return ++at_, *this; }
    iterator operator++(int) { return iterator(at_++); }
    iterator& operator--() { return --at_, *this; }
    iterator operator--(int) { return iterator(at_--); }
    iterator& operator+=(difference_type n) { return at_ += n, *this; }
    iterator& operator-=(difference_type n) { return at_ -= n, *this; }
    friend iterator operator+(iterator i, difference_type n) { return i += n; }
    friend iterator operator+(difference_type n, iterator i) { return i += n; }
    friend iterator operator-(iterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(iterator a, iterator b) { return a.at_ - b.at_; }
    friend bool operator==(iterator a, iterator b) { return a.at_ == b.at_; }
    friend auto operator<=>(iterator a, iterator b) { return a.at_ <=> b.at_; }

   private:
    const Brand* const* at_ = nullptr;
  };
  using const_iterator = iterator;
  using value_type = Brand;
  using size_type = std::size_t;

  explicit BrandList(const std::vector<const Brand*>& brands) : brands_(&brands) {}

  [[nodiscard]] std::size_t size() const { return brands_->size(); }
  [[nodiscard]] bool empty() const { return brands_->empty(); }
  [[nodiscard]] const Brand& operator[](std::size_t i) const { return *(*brands_)[i]; }
  [[nodiscard]] const Brand& front() const { return *brands_->front(); }
  [[nodiscard]] const Brand& back() const { return *brands_->back(); }
  [[nodiscard]] iterator begin() const { return iterator(brands_->data()); }
  [[nodiscard]] iterator end() const { return iterator(brands_->data() + brands_->size()); }

 private:
  const std::vector<const Brand*>* brands_;
};

class BrandLogoIndex {
 public:
  // The empty index.
  BrandLogoIndex();
  // Builds the index; never fails. All per-brand key work happens here.
  explicit BrandLogoIndex(const BrandCatalog& brands);
  // Takes the catalog over instead of copying it (a large catalog is loaded once per process).
  explicit BrandLogoIndex(BrandCatalog&& brands);

  // The index of the empty catalog, built once per process.
  [[nodiscard]] static const BrandLogoIndex& empty();

  // Every brand, sorted.
  [[nodiscard]] BrandList brandLogos() const;
  // The catalog the index was built from.
  [[nodiscard]] const BrandCatalog& brands() const;

  [[nodiscard]] std::vector<Brand> matches(std::string_view query, bool strict) const;
  [[nodiscard]] std::size_t matchesCount(std::string_view query, bool strict) const;
  // Stops at the first passing brand.
  [[nodiscard]] bool hasMatch(std::string_view query, bool strict) const;
  [[nodiscard]] std::optional<Brand> firstMatch(std::string_view query, bool strict) const;
  // Strict: the one strict match, none for zero or several. Non-strict: `firstMatch`.
  [[nodiscard]] std::optional<Brand> match(std::string_view query, bool strict) const;

  // The localized "Brands" without non-strict matches, else "Brands (%lld)" with their number
  // capped at 99.
  [[nodiscard]] std::string label(std::string_view query) const;

  // The brand under exactly this catalog key (case and punctuation significant).
  [[nodiscard]] std::optional<Brand> brandForSymbol(std::string_view symbol) const;
  // The first brand in `brandLogos()` order whose `oldFolder` is exactly this text; the empty
  // text finds the first brand without a previous folder name.
  [[nodiscard]] std::optional<Brand> brandForOldSymbol(std::string_view previousSymbol) const;

 private:
  struct Data;
  struct Query;

  template <class Visit>
  void forEachMatch(const Query& query, bool strict, Visit&& visit) const;

  std::shared_ptr<const Data> data_;
};

}  // namespace quillory
