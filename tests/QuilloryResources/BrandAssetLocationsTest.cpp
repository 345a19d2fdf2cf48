/*
 * Tests how BrandAssetLocations turns a remote base URL and a local asset directory into fixed
 * locations. These cover the brand list, logos, watermark, seed archive, baseline state and logs.
 * Logo locations exist only for a folder name that passes isPlainFolderName. A forced remote logo
 * URL gets a new UUID query on every call. The default locations try the app group container, then
 * Application Support, then a temporary "BrandAssets" folder, and are chosen once for the whole
 * process. Tests that touch disk each build their own TempDevice.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "Globals/ProgramBundles.h"
#include "QuilloryResources/BrandAssetLocations.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using platform::URL;

// The name is fixed because every expected path below comes from the folder alone.
Brand brandWithFolder(std::string folder) {
  Brand brand;
  brand.name = "Brand";
  brand.folder = std::move(folder);
  return brand;
}

BrandAssetLocations sample() {
  return BrandAssetLocations(*URL::fromString("https://assets.example/v2/"),
                             URL::fileURL("/var/assets", true));
}

TEST(BrandAssetLocations, LocalLayout) {
  const BrandAssetLocations locations = sample();
  const Brand brand = brandWithFolder("acme");
  struct Case {
    const char* member;
    URL url;
    const char* expected;
  };
  // Directory members end in a slash. The two logo members differ only in extension, webp versus
  // png, and the background-assets log sits two levels down, under Logs/BackgroundAssets.
  const std::vector<Case> cases = {
      {"localBrandsURL", locations.localBrandsURL(), "file:///var/assets/brands.json"},
      {"localImagesDirectory", locations.localImagesDirectory(),
       "file:///var/assets/local_images/"},
      {"localImageURL", *locations.localImageURL(brand),
       "file:///var/assets/local_images/acme.webp"},
      {"legacyLocalImageURL", *locations.legacyLocalImageURL(brand),
       "file:///var/assets/local_images/acme.png"},
      {"localWatermarkURL", locations.localWatermarkURL(), "file:///var/assets/watermark.txt"},
      {"seedZipURL", locations.seedZipURL(), "file:///var/assets/logos.zip"},
      {"baselineStateURL", locations.baselineStateURL(), "file:///var/assets/baseline-state.json"},
      {"baselineStagingDirectory", locations.baselineStagingDirectory(),
       "file:///var/assets/baseline-staging/"},
      {"logsDirectory", locations.logsDirectory(), "file:///var/assets/Logs/"},
      {"backgroundAssetsLogsDirectory", locations.backgroundAssetsLogsDirectory(),
       "file:///var/assets/Logs/BackgroundAssets/"},
      {"backgroundAssetsBreadcrumbURL", locations.backgroundAssetsBreadcrumbURL(),
       "file:///var/assets/Logs/BackgroundAssets/background-assets.log"},
  };
  for (const Case& c : cases) {
    // Labels any failure with the member name, since one loop checks every member.
    SCOPED_TRACE(c.member);
    EXPECT_EQ(c.url.absoluteString(), c.expected);
  }
  // A folder name is one file name; its space is encoded.
  EXPECT_EQ(locations.localImageURL(brandWithFolder("acme co"))->fileSystemPath(),
            "/var/assets/local_images/acme co.webp");
}

// One verdict from isPlainFolderName gates all three logo builders, including the forced remote
// one, so a rejected folder gets no URL at all.
TEST(BrandAssetLocations, OnlyAPlainFileNameMakesLogoLocations) {
  const BrandAssetLocations locations = sample();
  struct Case {
    std::string folder;
    bool plain;
  };
  // A leading ".." is accepted unless the whole name is "." or "..". Both slash kinds, NUL,
  // newline, DEL and C1 controls are rejected. The NUL case passes length 9 explicitly so the
  // string keeps the bytes after the NUL.
  const Case cases[] = {
      {"acme", true},
      {"Acme Co. (EU) \xC3\xA9", true},
      {"..acme", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../../../somewhere/name", false},
      {"group/acme", false},
      {"group\\acme", false},
      {"/etc/passwd", false},
      {std::string("acme\0.png", 9), false},
      {"acme\nforged", false},
      {"acme\x7F", false},
      {"acme\xC2\x85", false},  // U+0085, a C1 control
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const Brand brand = brandWithFolder(c.folder);
    EXPECT_EQ(BrandAssetLocations::isPlainFolderName(c.folder), c.plain);
    EXPECT_EQ(locations.localImageURL(brand).has_value(), c.plain);
    EXPECT_EQ(locations.legacyLocalImageURL(brand).has_value(), c.plain);
    EXPECT_EQ(locations.remoteImageURL(brand, true).has_value(), c.plain);
  }
}

// Remote names differ from local ones: processed_brands.json against brands.json, and
// processed_images/ against local_images/. A space becomes %20 and "?" becomes %3F, so a folder
// name can never start a query.
TEST(BrandAssetLocations, RemoteLayout) {
  const BrandAssetLocations locations = sample();
  EXPECT_EQ(locations.remoteBrandsURL().absoluteString(),
            "https://assets.example/v2/processed_brands.json");
  EXPECT_EQ(locations.remoteWatermarkURL().absoluteString(),
            "https://assets.example/v2/watermark.txt");
  EXPECT_EQ(locations.remoteSeedZipURL().absoluteString(), "https://assets.example/v2/logos.zip");
  EXPECT_EQ(locations.remoteImageURL(brandWithFolder("a b?c"), false)->absoluteString(),
            "https://assets.example/v2/processed_images/a%20b%3Fc.webp");
}

// Forcing adds exactly one query item named "q" to the unforced URL. Its value is 36 characters of
// uppercase hex and hyphens, the textual UUID form of 32 digits and 4 hyphens. Three calls must
// give three distinct values.
TEST(BrandAssetLocations, ForcedLogoURLCarriesAFreshUUID) {
  const BrandAssetLocations locations = sample();
  const Brand brand = brandWithFolder("acme");
  const std::string plain = locations.remoteImageURL(brand, false)->absoluteString();
  std::set<std::string> values;
  for (int i = 0; i < 3; ++i) {
    const URL forced = *locations.remoteImageURL(brand, true);
    auto components = platform::URLComponents::fromURL(forced);
    ASSERT_TRUE(components);
    const auto items = components->queryItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "q");
    ASSERT_TRUE(items[0].value);
    EXPECT_EQ(items[0].value->size(), 36u);
    EXPECT_EQ(items[0].value->find_first_not_of("0123456789ABCDEF-"), std::string::npos);
    EXPECT_EQ(forced.absoluteString(), plain + "?q=" + *items[0].value);
    values.insert(*items[0].value);
  }
  EXPECT_EQ(values.size(), 3u);
}

// Construction only stores the directory: assetDirectory gives back the given path and nothing is
// created on disk.
TEST(BrandAssetLocations, InitializerCreatesNothing) {
  testing::TempDevice device;
  const fs::path directory = device.root() / "given";
  const BrandAssetLocations locations(*URL::fromString("https://a.example/"),
                                      URL::fileURL(directory, true));
  EXPECT_EQ(locations.assetDirectory().fileSystemPath(), directory);
  EXPECT_FALSE(fs::exists(directory));
}

TEST(BrandAssetLocations, DefaultPrefersTheAppGroupContainer) {
  testing::TempDevice device;
  device.writeSettings(R"({"assetServerURL": "https://cdn.example/brands"})");
  const BrandAssetLocations locations = BrandAssetLocations::computeDefaultLocations();
  EXPECT_EQ(locations.assetDirectory().fileSystemPath(), device.container());
  EXPECT_TRUE(locations.assetDirectory().hasDirectoryPath());
  EXPECT_TRUE(fs::is_directory(device.container() / "local_images"));
  EXPECT_EQ(locations.baseURL().absoluteString(), "https://cdn.example/brands/");
}

TEST(BrandAssetLocations, DefaultFallsBackToApplicationSupportThenTemporaryFolder) {
  // The watch program declares no app group.
  testing::TempDevice device(quillory::watchWidgetExtensionBundle());
  const auto support = platform::FileManager::applicationSupportDirectory(false);
  const fs::path supportPath =
      platform::programDataRoot(platform::Bundle::main().bundleIdentifier) / "Library" /
      "Application Support";
  // Application Support does not exist before the choice, so passing here shows that
  // computeDefaultLocations itself creates it.
  EXPECT_FALSE(support.ok());  // not there yet: the choice creates it

  BrandAssetLocations locations = BrandAssetLocations::computeDefaultLocations();
  EXPECT_EQ(locations.assetDirectory().fileSystemPath(), supportPath);
  EXPECT_TRUE(fs::is_directory(supportPath / "local_images"));

  // "local_images" cannot be created there: a file is in the way.
  fs::remove_all(supportPath / "local_images");
  // A plain file named local_images blocks directory creation, which sends the choice to the
  // temporary folder.
  testing::writeFile(supportPath / "local_images", "not a folder");
  locations = BrandAssetLocations::computeDefaultLocations();
  const fs::path fallback = platform::FileManager::temporaryDirectory() / "BrandAssets";
  EXPECT_EQ(locations.assetDirectory().fileSystemPath(), fallback);
  EXPECT_TRUE(fs::is_directory(fallback / "local_images"));

  // Application Support itself cannot be had.
  fs::remove_all(supportPath.parent_path());
  // Replacing the parent of Application Support with a file makes even that directory
  // unobtainable, and the choice still ends in the same temporary fallback.
  testing::writeFile(supportPath.parent_path(), "not a folder");
  EXPECT_EQ(BrandAssetLocations::computeDefaultLocations().assetDirectory().fileSystemPath(),
            fallback);
}

// Eight threads race on defaultLocations and must all see one asset directory. Settings written
// after the first call change neither the directory nor the base URL.
TEST(BrandAssetLocations, DefaultIsChosenOnceForAllThreads) {
  testing::TempDevice device;
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      seen[i] = BrandAssetLocations::defaultLocations().assetDirectory().absoluteString();
    });
  }
  for (auto& thread : threads) thread.join();
  for (const std::string& value : seen) EXPECT_EQ(value, seen[0]);
  // A later change of the settings does not move it.
  device.writeSettings(R"({"assetServerURL": "https://elsewhere.example/"})");
  EXPECT_EQ(BrandAssetLocations::defaultLocations().assetDirectory().absoluteString(), seen[0]);
  EXPECT_NE(BrandAssetLocations::defaultLocations().baseURL().absoluteString(),
            "https://elsewhere.example/");
}

}  // namespace
}  // namespace quillory
