/*
 * Checks `seedDownloadFromManifest` and `parseSeedManifest`, which search a JSON manifest for the
 * seed archive's entry and return its identifier, URL and size. The table pins down the search:
 * depth-first, an enclosing object before its nested ones, and array order. Fixed key lists are
 * tried in order for identifier, URL and size, and unusable entries are passed over. It also shows
 * which size values count. Two further tests cover the nesting limit and reading the manifest from
 * a file.
 */
#include <gtest/gtest.h>

#include "BackgroundAssetsExtension/SeedManifest.h"
#include "platform/foundation/JSON.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

// What a found entry must hold. The identifier is compared as the code returns it.
struct Expected {
  std::string identifier;
  std::string url;
  std::int64_t fileSize;
};

// Per the table, an entry matches when its first non-empty identifier equals "logos.zip" in any
// case, or its URL's last component does. When only the URL names the archive, the identifier is
// reported as "logos.zip". Sizes may be numbers (cut toward zero), true (1), or integer text with
// at most one sign; values outside 64 bits do not count.
TEST(SeedManifest, FindsTheSeedArchiveByTheFixedKeyLists) {
  struct Case {
    const char* name;
    const char* manifest;
    std::optional<Expected> expected;
  } cases[] = {
      {"array of objects",
       R"([{"identifier": "other.bin", "url": "https://a/other.bin", "fileSize": 1},
           {"identifier": "logos.zip", "url": "https://assets.example/logos.zip",
            "fileSize": 35000000}])",
       Expected{"logos.zip", "https://assets.example/logos.zip", 35000000}},
      {"name in capitals, size as negative text",
       R"({"name": "LOGOS.ZIP", "downloadURL": "https://a/b", "size": "-42"})",
       Expected{"LOGOS.ZIP", "https://a/b", -42}},
      {"size as a text with a fraction", R"({"name": "LOGOS.ZIP", "downloadURL": "https://a/b",
       "size": "12.5"})",
       std::nullopt},
      {"only the URL names the archive", R"({"url": "https://h/seed/Logos.zip", "bytes": 5})",
       Expected{"logos.zip", "https://h/seed/Logos.zip", 5}},
      {"the first match key hides a later one",
       R"({"identifier": "other", "path": "logos.zip", "url": "https://h/a.bin", "size": 1})",
       std::nullopt},
      {"unless the URL names it",
       R"({"identifier": "other", "path": "x", "url": "https://h/logos.zip", "size": 1})",
       Expected{"other", "https://h/logos.zip", 1}},
      {"an empty text passes to the next key",
       R"({"identifier": "", "id": "logos.zip", "sourceURL": "https://s/l", "fileSize": 3})",
       Expected{"logos.zip", "https://s/l", 3}},
      {"nested deep inside objects and arrays",
       R"({"a": {"b": [1, "x", {"c": {"id": "logos.zip", "assetURL": "https://n/l",
           "compressedBytes": 7}}]}})",
       Expected{"logos.zip", "https://n/l", 7}},
      {"array order", R"([{"id": "logos.zip", "url": "https://one", "size": 1},
                          {"id": "logos.zip", "url": "https://two", "size": 2}])",
       Expected{"logos.zip", "https://one", 1}},
      {"an enclosing object before its nested ones",
       R"({"id": "logos.zip", "url": "https://outer", "size": 1,
           "child": {"id": "logos.zip", "url": "https://inner", "size": 2}})",
       Expected{"logos.zip", "https://outer", 1}},
      {"unusable entries are skipped",
       R"([{"id": "logos.zip", "url": "not a url", "size": 1},
           {"id": "logos.zip", "url": "https://no-size"},
           {"id": "logos.zip", "url": 5, "size": 1},
           {"id": "logos.zip", "url": "https://ok", "size": 2}])",
       Expected{"logos.zip", "https://ok", 2}},
      {"size keys in order, unusable values passed over",
       R"({"id": "logos.zip", "url": "https://u", "compressedBytes": "x", "compressed_bytes": null,
           "fileSize": [1], "size": "", "contentLength": "1e3", "bytes": "+15"})",
       Expected{"logos.zip", "https://u", 15}},
      {"two signs are no size",
       R"({"id": "logos.zip", "url": "https://u", "size": "+-5", "bytes": "-+5",
           "compressedSize": "--5"})",
       std::nullopt},
      {"a number with a fraction is cut toward zero",
       R"({"id": "logos.zip", "url": "https://u", "size": -3.9})",
       Expected{"logos.zip", "https://u", -3}},
      {"true counts as one", R"({"id": "logos.zip", "url": "https://u", "size": true})",
       Expected{"logos.zip", "https://u", 1}},
      {"sizes beyond 64 bits are not sizes",
       R"({"id": "logos.zip", "url": "https://u", "size": "9223372036854775808",
           "bytes": 18446744073709551615, "compressedSize": 1e300})",
       std::nullopt},
      {"a bare string", R"("logos.zip")", std::nullopt},
      {"not JSON", "identifier=logos.zip", std::nullopt},
      {"not UTF-8", "{\"id\": \"logos.zip\xff\", \"url\": \"https://u\", \"size\": 1}",
       std::nullopt},
      {"nothing about the archive", R"({"assets": []})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<SeedDownload> found = seedDownloadFromManifest(c.manifest);
    // `ASSERT_EQ` stops at the first case whose result differs, so later cases go unchecked until
    // it passes.
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (!found) continue;
    EXPECT_EQ(found->identifier, c.expected->identifier);
    EXPECT_EQ(found->url.absoluteString(), c.expected->url);
    EXPECT_EQ(found->fileSize, c.expected->fileSize);
  }
}

// Parsed as every JSON reader of the system parses: nesting past its limit is no JSON.
TEST(SeedManifest, NestingPastTheSystemsLimitIsNoManifest) {
  // The "extra" key holds `depth` nested arrays inside the manifest's own object, so the deepest
  // level is `depth` + 1.
  const auto manifest = [](std::size_t depth) {
    return R"({"id": "logos.zip", "url": "https://a/l", "size": 1, "extra": )" +
           std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // One level under the limit parses. One more level makes the whole text unreadable, losing even
  // the valid entry beside it.
  EXPECT_TRUE(seedDownloadFromManifest(manifest(platform::jsonio::kMaxDepth - 1)));
  EXPECT_FALSE(seedDownloadFromManifest(manifest(platform::jsonio::kMaxDepth)));
}

TEST(SeedManifest, ReadsTheManifestFile) {
  testing::TempDevice device;
  const auto path = device.root() / "manifest dir" / "manifest.json";
  // Uses the "fileName" and "contentLength" keys, and a folder name with a blank.
  testing::writeFile(path, R"([{"fileName": "logos.zip", "url": "https://a/logos.zip",
                               "contentLength": 10}])");
  const auto found = parseSeedManifest(platform::URL::fileURL(path));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->identifier, "logos.zip");
  EXPECT_EQ(found->fileSize, 10);
  // A manifest file that does not exist yields no value rather than an error.
  EXPECT_FALSE(parseSeedManifest(platform::URL::fileURL(device.root() / "missing.json")));
}

}  // namespace
}  // namespace quillory
