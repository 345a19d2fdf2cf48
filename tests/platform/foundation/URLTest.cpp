/*
 * Checks URL parsing, appending relative paths with percent-encoding, file URLs, replacing the
 * query through URLComponents, and random UUID text. The web helper parses a string into a URL and
 * records a failure when parsing fails.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

namespace {

using platform::URL;

// On failure the EXPECT has already marked the test, and value_or returns the file URL of "/" so
// the case can go on.
URL web(const char* text) {
  auto url = URL::fromString(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url.value_or(URL::fileURL("/"));
}

TEST(URL, ParsesOnlyAbsoluteURLs) {
  EXPECT_TRUE(URL::fromString("https://assets.example/"));
  EXPECT_FALSE(URL::fromString("relative/path"));
  // A space in the host makes the text fail, as do relative and empty texts.
  EXPECT_FALSE(URL::fromString("https://bad host/"));
  EXPECT_FALSE(URL::fromString(""));
}

TEST(URL, AppendsRelativePathsWithEncoding) {
  struct Case {
    const char* base;
    std::string path;
    bool directory;
    const char* expected;
  };
  // The base counts as a directory even without a trailing slash, so "root" gains "/x". Space, ?,
  // # and % are percent-encoded while "/" separates components. Passing true or ending the path in
  // "/" gives a trailing slash, and an empty path with true adds only the slash.
  const std::vector<Case> cases = {
      {"https://a.example/", "processed_brands.json", false,
       "https://a.example/processed_brands.json"},
      {"https://a.example/root/", "processed_images/x.webp", false,
       "https://a.example/root/processed_images/x.webp"},
      {"https://a.example/root", "x", false, "https://a.example/root/x"},
      {"https://a.example/", "a b/c?d#e%f.webp", false,
       "https://a.example/a%20b/c%3Fd%23e%25f.webp"},
      {"https://a.example/", "Logs", true, "https://a.example/Logs/"},
      {"https://a.example/", "Logs/Sub/", false, "https://a.example/Logs/Sub/"},
      {"https://a.example/api", "", true, "https://a.example/api/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(web(c.base).appending(c.path, c.directory).absoluteString(), c.expected);
  }
  // One component: a slash inside stays inside.
  EXPECT_EQ(web("https://a.example/").appendingPathComponent("a/b").absoluteString(),
            "https://a.example/a%2Fb");
}

TEST(URL, FileURLsRoundTripTheirPath) {
  const URL directory = URL::fileURL("/tmp/dev root/Ä", true);
  // absoluteString percent-encodes the space and the UTF-8 bytes of Ä. path() gives the decoded
  // form without the trailing slash.
  EXPECT_EQ(directory.absoluteString(), "file:///tmp/dev%20root/%C3%84/");
  EXPECT_TRUE(directory.isFileURL());
  EXPECT_TRUE(directory.hasDirectoryPath());
  EXPECT_EQ(directory.path(), "/tmp/dev root/Ä");

  const URL file = directory.appending("local_images", true).appending("sub/brand 1.webp");
  // fileSystemPath decodes, and a slash-separated appended path keeps its directories. Without the
  // directory flag the result has no directory path.
  EXPECT_EQ(file.fileSystemPath(), "/tmp/dev root/Ä/local_images/sub/brand 1.webp");
  EXPECT_EQ(file.lastPathComponent(), "brand 1.webp");
  EXPECT_FALSE(file.hasDirectoryPath());
  EXPECT_EQ(directory.lastPathComponent(), "Ä");
  // The root keeps its single slash.
  EXPECT_EQ(URL::fileURL("/").path(), "/");
}

TEST(URLComponents, ReplacesTheWholeQuery) {
  auto components = platform::URLComponents::fromURL(web("https://a.example/x.webp?old=1&b#top"));
  ASSERT_TRUE(components);
  EXPECT_EQ(components->queryItems().size(), 2u);
  // Both old items are replaced. The space and "&" in the value are encoded so the value stays one
  // item, and the fragment is kept.
  components->setQueryItems({{"q", "A B&C"}});
  auto url = components->url();
  ASSERT_TRUE(url);
  EXPECT_EQ(url->absoluteString(), "https://a.example/x.webp?q=A%20B%26C#top");
  EXPECT_EQ(components->queryItems(), (std::vector<platform::URLQueryItem>{{"q", "A B&C"}}));
  components->setQueryItems({});
  // An empty list clears the query, so query() yields no value.
  EXPECT_FALSE(components->url()->query());
}

TEST(UUID, RandomValuesHaveCanonicalUpperCaseText) {
  std::set<std::string> seen;
  // The 100 random values must be distinct, 36 characters long, upper case, and parse back to the
  // same text.
  for (int i = 0; i < 100; ++i) {
    const std::string text = platform::UUID::random().uuidString();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << text;
    // Position 14 holds the version digit in the 8-4-4-4-12 layout.
    EXPECT_EQ(text[14], '4') << text;  // version 4
    auto parsed = platform::UUID::fromString(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->uuidString(), text);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_FALSE(platform::UUID::fromString("not-a-uuid"));
  // Lower-case input parses as well.
  EXPECT_TRUE(platform::UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
}

}  // namespace
