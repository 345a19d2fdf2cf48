// The brand catalog reader on arbitrary text, then every query of the brand index on what it
// read. The input is a query text, a line feed, and the catalog's JSON text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "BrandRecord/Brand.h"
#include "QuilloryResources/BrandLogoIndex.h"

namespace {

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "brand index: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view query;
  if (const std::size_t feed = input.find('\n'); feed != std::string_view::npos) {
    query = input.substr(0, feed);
    input.remove_prefix(feed + 1);
  }
  auto catalog = quillory::tryDecodeCatalog(input);
  if (!catalog) return 0;
  const quillory::BrandLogoIndex index(*catalog);
  check(index.brandLogos().size() == catalog->size(), "every brand is listed");
  for (const bool strict : {false, true}) {
    const auto matches = index.matches(query, strict);
    check(index.matchesCount(query, strict) == matches.size(), "count agrees with the matches");
    check(index.hasMatch(query, strict) == !matches.empty(), "hasMatch agrees with the matches");
    const auto first = index.firstMatch(query, strict);
    check(first.has_value() == !matches.empty() && (!first || *first == matches.front()),
          "firstMatch is the first match");
    (void)index.match(query, strict);
  }
  (void)index.label(query);
  (void)index.brandForSymbol(query);
  (void)index.brandForOldSymbol(query);
  auto again = quillory::tryDecodeCatalog(quillory::encodeCatalog(*catalog));
  check(again && *again == *catalog, "a written catalog reads back the same");
  return 0;
}
