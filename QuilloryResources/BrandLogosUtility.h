// The process-wide brand logo index, and a value that answers queries from one index.
//
// `shared()` hands out a copy of the current process-wide index; the widget views take it and
// look up a card's symbol, the search field asks it for matches and labels. The brand service
// replaces the index after every catalog change with `updateBrandLogos`.
//
// One lock guards the process-wide index. Readers hold it only while copying the index (a
// reference count), writers only while swapping in an index they built beforehand, so readers
// never wait for a build and never see a half-built index. The storage is created on first use
// of any static member, from "brands.json" of the default asset directory; a catalog that is
// missing or does not decode gives the empty index, silently. Everything is thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrandRecord/Brand.h"
#include "QuilloryResources/BrandAssetLocations.h"
#include "QuilloryResources/BrandLogoIndex.h"

namespace quillory {

struct BrandLogosUtility {
  BrandLogoIndex index;

  // ---- The process-wide index
  // A copy of the current process-wide index.
  [[nodiscard]] static BrandLogosUtility shared();
  // Replaces the process-wide index with one built from `brands` (built before the lock is taken).
  static void updateBrandLogos(const BrandCatalog& brands);
  // Replaces the process-wide index with one built from "brands.json" of the default asset
  // directory (or of `locations`); a missing or undecodable file gives the empty index.
  static void readBrandLogosFromFile();
  static void readBrandLogosFromFile(const BrandAssetLocations& locations);

  // The catalog of "brands.json" under `locations`, or the empty catalog when it cannot be read
  // or decoded.
  [[nodiscard]] static BrandCatalog loadCatalog(const BrandAssetLocations& locations);

  // ---- Queries, answered from `index` (see BrandLogoIndex.h)
  [[nodiscard]] BrandList brandLogos() const { return index.brandLogos(); }
  [[nodiscard]] const BrandCatalog& brands() const { return index.brands(); }
  [[nodiscard]] std::vector<Brand> matches(std::string_view query, bool strict) const {
    return index.matches(query, strict);
  }
  [[nodiscard]] std::size_t matchesCount(std::string_view query, bool strict) const {
    return index.matchesCount(query, strict);
  }
  [[nodiscard]] bool hasMatch(std::string_view query, bool strict) const {
    return index.hasMatch(query, strict);
  }
  [[nodiscard]] std::optional<Brand> firstMatch(std::string_view query, bool strict) const {
    return index.firstMatch(query, strict);
  }
  [[nodiscard]] std::optional<Brand> match(std::string_view query, bool strict) const {
    return index.match(query, strict);
  }
  [[nodiscard]] std::string label(std::string_view query) const { return index.label(query); }
  [[nodiscard]] std::optional<Brand> brandForSymbol(std::string_view symbol) const {
    return index.brandForSymbol(symbol);
  }
  [[nodiscard]] std::optional<Brand> brandForOldSymbol(std::string_view previousSymbol) const {
    return index.brandForOldSymbol(previousSymbol);
  }
};

}  // namespace quillory
