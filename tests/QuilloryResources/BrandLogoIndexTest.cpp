#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QuilloryResources/BrandLogoIndex.h"
#include "QuilloryResources/BrandTextKeys.h"

namespace quillory {
namespace {

Brand brand(std::string name, std::string folder, std::string url = "",
            std::string oldFolder = "") {
  return Brand{std::move(name),
               std::move(folder),
               std::move(url),
               "",
               "000000",
               0,
               std::move(oldFolder),
               false};
}

BrandCatalog catalogOf(const std::vector<Brand>& brands) {
  BrandCatalog catalog;
  for (const Brand& b : brands) catalog.emplace(b.folder, b);
  return catalog;
}

template <class Brands>
std::vector<std::string> folders(const Brands& brands) {
  std::vector<std::string> out;
  for (const Brand& b : brands) out.push_back(b.folder);
  return out;
}

using Folders = std::vector<std::string>;

TEST(BrandLogoIndex, EmptyCatalogAnswersNothing) {
  for (const BrandLogoIndex& index :
       {BrandLogoIndex(), BrandLogoIndex::empty(), BrandLogoIndex(BrandCatalog{})}) {
    EXPECT_TRUE(index.brandLogos().empty());
    EXPECT_TRUE(index.brands().empty());
    for (bool strict : {true, false}) {
      EXPECT_TRUE(index.matches("acme", strict).empty());
      EXPECT_EQ(index.matchesCount("", strict), 0u);
      EXPECT_FALSE(index.hasMatch("acme", strict));
      EXPECT_FALSE(index.firstMatch("acme", strict));
      EXPECT_FALSE(index.match("acme", strict));
    }
    EXPECT_EQ(index.label("acme"), "Brands");
    EXPECT_FALSE(index.brandForSymbol(""));
    EXPECT_FALSE(index.brandForOldSymbol(""));
  }
}

TEST(BrandLogoIndex, BrandsWhoseFolderIsNoFileNameAreLeftOut) {
  BrandCatalog catalog = catalogOf({brand("Acme", "acme", "acme.example", "old")});
  // Keyed by a plain name, with folders that would lead elsewhere.
  catalog.emplace("evil", brand("Evil Acme", "../../evil", "evil.example", "old"));
  catalog.emplace("nul", brand("Acme Nul", std::string("acme\0x", 6), "", "old"));
  const BrandLogoIndex index(catalog);
  EXPECT_EQ(folders(index.brandLogos()), Folders{"acme"});
  EXPECT_EQ(index.brands().size(), 1u);
  EXPECT_FALSE(index.brandForSymbol("evil"));
  EXPECT_FALSE(index.brandForSymbol("nul"));
  EXPECT_EQ(index.brandForOldSymbol("old")->folder, "acme");
  EXPECT_EQ(folders(index.matches("acme", false)), Folders{"acme"});
}

TEST(BrandLogoIndex, SortsByLowercasedNameInCodePointOrder) {
  const BrandLogoIndex index(
      catalogOf({brand("Zeta", "z"), brand("\u00C5ngstr\u00F6m", "ang"), brand("beta", "b"),
                 brand("Alpha", "a"), brand("alpha!", "a2"), brand("10 Pin", "ten")}));
  // "å" sorts after "z" by code point; "alpha!" after "alpha" because "!" follows the end.
  EXPECT_EQ(folders(index.brandLogos()), (Folders{"ten", "a", "a2", "b", "z", "ang"}));
  EXPECT_EQ(index.brands().size(), 6u);
}

TEST(BrandLogoIndex, SortsLongSharedPrefixesByTheWholeName) {
  // Names equal in their first 8 or 16 bytes, prefixes of one another, and one equal pair that
  // falls back to the catalog key.
  const BrandLogoIndex index(catalogOf(
      {brand("abcdefghijklmnop2", "p2"), brand("ABCDEFGHIJKLMNOP1", "p1"),
       brand("abcdefghijklmnop", "p"), brand("abcdefgh", "h"), brand("abcdefg", "g"),
       brand("abcdefgh\x01", "h1"), brand("abcdefghijklmnoP1", "p1b"), brand("abcdefgH z", "hz")}));
  EXPECT_EQ(folders(index.brandLogos()), (Folders{"g", "h", "h1", "hz", "p", "p1", "p1b", "p2"}));
}

TEST(BrandLogoIndex, AsciiNamesFollowTheLocalesLowercasing) {
  const icu::Locale saved = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("tr_TR"), status);
  // The Turkish capital I lower-cases to the dotless i, which sorts after z.
  const BrandLogoIndex index(catalogOf({brand("Ice", "ice"), brand("zeta", "z")}));
  icu::Locale::setDefault(saved, status);
  EXPECT_EQ(folders(index.brandLogos()), (Folders{"z", "ice"}));
  EXPECT_EQ(folders(index.matches("\u0131ce", true)), Folders{"ice"});
  EXPECT_TRUE(index.matches("ice", true).empty());
}

TEST(BrandLogoIndex, OldFolderTableKeepsTheFirstSortedBrand) {
  const BrandLogoIndex index(
      catalogOf({brand("Mango", "m", "", "fruit"), brand("apple", "a", "", "fruit"),
                 brand("Zucchini", "z", "", ""), brand("Carrot", "c", "", "")}));
  EXPECT_EQ(index.brandForOldSymbol("fruit")->folder, "a");
  EXPECT_EQ(index.brandForOldSymbol("")->folder, "c");  // the empty old folder counts too
  EXPECT_FALSE(index.brandForOldSymbol("Fruit"));
}

TEST(BrandLogoIndex, SymbolLookupIsExactOnCatalogKeys) {
  BrandCatalog catalog = catalogOf({brand("Acme", "acme")});
  catalog.emplace("Acme-Old", brand("Acme Legacy", "something-else"));
  const BrandLogoIndex index(catalog);
  EXPECT_EQ(index.brandForSymbol("acme")->name, "Acme");
  EXPECT_EQ(index.brandForSymbol("Acme-Old")->name, "Acme Legacy");  // key, not the brand's folder
  EXPECT_FALSE(index.brandForSymbol("ACME"));
  EXPECT_FALSE(index.brandForSymbol("something-else"));
  EXPECT_FALSE(index.brandForSymbol("acme "));
}

struct MatchCase {
  const char* query;
  Folders strict;
  Folders loose;
};

void expectMatches(const BrandLogoIndex& index, const std::vector<MatchCase>& cases) {
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string("query \"") + c.query + "\"");
    EXPECT_EQ(folders(index.matches(c.query, true)), c.strict);
    EXPECT_EQ(folders(index.matches(c.query, false)), c.loose);
    EXPECT_EQ(index.matchesCount(c.query, true), c.strict.size());
    EXPECT_EQ(index.matchesCount(c.query, false), c.loose.size());
    EXPECT_EQ(index.hasMatch(c.query, true), !c.strict.empty());
    EXPECT_EQ(index.hasMatch(c.query, false), !c.loose.empty());
    const auto first = index.firstMatch(c.query, false);
    EXPECT_EQ(first ? Folders{first->folder} : Folders{},
              c.loose.empty() ? Folders{} : Folders{c.loose.front()});
    const auto only = index.match(c.query, true);
    EXPECT_EQ(only ? Folders{only->folder} : Folders{},
              c.strict.size() == 1 ? c.strict : Folders{});
    const auto loose = index.match(c.query, false);
    EXPECT_EQ(loose.has_value(), !c.loose.empty());
  }
}

TEST(BrandLogoIndex, StrictAndLooseRules) {
  const BrandLogoIndex index(catalogOf({
      brand("McDonald's", "mcd", "https://www.mcdonalds.com"),
      brand("Re:Store", "restore", "re-store.example"),
      brand("Blue Bottle", "bb", "bluebottlecoffee.com"),
      brand("Target", "target", "target.com"),
      brand("Zed", "zed", "zed-shop.com"),
  }));
  expectMatches(
      index, {
                 // Punctuation goes on both sides, so these are the same normalized text.
                 {"mcdonalds", {"mcd"}, {"mcd"}},
                 {"MCDONALD'S", {"mcd"}, {"mcd"}},
                 {"restore", {"restore"}, {"restore"}},
                 // Two-word brand: a three-word query needs both of its words (T = 2) ...
                 {"blue bottle coffee", {"bb"}, {"bb"}},
                 {"blue coffee shop", {}, {"bb"}},
                 // ... a four-word query asks for at least three (T = 3), more than the brand has.
                 {"blue bottle coffee roasters", {}, {"bb"}},
                 {"bottle", {}, {"bb"}},
                 // One-word brand: only the word alone, repeated or not.
                 {"target", {"target"}, {"target"}},
                 {"target  target", {"target"}, {"target"}},
                 {"target store", {}, {"target"}},
                 // Loose: part of the name, part of the URL, or the whole name inside the query.
                 {"don", {}, {"mcd"}},
                 {"coffee", {}, {"bb"}},
                 {"i love zed a lot", {}, {"zed"}},
                 // The query loses its dot before the URL test; the URL keeps its own.
                 {"shop.com", {}, {}},
                 {"shop", {}, {"zed"}},
                 {"-shop", {}, {"zed"}},
                 // Nothing left of the query.
                 {"", {}, {}},
                 {"?!", {}, {}},
             });
}

TEST(BrandLogoIndex, ThresholdFollowsQueryWordCount) {
  // A three-word and a four-word brand against longer queries: T = floor(0.8 * |W|).
  const BrandLogoIndex index(
      catalogOf({brand("Alpha Beta Gamma", "abg"), brand("Alpha Beta Gamma Delta", "abgd")}));
  const std::vector<std::pair<const char*, Folders>> cases = {
      {"alpha beta gamma delta", {"abg", "abgd"}},        // T = 3
      {"alpha beta gamma delta epsilon", {"abgd"}},       // T = 4
      {"delta alpha epsilon gamma beta zeta", {"abgd"}},  // T = 4
      {"alpha beta gamma delta epsilon zeta eta", {}},    // T = 5
      {"alpha beta", {}},                                 // brand words not all in W
  };
  for (const auto& [query, expected] : cases) {
    SCOPED_TRACE(query);
    EXPECT_EQ(folders(index.matches(query, true)), expected);
  }
}

TEST(BrandLogoIndex, EqualNormalizedNamesHaveNoSingleStrictMatch) {
  const BrandLogoIndex index(catalogOf({brand("Acme", "acme1"), brand("ACME!", "acme2")}));
  EXPECT_EQ(index.matchesCount("acme", true), 2u);
  EXPECT_FALSE(index.match("acme", true));
  EXPECT_EQ(index.match("acme", false)->folder, "acme1");
}

TEST(BrandLogoIndex, EmptyQueryStrictlyMatchesWordlessBrands) {
  const BrandLogoIndex index(
      catalogOf({brand("", "blank"), brand("!!!", "bangs"), brand("Acme", "acme")}));
  EXPECT_EQ(folders(index.matches("", true)), (Folders{"blank", "bangs"}));
  EXPECT_EQ(folders(index.matches("...", true)), (Folders{"blank", "bangs"}));
  EXPECT_TRUE(index.matches("", false).empty());
  EXPECT_EQ(index.label(""), "Brands");
}

TEST(BrandLogoIndex, NonAsciiNamesMatchCanonically) {
  const BrandLogoIndex index(
      catalogOf({brand("Caf\u00E9 M\u00FCller", "cafe"), brand("Cafe", "plain"),
                 brand("\u00C9COLE", "ecole"), brand("Q\u0301 Shop", "qshop")}));
  // Decomposed query, composed name; lower-casing reaches non-ASCII capitals.
  EXPECT_EQ(folders(index.matches("cafe\u0301 mu\u0308ller", true)), Folders{"cafe"});
  EXPECT_EQ(folders(index.matches("\u00E9cole", true)), Folders{"ecole"});
  // "cafe" is not part of "café": the accent belongs to the last letter.
  EXPECT_EQ(folders(index.matches("cafe", false)), Folders{"plain"});
  // No composed form exists for q with acute: the bytes of "q" are there, the character is not.
  EXPECT_TRUE(index.matches("q", false).empty());
  EXPECT_EQ(folders(index.matches("q\u0301", false)), Folders{"qshop"});
}

TEST(BrandLogoIndex, LooseContainmentKeepsCarriageReturnLineFeedWhole) {
  // One name and URL all ASCII, one with a non-ASCII word: both must agree.
  const BrandLogoIndex index(catalogOf(
      {brand("x\r\ny", "ascii", "u\r\nv"), brand("x\r\ny \u00E9", "other", "u\r\nv\u00E9")}));
  const std::vector<std::pair<std::string, Folders>> cases = {
      {"\n", {}},  {"x\r", {}}, {"\r\ny", {"ascii", "other"}}, {"y", {"ascii", "other"}},
      {"u\r", {}}, {"\nv", {}}, {"u\r\nv", {"ascii", "other"}}};
  for (const auto& [query, expected] : cases) {
    SCOPED_TRACE(query);
    Folders found = folders(index.matches(query, false));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
  }
}

TEST(BrandLogoIndex, LabelCountsLooseMatchesUpTo99) {
  std::vector<Brand> many;
  for (int i = 0; i < 150; ++i)
    many.push_back(brand("Shop " + std::to_string(i), "s" + std::to_string(i)));
  const BrandLogoIndex index(catalogOf(many));
  EXPECT_EQ(index.label("shop"), "Brands (99)");
  EXPECT_EQ(index.label("shop 12"), "Brands (99)");
  EXPECT_EQ(index.label("shop 149x"), "Brands (99)");  // "shop" is shared by every brand
  EXPECT_EQ(index.label("14"), "Brands (12)");         // 14, 114, 140...149
  EXPECT_EQ(index.label("nothing"), "Brands");
}

TEST(BrandLogoIndex, LabelIsLookedUpInTheCurrentLanguage) {
  const BrandLogoIndex index(catalogOf({brand("Acme", "acme")}));
  const icu::Locale saved = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("de_DE"), status);
  // Both labels translate, so the field never mixes two languages.
  EXPECT_EQ(index.label("nothing"), "Marken");
  EXPECT_EQ(index.label("acme"), "Marken (1)");
  icu::Locale::setDefault(saved, status);
}

TEST(BrandTextKeys, WithoutPunctuationAndWords) {
  EXPECT_EQ(withoutPunctuation("Marks & Spencer's, Ltd."), "Marks  Spencers Ltd");
  EXPECT_EQ(words("Marks & Spencer's  MARKS\tLtd.\nCo"),
            (std::set<std::string>{"marks", "spencers", "ltd\nco"}));
  EXPECT_TRUE(words(" -- ").empty());
}

TEST(BrandTextKeys, AsciiTextsReduceAsAnyText) {
  // Appending a non-ASCII word sends the text down the general path; its keys must be those of
  // the ASCII text plus that word.
  for (const std::string text :
       {"", "acme", "  Tom's\tDiner  ", "a+b $5 -- 3.5%", "rock'n'roll\nband", "Z z z", "\t\t",
        "C/O (x) [y] {z} @ # * ! ? _ ~ ` ^ | < > = \" ; :"}) {
    SCOPED_TRACE(text);
    const detail::MatchKey ascii = detail::matchKey(text);
    const detail::MatchKey general = detail::matchKey(text + " \u00C9t\u00E9");
    EXPECT_EQ(general.normalized, ascii.normalized + " \u00E9t\u00E9");
    std::vector<std::string> expected = ascii.words;
    expected.push_back("\u00E9t\u00E9");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(general.words, expected);
  }
}

}  // namespace
}  // namespace quillory
