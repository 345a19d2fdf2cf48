/*
 * Tests the JSON coding of brands. decodeCatalog, tryDecodeCatalog and decodeCatalogFile turn a
 * text, or a file read in pieces, into a BrandCatalog keyed by folder, and encodeCatalog writes
 * one back. Most tests decode through a one-brand catalog and compare the result with the Brand
 * that acme() builds. Failures are checked through DecodingError's kind and coding path, which
 * starts at the catalog key and ends at the brand member. Other tests hold the text decoder to the
 * tree decoder from the test support, and to the nesting and repeated-key rules the card list
 * follows.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>

#include "BrandRecord/Brand.h"
#include "platform/foundation/JSON.h"
#include "tests/support/BrandCatalogTree.h"

namespace quillory {
namespace {

namespace json = boost::json;
using testing::brandTree;
using testing::decodeCatalogTree;

// The trailing "extra" member is unknown to Brand and must be skipped without failing.
constexpr const char* kAcme =
    R"({"name":"Acme","folder":"acme","url":"acme.example","tld":"com","color":"FF8800",)"
    R"("modified":1700000000123,"old_folder":"acme_old","desaturate":true,"extra":[1]})";

Brand acme() {
  // The values follow the order of kAcme's keys, ending with old_folder "acme_old" and desaturate
  // true.
  return Brand{"Acme", "acme", "acme.example", "com", "FF8800", 1700000000123, "acme_old", true};
}

// The one brand of the catalog {"acme": brand}.
Brand decodeBrand(const std::string& brand) {
  return decodeCatalog(R"({"acme":)" + brand + "}").at("acme");
}

TEST(Brand, DecodesEveryMemberAndIgnoresOtherKeys) { EXPECT_EQ(decodeBrand(kAcme), acme()); }

TEST(Brand, DesaturateIsOptional) {
  // An absent key, an explicit null and false all have to decode to false.
  for (const char* desaturate : {"", R"(,"desaturate":null)", R"(,"desaturate":false)"}) {
    SCOPED_TRACE(desaturate);
    const std::string text = std::string(R"({"name":"A","folder":"a","url":"","tld":"",)") +
                             R"("color":"","modified":1,"old_folder":"")" + desaturate + "}";
    EXPECT_FALSE(decodeBrand(text).desaturate);
  }
}

TEST(Brand, FirstBadRequiredKeyFailsTheDecoding) {
  struct Case {
    const char* what;
    std::string json;
    DecodingError::Kind kind;
    std::string key;
  };
  // Both helpers edit a parsed copy of kAcme, so each case differs from the valid brand in one key
  // only.
  const auto without = [](const std::string& key) {
    json::object object = json::parse(kAcme).as_object();
    object.erase(key);
    return json::serialize(object);
  };
  const auto with = [](const std::string& key, const json::value& value) {
    json::object object = json::parse(kAcme).as_object();
    object[key] = value;
    return json::serialize(object);
  };
  json::object twoMissing = json::parse(kAcme).as_object();
  twoMissing.erase("modified");
  // With both modified and url gone, the decoder reports url, the earlier of the two in its
  // reading order, and stops there.
  twoMissing.erase("url");
  // The kinds tell apart an absent key (keyNotFound), a null (valueNotFound), a value of the wrong
  // JSON type (typeMismatch), and a number of the right type that is not an integer
  // (dataCorrupted).
  const std::vector<Case> cases = {
      {"no old_folder", without("old_folder"), DecodingError::Kind::keyNotFound, "old_folder"},
      {"null name", with("name", nullptr), DecodingError::Kind::valueNotFound, "name"},
      {"numeric color", with("color", 255), DecodingError::Kind::typeMismatch, "color"},
      {"text modified", with("modified", "1"), DecodingError::Kind::typeMismatch, "modified"},
      {"fractional modified", with("modified", 1.5), DecodingError::Kind::dataCorrupted,
       "modified"},
      {"text desaturate", with("desaturate", "yes"), DecodingError::Kind::typeMismatch,
       "desaturate"},
      {"url before modified", json::serialize(twoMissing), DecodingError::Kind::keyNotFound, "url"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      (void)decodeBrand(c.json);
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      // The coding path is the catalog key followed by the failing member.
      EXPECT_EQ(error.codingPath(), (std::vector<std::string>{"acme", c.key}));
    }
  }
}

TEST(Brand, EncodesAllKeysInOrder) {
  Brand plain = acme();
  // false is still written, and an empty old_folder is written as an empty string. The encoded
  // brand therefore has all eight keys in the order shown, which puts desaturate before
  // old_folder.
  plain.desaturate = false;
  plain.oldFolder.clear();
  EXPECT_EQ(encodeCatalog({{"acme", plain}}),
            R"({"acme":{"name":"Acme","folder":"acme","url":"acme.example","tld":"com",)"
            R"("color":"FF8800","modified":1700000000123,"desaturate":false,"old_folder":""}})");
  // A round trip must give back the same Brand, including desaturate true and old_folder.
  EXPECT_EQ(decodeCatalog(encodeCatalog({{"acme", acme()}})).at("acme"), acme());
}

TEST(BrandCatalog, EncodesAsTheTreeOfItsBrandsSerializes) {
  BrandCatalog catalog;
  catalog["acme"] = acme();
  // Keys and members that need escapes (quote, backslash, tab, newline, control bytes), a two-byte
  // UTF-8 sequence, a negative modified, an empty key and a default Brand must all serialize
  // exactly as the platform serializer writes the same tree.
  catalog["quote\"back\\slash"] =
      Brand{"Tab\there", "new\nline", "\x01\x1f", "caf\xc3\xa9", "", -42, "old", false};
  catalog[""] = Brand{};
  json::object tree;
  for (const auto& [folder, brand] : catalog) tree[folder] = brandTree(brand);
  // Comparing text rather than trees pins down escaping and key order. The tree gets its key order
  // from the catalog's iteration order.
  EXPECT_EQ(encodeCatalog(catalog), platform::jsonio::serialize(tree));
  EXPECT_EQ(decodeCatalog(encodeCatalog(catalog)), catalog);
  // An empty catalog encodes as an empty object.
  EXPECT_EQ(encodeCatalog({}), "{}");
}

TEST(Brand, IdentityIsTheNameAndEqualityCoversEveryMember) {
  Brand other = acme();
  // id() is the name alone, while operator== compares every member, desaturate included.
  EXPECT_EQ(other.id(), "Acme");
  EXPECT_EQ(other, acme());
  other.desaturate = false;
  EXPECT_NE(other, acme());
}

TEST(BrandCatalog, DecodesAsAWholeOrNotAtAll) {
  const std::string good =
      std::string(R"({"acme":)") + kAcme + R"(,"other":)" +
      json::serialize(brandTree(Brand{"Other", "different", "", "", "", 0, "", false})) + "}";
  const BrandCatalog catalog = decodeCatalog(good);
  ASSERT_EQ(catalog.size(), 2u);
  EXPECT_EQ(catalog.at("acme"), acme());
  EXPECT_EQ(catalog.at("other").folder, "different");  // keys are the member names
  EXPECT_EQ(decodeCatalog(encodeCatalog(catalog)), catalog);

  json::object broken = json::parse(good).as_object();
  // Removing one required key from the second brand must fail the whole catalog, even though acme
  // is valid.
  broken["other"].as_object().erase("modified");
  try {
    (void)decodeCatalog(json::serialize(broken));
    ADD_FAILURE() << "decoded";
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.codingPath(), (std::vector<std::string>{"other", "modified"}));
    // The localized description names neither the key nor the path; those are only in codingPath.
    EXPECT_EQ(error.localizedDescription(),
              "The data couldn\u2019t be read because it is missing.");
  }
  // tryDecodeCatalog turns each of these failures into nullopt: a bad brand, text that is not
  // JSON, and a top level that is not an object.
  EXPECT_FALSE(tryDecodeCatalog(json::serialize(broken)));
  EXPECT_FALSE(tryDecodeCatalog("{not json"));
  EXPECT_FALSE(tryDecodeCatalog("[]"));
  EXPECT_TRUE(tryDecodeCatalog("{}").value().empty());
}

TEST(BrandCatalog, TextDecodesAsItsDocumentTreeDecodes) {
  const std::string acme = kAcme;
  const std::string body = acme.substr(1, acme.size() - 2);  // the members, without braces
  // Each text is decoded twice: directly from the text, and from a tree parsed with the platform's
  // parse options. The cases cover null, wrong types, a number beyond the 64-bit signed range,
  // exponent notation, unknown nested members, repeated keys in either order, escaped keys, and
  // top levels that are not objects.
  const std::string cases[] = {
      "{}",
      R"({"acme":)" + acme + "}",
      R"({"acme":{"name":"A"}})",
      R"({"acme":{)" + body + R"(,"url":null}})",
      R"({"acme":{)" + body + R"(,"modified":"1"}})",
      R"({"acme":{)" + body + R"(,"modified":1.5}})",
      R"({"acme":{)" + body + R"(,"modified":9223372036854775808}})",
      R"({"acme":{)" + body + R"(,"modified":1e3}})",
      R"({"acme":{)" + body + R"(,"desaturate":"yes"}})",
      R"({"acme":{)" + body + R"(,"desaturate":null}})",
      R"({"acme":{)" + body + R"(,"tld":{"x":1}}})",
      R"({"acme":{)" + body + R"(,"other":{"name":1}}})",
      R"({"a":)" + acme + R"(,"b":3,"c":{"folder":1}})",
      R"({"b":[],"a":)" + acme + "}",
      R"({"a":1,"a":)" + acme + "}",
      R"({"a":)" + acme + R"(,"a":1})",
      // Keys with escapes arrive in pieces; plain and escaped keys alternate.
      R"({"a\u0063me":{"n\u0061me":"A","folder":"a","ur\u006C":"","tld":"","color":"",)"
      R"("modified":1,"old_f\u006Flder":""},"b":)" +
          acme + R"(,"\u0063":)" + acme + "}",
      R"({"acme":{)" + body + R"(,"\u006Eame":1}})",
      "[]",
      "3",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    std::optional<BrandCatalog> fromTree;
    std::optional<DecodingError> treeError;
    try {
      fromTree = decodeCatalogTree(json::parse(text, {}, platform::jsonio::parseOptions()));
    } catch (const DecodingError& error) {
      treeError = error;
    }
    try {
      const BrandCatalog fromText = decodeCatalog(text);
      // If only the tree decoding failed, its error is printed to show what the text decoder let
      // through.
      ASSERT_TRUE(fromTree) << treeError->description();
      EXPECT_EQ(fromText, *fromTree);
    } catch (const DecodingError& error) {
      ASSERT_TRUE(treeError) << error.description();
      // The descriptions must be identical, so kind, path and message all have to match.
      EXPECT_EQ(error.description(), treeError->description());
    }
  }
}

TEST(BrandCatalog, SharesTheCardListsRulesForRepeatedKeysAndNesting) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  const std::string acme = kAcme;
  const auto catalogWith = [&](const std::string& members) {
    // Drops kAcme's closing brace, appends the members, then closes both the brand and the
    // catalog. The added members therefore come after the brand's own keys, so a case that sets
    // name repeats that key.
    return R"({"acme":)" + acme.substr(0, acme.size() - 1) + "," + members + "}}";
  };
  struct Case {
    const char* label;
    std::string json;
    bool decodes;
  };
  // Depth counts the catalog object and the brand object. 510 nested arrays put the innermost one
  // at level 512, the deepest accepted, and 511 arrays go one level beyond.
  const Case cases[] = {
      {"unknown field nested 40 deep", catalogWith(R"("extra":)" + nested(40)), true},
      // The catalog and its brand take two levels.
      {"nested to the limit", catalogWith(R"("extra":)" + nested(510)), true},
      {"nested past the limit", catalogWith(R"("extra":)" + nested(511)), false},
      {"wrong value replaced by a later key", catalogWith(R"("name":1,"name":"Acme 2")"), true},
      {"right value replaced by a wrong one", catalogWith(R"("name":1)"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(tryDecodeCatalog(c.json).has_value(), c.decodes);
  }
  // For a repeated key only the last value is checked and kept, so an invalid first name does no
  // harm and the second name wins.
  EXPECT_EQ(decodeCatalog(catalogWith(R"("name":1,"name":"Acme 2")")).at("acme").name, "Acme 2");
  // A repeated folder: the last brand counts.
  const auto twice = decodeCatalog(R"({"acme":)" + acme + R"(,"acme":)" +
                                   catalogWith(R"("name":"Later")").substr(8));
  EXPECT_EQ(twice.at("acme").name, "Later");
}

}  // namespace
// The file is decoded as it is read, in pieces of 64 KB: values and keys that straddle two pieces,
// and whatever follows the catalog, must come out as from the whole text.
TEST(BrandCatalog, FileDecodesAsItsWholeText) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("brand-catalog-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "brands.json";
  const auto write = [&file](const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  };

  BrandCatalog large;
  for (int i = 0; i < 2000; ++i) {
    // Suffixes of 0 to 36 x characters vary the folder lengths, which shifts where the piece
    // boundaries fall within keys and values.
    const std::string folderName = "brand-" + std::to_string(i) + std::string(i % 37, 'x');
    large.emplace(folderName, Brand{"Brand " + std::to_string(i), folderName, "b.example", "com",
                                    "00FF00", i, "", i % 2 == 0});
  }
  const std::string text = encodeCatalog(large);
  // The text spans more than three full 64 KB pieces, so at least three boundaries are crossed.
  ASSERT_GT(text.size(), 3u * 64 * 1024);
  write(text);
  EXPECT_EQ(decodeCatalogFile(file), large);

  // Trailing whitespace after the catalog is accepted.
  write(text + " \n");
  EXPECT_EQ(decodeCatalogFile(file), large);
  // Three texts must each throw: a second value after the catalog, a cut at byte 70000 (inside the
  // second piece), and an empty file.
  for (const std::string& bad : {text + " {}", text.substr(0, 70000), std::string()}) {
    write(bad);
    EXPECT_THROW((void)decodeCatalogFile(file), DecodingError) << bad.size();
  }
  // A missing file and a directory both give nullopt rather than throwing.
  EXPECT_EQ(decodeCatalogFile(folder / "missing.json"), std::nullopt);
  EXPECT_EQ(decodeCatalogFile(folder), std::nullopt);
  std::filesystem::remove_all(folder);
}

}  // namespace quillory
