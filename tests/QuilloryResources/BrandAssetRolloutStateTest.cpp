/*
 * Tests BrandAssetRolloutState::detect, which sorts an asset directory into one of six states. It
 * looks at baseline-state.json, a staged logos.zip, and the logo files in local_images, in this
 * precedence: a valid baseline means bootstrapActive, then a staged archive means bootstrapStaged,
 * then a present but invalid baseline means bootstrapInvalid, then any PNG logo means legacyPNG,
 * then WebP alone means webPWithoutBootstrap, and otherwise noAssets. It also pins the state raw
 * strings and BrandBaselineState encoding, decoding, loading and validity. The fixture gives each
 * test a TempDevice and an asset directory under its root.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "QuilloryResources/BrandAssetRolloutState.h"
#include "QuilloryResources/BrandBaselineState.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using quillory::testing::writeFile;

// Meets every validity rule the cases below break one at a time: schema 1, lowercase "webp", a
// non-empty watermark, and isExtracted true.
constexpr const char* kValidState =
    R"({"schemaVersion":1,"format":"webp","watermark":"2024-06-01","isExtracted":true})";

class RolloutStateTest : public ::testing::Test {
 protected:
  fs::path dir() const { return device_.root() / "assets"; }
  // Rebuilt on each call; since construction creates nothing, the directory's contents come only
  // from what each case writes.
  BrandAssetLocations locations() const {
    return BrandAssetLocations(*URL::fromString("https://assets.example/"),
                               URL::fileURL(dir(), true));
  }

  quillory::testing::TempDevice device_;
};

TEST_F(RolloutStateTest, ClassifiesTheAssetDirectoryInOrderOfPrecedence) {
  struct Case {
    const char* name;
    const char* stateFile;  // nullptr: none
    bool stagedZip;
    std::vector<const char*> logos;  // names inside local_images; "<dir>" makes no folder
    BrandAssetRolloutState expected;
  };
  // Each case isolates one precedence step. A staged archive outranks an invalid baseline, and an
  // invalid baseline outranks any logos. A single blank watermark counts as non-empty. Extensions
  // match without regard to case ("b.PNG", "b.WebP"), hidden files are ignored, and bare names
  // such as "png" are not logos.
  const std::vector<Case> cases = {
      {"valid state beats a staged archive",
       kValidState,
       true,
       {"a.png"},
       BrandAssetRolloutState::bootstrapActive},
      {"valid state without a logo folder",
       kValidState,
       false,
       {"<dir>"},
       BrandAssetRolloutState::bootstrapActive},
      {"state with a single blank watermark is valid",
       R"({"schemaVersion":1,"format":"webp","watermark":" ","isExtracted":true})",
       false,
       {},
       BrandAssetRolloutState::bootstrapActive},
      {"invalid state with a staged archive",
       R"({"schemaVersion":2,"format":"webp","watermark":"w","isExtracted":true})",
       true,
       {},
       BrandAssetRolloutState::bootstrapStaged},
      {"archive only", nullptr, true, {"a.png"}, BrandAssetRolloutState::bootstrapStaged},
      {"schema 2",
       R"({"schemaVersion":2,"format":"webp","watermark":"w","isExtracted":true})",
       false,
       {"a.webp"},
       BrandAssetRolloutState::bootstrapInvalid},
      {"format png",
       R"({"schemaVersion":1,"format":"png","watermark":"w","isExtracted":true})",
       false,
       {},
       BrandAssetRolloutState::bootstrapInvalid},
      {"format in capitals",
       R"({"schemaVersion":1,"format":"WEBP","watermark":"w","isExtracted":true})",
       false,
       {},
       BrandAssetRolloutState::bootstrapInvalid},
      {"not extracted",
       R"({"schemaVersion":1,"format":"webp","watermark":"w","isExtracted":false})",
       false,
       {},
       BrandAssetRolloutState::bootstrapInvalid},
      {"empty watermark",
       R"({"schemaVersion":1,"format":"webp","watermark":"","isExtracted":true})",
       false,
       {},
       BrandAssetRolloutState::bootstrapInvalid},
      {"not JSON", "baseline!", false, {"a.webp"}, BrandAssetRolloutState::bootstrapInvalid},
      {"PNG in capitals beside WebP",
       nullptr,
       false,
       {"a.webp", "b.PNG"},
       BrandAssetRolloutState::legacyPNG},
      {"only WebP",
       nullptr,
       false,
       {"a.webp", "b.WebP"},
       BrandAssetRolloutState::webPWithoutBootstrap},
      {"only a hidden PNG", nullptr, false, {".hidden.png"}, BrandAssetRolloutState::noAssets},
      {"files without an extension",
       nullptr,
       false,
       {"png", "webp"},
       BrandAssetRolloutState::noAssets},
      {"no logo folder", nullptr, false, {"<dir>"}, BrandAssetRolloutState::noAssets},
      {"empty logo folder", nullptr, false, {}, BrandAssetRolloutState::noAssets},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wiping and recreating the directory keeps files from one case out of the next.
    fs::remove_all(dir());
    fs::create_directories(dir());
    if (c.stateFile != nullptr) writeFile(dir() / "baseline-state.json", c.stateFile);
    if (c.stagedZip) writeFile(dir() / "logos.zip", "PK");
    // The "<dir>" marker skips creating local_images so the missing-folder cases can be tested.
    if (c.logos.empty() || std::string(c.logos.front()) != "<dir>") {
      fs::create_directories(dir() / "local_images");
      for (const char* logo : c.logos) writeFile(dir() / "local_images" / logo, "x");
    }
    EXPECT_EQ(BrandAssetRolloutState::detect(locations()), c.expected);
  }
}

TEST_F(RolloutStateTest, StagedArchiveMayBeAFolder) {
  // A directory named logos.zip still counts as a staged archive, so detection looks only at
  // whether the path exists.
  fs::create_directories(dir() / "logos.zip");
  EXPECT_EQ(BrandAssetRolloutState::detect(locations()), BrandAssetRolloutState::bootstrapStaged);
}

// Each state must round-trip through its exact raw string. fromRawValue returns nothing for a
// wrong-case string or an empty one. The notification key and name are pinned too.
TEST(BrandAssetRolloutState, RawValuesAreExactAndCaseSensitive) {
  const std::vector<std::pair<BrandAssetRolloutState::Case, const char*>> all = {
      {BrandAssetRolloutState::bootstrapActive, "bootstrap_active"},
      {BrandAssetRolloutState::bootstrapStaged, "bootstrap_staged"},
      {BrandAssetRolloutState::bootstrapInvalid, "bootstrap_invalid"},
      {BrandAssetRolloutState::legacyPNG, "legacy_png"},
      {BrandAssetRolloutState::webPWithoutBootstrap, "webp_without_bootstrap"},
      {BrandAssetRolloutState::noAssets, "no_assets"},
  };
  for (const auto& [state, raw] : all) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(BrandAssetRolloutState(state).rawValue(), raw);
    EXPECT_EQ(BrandAssetRolloutState::fromRawValue(raw), BrandAssetRolloutState(state));
  }
  EXPECT_FALSE(BrandAssetRolloutState::fromRawValue("Bootstrap_active"));
  EXPECT_FALSE(BrandAssetRolloutState::fromRawValue(""));
  EXPECT_EQ(BrandAssetRolloutState::notificationUserInfoKey, "brandAssetRolloutState");
  EXPECT_EQ(brandAssetRolloutStateDidChange(), "BrandAssetRolloutStateDidChange");
}

TEST(BrandBaselineState, InitializerTrimsTheWatermarkButDecodingKeepsIt) {
  // The constructor trims "  2024-06-01\n" to "2024-06-01", but decoding keeps the watermark
  // exactly as stored.
  const BrandBaselineState made(1, "webp", "  2024-06-01\n", true, std::nullopt, std::nullopt);
  EXPECT_EQ(made.watermark, "2024-06-01");
  auto decoded = BrandBaselineState::decode(
      R"({"schemaVersion":1,"format":"webp","watermark":"  2024-06-01\n","isExtracted":true})");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->watermark, "  2024-06-01\n");
}

// Null optional keys are left out of the encoding, and every value must decode back to an equal
// state. The quote in "w\"2" exercises escaping, and .25 must survive the trip exactly.
TEST(BrandBaselineState, EncodesOnlyPresentOptionalKeysAndReadsBack) {
  const BrandBaselineState bare(1, "webp", "w1", true, std::nullopt, std::nullopt);
  EXPECT_EQ(bare.encode(),
            R"({"schemaVersion":1,"format":"webp","watermark":"w1","isExtracted":true})");
  EXPECT_EQ(BrandBaselineState::decode(bare.encode()), bare);

  const BrandBaselineState full(1, "webp", "w\"2", false, "backgroundAssets",
                                platform::Instant{790000000.25});
  EXPECT_NE(full.encode().find(R"("activatedAt":790000000.25)"), std::string::npos);
  EXPECT_EQ(BrandBaselineState::decode(full.encode()), full);
  // Instants the system clock cannot hold are kept as written, as the downloader keeps them.
  const BrandBaselineState far(1, "webp", "w", true, std::nullopt, platform::Instant{1e10});
  EXPECT_NE(far.encode().find(R"("activatedAt":1e+10)"), std::string::npos);
  EXPECT_EQ(BrandBaselineState::decode(far.encode()), far);
  EXPECT_TRUE(BrandBaselineState::decode(far.encode())->isValidBaseline());
}

// Unknown keys are ignored, and 1.0 passes as schema 1 while 1.5 and "1" fail. Optional keys may
// be null but must otherwise have the right type. A missing required key, a non-object root, or
// empty input fails.
TEST(BrandBaselineState, DecodingIsStrictAboutRequiredKeysAndTypes) {
  struct Case {
    const char* json;
    bool decodes;
  };
  const std::vector<Case> cases = {
      {R"({"schemaVersion":1,"format":"webp","watermark":"w","isExtracted":true,"extra":[1]})",
       true},
      {R"({"schemaVersion":1.0,"format":"webp","watermark":"w","isExtracted":true})", true},
      {R"({"schemaVersion":1,"format":"webp","watermark":"w","isExtracted":true,"source":null,
           "activatedAt":null})",
       true},
      {R"({"schemaVersion":1,"format":"webp","watermark":"w","isExtracted":true,
           "activatedAt":790000000})",
       true},
      {R"({"schemaVersion":1,"format":"webp","watermark":"w"})", false},
      {R"({"schemaVersion":1.5,"format":"webp","watermark":"w","isExtracted":true})", false},
      {R"({"schemaVersion":"1","format":"webp","watermark":"w","isExtracted":true})", false},
      {R"({"schemaVersion":1,"format":"webp","watermark":"w","isExtracted":"true"})", false},
      {R"({"schemaVersion":1,"format":"webp","watermark":null,"isExtracted":true})", false},
      {R"({"schemaVersion":1,"format":"webp","watermark":"w","isExtracted":true,"source":3})",
       false},
      {R"({"schemaVersion":1,"format":"webp","watermark":"w","isExtracted":true,
           "activatedAt":"today"})",
       false},
      {R"([1])", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(BrandBaselineState::decode(c.json).has_value(), c.decodes);
  }
}

// A missing file loads as nothing rather than as an error value. Once kValidState is written, the
// loaded state is valid and keeps its watermark.
TEST(BrandBaselineState, LoadGivesNothingForAMissingFile) {
  quillory::testing::TempDevice device;
  EXPECT_FALSE(BrandBaselineState::load(URL::fileURL(device.root() / "baseline-state.json")));
  writeFile(device.root() / "baseline-state.json", kValidState);
  auto loaded = BrandBaselineState::load(URL::fileURL(device.root() / "baseline-state.json"));
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->isValidBaseline());
  EXPECT_EQ(loaded->watermark, "2024-06-01");
}

}  // namespace
}  // namespace quillory
