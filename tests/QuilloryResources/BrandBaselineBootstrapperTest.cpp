/*
 * Checks how the bootstrapper turns a staged logos.zip in the asset folder into the live catalog,
 * watermark, logo folder and baseline state. The fixture builds a temporary device whose Assets
 * folder already holds an earlier catalog, watermark and two logos. Each test zips a seed folder
 * into logos.zip and calls activate(), which builds a fresh bootstrapper with a logger labelled so
 * that logged() can pick out its lines. Success cases check the installed files, the saved state
 * and the log. Failure cases check that the archive and the scratch folder are gone and that the
 * earlier catalog, watermark and logos are untouched.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "QuilloryResources/BrandBaselineBootstrapper.h"
#include "QuilloryResources/BrandBaselineState.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileProtection.h"
#include "platform/zip/ZipWriter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RawZip.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::readFile;
using testing::writeFile;

// One brand whose folder is "acme", matching the acme.webp logos that the seeds ship. The success
// checks compare brands.json with the catalog text byte for byte.
constexpr const char* kCatalog =
    R"({"acme":{"name":"Acme","folder":"acme","url":"acme.example","tld":"example",)"
    R"("color":"#FF0000","modified":3,"old_folder":""}})";

// Returns the sorted file names directly inside folder. The error_code overload of
// directory_iterator yields no entries for a missing folder instead of throwing. Sorting makes
// ElementsAre comparisons independent of directory order.
std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Messages of the bootstrapper's logger since the last clear.
std::vector<std::string> logged(platform::LogLevel level) {
  std::vector<std::string> out;
  for (const auto& line : testing::capturedEntries()) {
    // Both label and level must match, so warnings and errors of the same logger are asked for
    // separately, and lines of other loggers are ignored.
    if (line.label == "BrandBaselineBootstrapper" && line.level == level) {
      out.push_back(line.message);
    }
  }
  return out;
}

class BrandBaselineBootstrapperTest : public ::testing::Test {
 protected:
  // Members are built in declaration order (device_, assets_, locations_), so assets_ already
  // holds its path when locations_ turns it into a file URL.
  BrandBaselineBootstrapperTest()
      : assets_(device_.root() / "Assets"),
        locations_(*URL::fromString("https://assets.example/"), URL::fileURL(assets_, true)) {
    // Clearing here keeps lines logged by earlier tests out of logged().
    testing::clearCapturedEntries();
    // What an earlier catalog refresh left behind.
    writeFile(assets_ / "brands.json", "{}");
    writeFile(assets_ / "watermark.txt", "old");
    // The two logos differ in extension, so the failure cases can check that the whole folder, PNG
    // included, survives a failed activation.
    writeFile(assets_ / "local_images" / "old.webp", "RIFFold");
    writeFile(assets_ / "local_images" / "legacy.png", "PNG");
  }

  // Each call builds a new bootstrapper over the same locations, so the files on disk are the only
  // thing carried between calls. The logger label must be exactly the one that logged() filters
  // on.
  bool activate() const {
    return BrandBaselineBootstrapper(locations_, platform::Logger("BrandBaselineBootstrapper"))
        .activateSeedZipIfNeeded();
  }

  // A seed folder with the three items; `images` maps file names to contents.
  fs::path seedFolder(const std::string& name, const std::string& catalog,
                      const std::string& watermark,
                      const std::vector<std::pair<std::string, std::string>>& images) {
    // Seeds live beside Assets under the device root, not inside it. The failure tests expect that
    // root to hold only Assets and seeds afterwards.
    const fs::path folder = device_.root() / "seeds" / name;
    writeFile(folder / "processed_brands.json", catalog);
    writeFile(folder / "watermark.txt", watermark);
    // Created explicitly so that a seed given no images still has the folder.
    fs::create_directories(folder / "processed_images");
    for (const auto& [file, data] : images) writeFile(folder / "processed_images" / file, data);
    return folder;
  }
  // logos.zip with these files and folders at its top level.
  void stage(const std::vector<fs::path>& items) {
    // A fatal assertion inside a void helper only returns from the helper. The calling test goes
    // on, and the case then fails where logos.zip is found missing.
    ASSERT_TRUE(platform::ZipWriter::createZipFile(assets_ / "logos.zip", items).ok());
  }
  // Zipping the three items themselves puts them at the archive's top level, whereas
  // stage({folder}) nests them one folder down under the folder's name.
  void stageTopLevel(const fs::path& folder) {
    stage(
        {folder / "processed_brands.json", folder / "watermark.txt", folder / "processed_images"});
  }

  // Declared first, so the device exists before assets_ is computed from its root.
  testing::TempDevice device_;
  fs::path assets_;
  BrandAssetLocations locations_;
};

// With no logos.zip, activate returns false and logs two info lines, the second reporting which
// earlier files exist. The fixture's files stay as they were.
TEST_F(BrandBaselineBootstrapperTest, WithoutAnArchiveNothingChanges) {
  EXPECT_FALSE(activate());
  EXPECT_THAT(
      logged(platform::LogLevel::info),
      ElementsAre("Checking for staged WebP baseline zip at " + (assets_ / "logos.zip").string(),
                  "No staged logos.zip found. baselineStateExists=false "
                  "localBrandsExist=true localImagesExist=true"));
  EXPECT_THAT(names(assets_), ElementsAre("brands.json", "local_images", "watermark.txt"));
}

// All cases share one fixture, so each activation replaces what the previous case installed. Each
// case checks the installed files, the saved state, and the absence of both the archive and the
// baseline-staging scratch folder.
TEST_F(BrandBaselineBootstrapperTest, ActivatesTopLevelAndNestedLayouts) {
  struct Case {
    const char* name;
    std::string catalog;
    std::vector<std::pair<std::string, std::string>> images;
    bool nested;
    // These are the expected names in local_images. The top-level case ships extra.png, yet only
    // acme.webp is expected, while the upper-case ACME.WEBP case expects that file kept.
    std::vector<std::string> installed;
    int brands;  // as the log line counts them
  } cases[] = {
      {"top level",
       kCatalog,
       {{"acme.webp", "RIFFacme"}, {"extra.png", "PNG"}},
       false,
       {"acme.webp"},
       1},
      {"inside one folder", kCatalog, {{"acme.webp", "RIFFacme"}}, true, {"acme.webp"}, 1},
      // The folder's name is the scratch name of the replacement logo folder.
      {"local_images", kCatalog, {{"acme.webp", "RIFFacme"}}, true, {"acme.webp"}, 1},
      // One brand for the reload, so one for the log line too.
      {"a repeated key",
       R"({"acme":{"name":"Old","folder":"acme","url":"","tld":"","color":"","modified":1,)"
       R"("old_folder":""},"acme":{"name":"Acme","folder":"acme","url":"","tld":"","color":"",)"
       R"("modified":2,"old_folder":""}})",
       {{"acme.webp", "RIFFacme"}},
       false,
       {"acme.webp"},
       1},
      // Read by the catalog's own decoder, so as deep as brands.json may nest.
      {"an unknown key nested 40 deep",
       R"({"acme":{"name":"Acme","folder":"acme","url":"","tld":"","color":"","modified":1,)"
       R"("old_folder":"","extra":)" +
           std::string(40, '[') + std::string(40, ']') + "}}",
       {{"acme.webp", "RIFFacme"}},
       false,
       {"acme.webp"},
       1},
      {"capitalised extension, empty catalog",
       "{}",
       {{"ACME.WEBP", "RIFF"}},
       false,
       {"ACME.WEBP"},
       0},
      {"unknown nested keys, escaped names",
       R"({"ac\u006de": {"name": "Acme \"A\"", "folder": "acme", "url": "", "tld": "",
           "color": "", "modified": 1, "old_folder": "", "desaturate": null,
           "extra": {"a": [1, {"b": [true, null, 2.5]}], "c": ""}},
           "beta": {"name": "Beta", "folder": "beta", "url": "", "tld": "", "color": "",
           "modified": 2, "old_folder": "", "desaturate": true}})",
       {{"acme.webp", "RIFF"}},
       false,
       {"acme.webp"},
       2},
  };
  // Each iteration stages a new logos.zip over the same Assets folder. The previous iteration's
  // archive is already gone, as the checks below assert.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The watermark is padded with spaces and ends in a newline. The checks below expect it
    // trimmed, both in watermark.txt and in the saved state.
    const fs::path seed = seedFolder(c.name, c.catalog, "  2026-03-05\n", c.images);
    if (c.nested) {
      stage({seed});
    } else {
      stageTopLevel(seed);
    }
    // Taken before activating, so activatedAt can be checked to be no earlier than this moment,
    // give or take a second.
    const platform::Date before = std::chrono::system_clock::now();
    // The capture is not cleared between cases, so counting the earlier info lines lets the check
    // below look only at this iteration's lines.
    const std::size_t earlier = logged(platform::LogLevel::info).size();

    ASSERT_TRUE(activate());
    const auto lines = logged(platform::LogLevel::info);
    // The count follows the decoded catalog. The repeated key yields one brand, "{}" yields 0, and
    // the escaped-name case yields 2.
    EXPECT_THAT(std::vector<std::string>(lines.begin() + static_cast<long>(earlier), lines.end()),
                ::testing::Contains("Validated processed_brands.json with " +
                                    std::to_string(c.brands) + " brands"));
    // Compared byte for byte with the seed's text, including the repeated key and the deep unknown
    // nesting.
    EXPECT_EQ(readFile(assets_ / "brands.json"), c.catalog);
    EXPECT_EQ(readFile(assets_ / "watermark.txt"), "2026-03-05");
    EXPECT_THAT(names(assets_ / "local_images"), ElementsAreArray(c.installed));
    EXPECT_FALSE(fs::exists(assets_ / "logos.zip"));
    // baseline-staging is the scratch folder of an activation, and it must be gone after success
    // as well as after failure.
    EXPECT_FALSE(fs::exists(assets_ / "baseline-staging"));
    const auto state = BrandBaselineState::load(locations_.baselineStateURL());
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->isValidBaseline());
    EXPECT_EQ(state->watermark, "2026-03-05");
    EXPECT_EQ(state->source, "backgroundAssets");
    ASSERT_TRUE(state->activatedAt);
    // The second of slack lets a stored value that lost its fraction still pass. For example,
    // before at 100.7 s and a stored 100.0 s compare as 101.0 >= 100.7.
    EXPECT_GE(state->activatedAt->sinceReferenceDate + 1,
              platform::timeIntervalSinceReferenceDate(before));
    // Written without file protection, so the start-up sweep leaves them alone.
    for (const char* written :
         {"brands.json", "watermark.txt", "baseline-state.json", "local_images"}) {
      SCOPED_TRACE(written);
      const auto protection = platform::fileProtection(assets_ / written);
      ASSERT_TRUE(protection.ok());
      EXPECT_EQ(*protection, platform::FileProtectionType::none);
    }
  }
  // These checks run over all cases together. The nested layout lines name the top folder, and
  // that folder is the case's name.
  const auto info = logged(platform::LogLevel::info);
  EXPECT_THAT(info, ::testing::Contains("Archive contents found at staging root"));
  EXPECT_THAT(info, ::testing::Contains("Archive contents found in nested directory inside one "
                                        "folder"));
  EXPECT_THAT(info, ::testing::Contains("Archive contents found in nested directory local_images"));
  EXPECT_THAT(info, ::testing::Contains("Replacing existing local_images directory at " +
                                        (assets_ / "local_images").string()));
  // The success line is the last info line logged, here by the last case.
  EXPECT_EQ(info.back(), "Activated WebP baseline from logos.zip");
  EXPECT_THAT(logged(platform::LogLevel::error), IsEmpty());
}

// The climbing entry stays in brands.json as written and activation still succeeds. No logo is
// installed for it, and exactly one warning names the brand and its folder.
TEST_F(BrandBaselineBootstrapperTest, ABrandWhoseFolderClimbsOutIsNamedAndTheOthersActivate) {
  const std::string catalog =
      R"({"acme":{"name":"Acme","folder":"acme","url":"","tld":"","color":"#FF0000",)"
      R"("modified":3,"old_folder":""},)"
      R"("evil":{"name":"Evil","folder":"../../evil","url":"","tld":"","color":"#FF0000",)"
      R"("modified":3,"old_folder":""}})";
  stageTopLevel(seedFolder("climbing", catalog, "w", {{"acme.webp", "RIFF"}}));
  EXPECT_TRUE(activate());
  EXPECT_EQ(readFile(assets_ / "brands.json"), catalog);
  EXPECT_THAT(names(assets_ / "local_images"), ElementsAre("acme.webp"));
  EXPECT_THAT(logged(platform::LogLevel::warning),
              ElementsAre(R"(Brand "evil" left out: its folder "../../evil" is not a plain )"
                          "file name"));
}

// With no earlier local_images, the log says Installing rather than Replacing.
TEST_F(BrandBaselineBootstrapperTest, InstallsALogoFolderWhereThereWasNone) {
  fs::remove_all(assets_ / "local_images");
  stageTopLevel(seedFolder("seed", kCatalog, "w", {{"acme.webp", "RIFF"}}));
  ASSERT_TRUE(activate());
  EXPECT_THAT(names(assets_ / "local_images"), ElementsAre("acme.webp"));
  EXPECT_THAT(logged(platform::LogLevel::info),
              ::testing::Contains("Installing new local_images directory at " +
                                  (assets_ / "local_images").string()));
}

// Each case stages a bad logos.zip and expects activation to fail and the archive to be deleted.
// The earlier files must be unchanged, and nothing may appear under the device root besides Assets
// and seeds.
TEST_F(BrandBaselineBootstrapperTest, AFailedArchiveIsDeletedAndChangesNothingElse) {
  const fs::path good = seedFolder("good", kCatalog, "w", {{"acme.webp", "RIFF"}});
  // A second top-level folder beside the good seed, visible or dot-named, breaks the single-folder
  // layout.
  writeFile(device_.root() / "seeds" / "other" / "x.txt", "x");
  writeFile(device_.root() / "seeds" / ".hidden" / "x.txt", "x");
  // A watermark made only of whitespace counts as missing.
  const fs::path blank = seedFolder("blank", kCatalog, " \n\t\n", {{"acme.webp", "RIFF"}});
  const fs::path pngOnly = seedFolder("png", kCatalog, "w", {{"acme.png", "PNG"}});
  const fs::path notJSON = seedFolder("json", "{\"acme\": ", "w", {{"acme.webp", "RIFF"}});
  const fs::path badBrand =
      seedFolder("brand", R"({"acme": {"name": 5}})", "w", {{"acme.webp", "RIFF"}});
  const fs::path listCatalog = seedFolder("list", "[]", "w", {{"acme.webp", "RIFF"}});
  const fs::path textBrand =
      seedFolder("text", R"({"acme": "Acme"})", "w", {{"acme.webp", "RIFF"}});
  const fs::path fileImages = device_.root() / "seeds" / "file-images";
  writeFile(fileImages / "processed_brands.json", kCatalog);
  writeFile(fileImages / "watermark.txt", "w");
  // processed_images exists, but as a plain file.
  writeFile(fileImages / "processed_images", "not a folder");
  // Cases whose says field is empty only check the common prefix of the error, since HasSubstr("")
  // matches any text.
  const std::string layoutError = "The bootstrap archive layout is invalid.";
  using testing::RawZipEntry;

  struct Case {
    const char* name;
    std::function<void()> stage;
    std::string says;
  } cases[] = {
      {"two top-level folders",
       [&] {
         stage({good, device_.root() / "seeds" / "other"});
       },
       layoutError},
      {"a hidden second folder",
       [&] {
         stage({good, device_.root() / "seeds" / ".hidden"});
       },
       layoutError},
      {"nothing of the layout", [&] { stage({device_.root() / "seeds" / "other"}); }, layoutError},
      {"blank watermark", [&] { stageTopLevel(blank); },
       "The bootstrap archive watermark is missing or empty."},
      {"PNG images only", [&] { stageTopLevel(pngOnly); },
       "The bootstrap archive does not contain any WebP images."},
      {"catalog not JSON", [&] { stageTopLevel(notJSON); }, ""},
      {"catalog of the wrong shape", [&] { stageTopLevel(badBrand); }, ""},
      {"catalog as a list", [&] { stageTopLevel(listCatalog); }, ""},
      {"a brand as a text", [&] { stageTopLevel(textBrand); }, ""},
      {"images as a file", [&] { stageTopLevel(fileImages); }, ""},
      {"an entry climbing out",
       [&] {
         // Raw archives are written entry by entry as given, so a path with "../" or a symbolic
         // link can be staged.
         writeFile(assets_ / "logos.zip",
                   testing::rawZip({RawZipEntry::file("processed_brands.json", kCatalog),
                                    RawZipEntry::file("watermark.txt", "w"),
                                    RawZipEntry::file("processed_images/a.webp", "RIFF"),
                                    RawZipEntry::file("../../escaped.txt", "x")}));
       },
       "outside"},
      {"a link in the logos",
       [&] {
         // The link sits among the logos of a nested seed, and the expected error is the layout
         // one.
         writeFile(assets_ / "logos.zip",
                   testing::rawZip({RawZipEntry::file("seed/processed_brands.json", kCatalog),
                                    RawZipEntry::file("seed/watermark.txt", "w"),
                                    RawZipEntry::file("seed/processed_images/a.webp", "RIFF"),
                                    RawZipEntry::link("seed/processed_images/b.webp", "../x")}));
       },
       layoutError},
      {"not a zip archive", [&] { writeFile(assets_ / "logos.zip", "PK but not really"); },
       "not a zip archive"},
      // Small archives whose entries inflate far beyond what such a file may hold.
      {"a logo past its limit",
       [&] {
         // 5 << 20 is 5242880 bytes of zeros, passed with the true flag, so the archive stays
         // small while the entry declares more than the 4194304-byte logo limit.
         writeFile(assets_ / "logos.zip",
                   testing::rawZip({RawZipEntry::file("processed_brands.json", kCatalog),
                                    RawZipEntry::file("watermark.txt", "w"),
                                    RawZipEntry::file("processed_images/a.webp",
                                                      std::string(5 << 20, '\0'), true)}));
       },
       "entry \"processed_images/a.webp\" declares 5242880 bytes, more than its limit of 4194304 "
       "bytes"},
      {"a watermark past its limit",
       [&] {
         // 5000 bytes of watermark, above its 4096-byte limit.
         writeFile(assets_ / "logos.zip",
                   testing::rawZip({RawZipEntry::file("processed_brands.json", kCatalog),
                                    RawZipEntry::file("watermark.txt", std::string(5000, 'w')),
                                    RawZipEntry::file("processed_images/a.webp", "RIFF")}));
       },
       "more than its limit of 4096 bytes"},
      {"an entry that inflates past its declared size",
       [&] {
         // 1 << 20 is 1048576 bytes of zeros. Lowering declaredSize to 4 lets the size limit pass,
         // so only the checksum can reject the entry.
         RawZipEntry bomb =
             RawZipEntry::file("processed_images/a.webp", std::string(1 << 20, '\0'), true);
         bomb.declaredSize = 4;
         writeFile(assets_ / "logos.zip",
                   testing::rawZip({RawZipEntry::file("processed_brands.json", kCatalog),
                                    RawZipEntry::file("watermark.txt", "w"), bomb}));
       },
       // Cut off at the declared size, where its checksum no longer matches.
       "entry \"processed_images/a.webp\" fails its CRC-32 check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so the error list below holds exactly this case's lines.
    testing::clearCapturedEntries();
    c.stage();
    // The staging helpers may return early on a failed assertion, so this check makes sure each
    // case really has an archive to reject.
    ASSERT_TRUE(fs::exists(assets_ / "logos.zip"));

    EXPECT_FALSE(activate());
    EXPECT_FALSE(fs::exists(assets_ / "logos.zip"));
    EXPECT_FALSE(fs::exists(assets_ / "baseline-staging"));
    EXPECT_EQ(readFile(assets_ / "brands.json"), "{}");
    EXPECT_EQ(readFile(assets_ / "watermark.txt"), "old");
    EXPECT_THAT(names(assets_ / "local_images"), ElementsAre("legacy.png", "old.webp"));
    EXPECT_FALSE(fs::exists(assets_ / "baseline-state.json"));
    // Nothing extracted may land beside Assets, including the file that the climbing entry names.
    EXPECT_THAT(names(device_.root()), ElementsAre("Assets", "seeds"));
    const auto errors = logged(platform::LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], ::testing::StartsWith("Failed to activate WebP baseline from " +
                                                 (assets_ / "logos.zip").string() + ": "));
    EXPECT_THAT(errors[0], HasSubstr(c.says));
    // The same archive is never tried twice.
    EXPECT_FALSE(activate());
  }
}

}  // namespace
}  // namespace quillory
