/*
 * These tests cover the process-wide brand index in BrandLogosUtility. updateBrandLogos replaces
 * the whole index, and a copy taken earlier from shared() keeps its old contents.
 * readBrandLogosFromFile loads brands.json from given or default asset locations and leaves the
 * index empty on any failure. generationCatalog stamps every brand with one generation and sizes
 * the catalog from it, so a reader can tell a whole index from a mixed one. All tests share the
 * one global index, so each test sets it before checking it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "QuilloryResources/BrandLogosUtility.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;

// A catalog whose every brand carries `generation`, with a size that depends on it, so a reader
// can tell a whole index from a mixture.
BrandCatalog generationCatalog(int generation) {
  BrandCatalog catalog;
  // The size depends on the generation: generation 2 gives 3 brands, 3 gives 4, 5 gives 6, and 300
  // gives 1 + 9 = 10.
  const int size = 1 + generation % 97;
  for (int i = 0; i < size; ++i) {
    // Folders are named "g<generation>_<index>", so generation 2 holds g2_0 through g2_2, and no
    // other generation can contain those names.
    const std::string folder = "g" + std::to_string(generation) + "_" + std::to_string(i);
    catalog.emplace(folder, Brand{"Brand " + std::to_string(i), folder, "brand.example", "", "",
                                  generation, "", false});
  }
  return catalog;
}

BrandAssetLocations locationsIn(const fs::path& directory) {
  return BrandAssetLocations(*platform::URL::fromString("https://a.example/"),
                             platform::URL::fileURL(directory, true));
}

TEST(BrandLogosUtility, UpdatesReplaceTheWholeIndexAndLeaveCopiesAlone) {
  BrandLogosUtility::updateBrandLogos(generationCatalog(1));
  // This copy is taken before the second update and must still show generation 1 afterwards.
  const BrandLogosUtility before = BrandLogosUtility::shared();
  BrandLogosUtility::updateBrandLogos(generationCatalog(2));
  const BrandLogosUtility after = BrandLogosUtility::shared();

  EXPECT_TRUE(before.brandForSymbol("g1_0"));
  EXPECT_FALSE(before.brandForSymbol("g2_0"));
  EXPECT_EQ(after.brandLogos().size(), 3u);
  EXPECT_TRUE(after.brandForSymbol("g2_2"));
  EXPECT_EQ(after.matchesCount("brand", false), 3u);
  EXPECT_EQ(after.label("brand 1"), "Brands (3)");
}

TEST(BrandLogosUtility, ReadsTheCatalogFileAndEmptiesOnAnyFailure) {
  testing::TempDevice device;
  const BrandAssetLocations locations = locationsIn(device.root() / "assets");
  const fs::path file = locations.localBrandsURL().fileSystemPath();
  const std::string good = encodeCatalog(generationCatalog(3));

  const std::vector<std::pair<const char*, std::optional<std::string>>> failures = {
      {"missing", std::nullopt},
      {"not JSON", std::string("{\"g3_0\":")},
      {"one brand without modified",
       R"({"ok":{"name":"A","folder":"ok","url":"","tld":"","color":"","modified":1,"old_folder":""},)"
       R"("bad":{"name":"B","folder":"bad","url":"","tld":"","color":"","old_folder":""}})"},
  };
  for (const auto& [what, contents] : failures) {
    SCOPED_TRACE(what);
    // Loading a good four-brand file first means the empty index checked below comes from this
    // failure, not from the previous case.
    testing::writeFile(file, good);
    BrandLogosUtility::readBrandLogosFromFile(locations);
    ASSERT_EQ(BrandLogosUtility::shared().brandLogos().size(), 4u);

    fs::remove(file);
    // The "missing" case writes nothing, so the read finds no file.
    if (contents) testing::writeFile(file, *contents);
    BrandLogosUtility::readBrandLogosFromFile(locations);
    EXPECT_TRUE(BrandLogosUtility::shared().brandLogos().empty());
  }
}

TEST(BrandLogosUtility, DefaultFileIsBrandsJsonOfTheAssetDirectory) {
  testing::TempDevice device;
  // The default directory is chosen once per process, possibly under an earlier test's device
  // root that is gone by now; whatever this test has to create there, it removes again.
  const fs::path file = BrandAssetLocations::defaultLocations().localBrandsURL().fileSystemPath();
  fs::path created = file;
  while (!fs::exists(created.parent_path())) created = created.parent_path();

  testing::writeFile(file, encodeCatalog(generationCatalog(5)));
  BrandLogosUtility::readBrandLogosFromFile();
  EXPECT_EQ(BrandLogosUtility::shared().brandLogos().size(), 6u);
  fs::remove(file);
  BrandLogosUtility::readBrandLogosFromFile();
  EXPECT_TRUE(BrandLogosUtility::shared().brandLogos().empty());
  fs::remove_all(created);
}

TEST(BrandLogosUtility, ReadersSeeWholeIndexesWhileAWriterReplacesThem) {
  BrandLogosUtility::updateBrandLogos(generationCatalog(0));
  std::atomic<bool> done{false};
  std::atomic<long> reads{0};
  std::atomic<long> torn{0};

  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const BrandLogosUtility snapshot = BrandLogosUtility::shared();
        const auto& brands = snapshot.brandLogos();
        const std::int64_t generation = brands.empty() ? -1 : brands.front().modified;
        // A mixed index would break at least one check: a size that fits its generation, brands()
        // agreeing with brandLogos(), one generation on every brand, or finding "g<generation>_0".
        bool whole = brands.size() == static_cast<std::size_t>(1 + generation % 97) &&
                     snapshot.brands().size() == brands.size();
        for (const Brand& b : brands) whole = whole && b.modified == generation;
        whole = whole && snapshot.brandForSymbol("g" + std::to_string(generation) + "_0");
        if (!whole) ++torn;
        ++reads;
      }
    });
  }
  for (int generation = 1; generation <= 300; ++generation) {
    BrandLogosUtility::updateBrandLogos(generationCatalog(generation));
  }
  // This is set only after all 300 updates, so the readers overlap the whole run of writes before
  // they are joined.
  done = true;
  for (auto& reader : readers) reader.join();

  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(reads.load(), 0);
  // The last update wins: generation 300, whose catalog holds 10 brands.
  EXPECT_EQ(BrandLogosUtility::shared().brandLogos().front().modified, 300);
}

}  // namespace
}  // namespace quillory
