/*
 * Tests the file manager and nearby foundation helpers, each test under the root of its own
 * TempDevice. Covered are app group containers, program folders, enumeration that skips hidden
 * entries, errors returned as values, atomic writes and the temporary names they use, and the
 * order in which settings are looked up. Also covered are the receipt's file name, date formatting
 * and the clamping of out-of-range dates, and the file protection attribute.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Globals/ProgramBundles.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileProtection.h"
#include "tests/support/TempDevice.h"

namespace fs = std::filesystem;
using platform::FileManager;
using quillory::testing::TempDevice;
using quillory::testing::writeFile;

TEST(FileManager, ContainerOnlyForDeclaredGroups) {
  TempDevice device;
  auto container = FileManager::containerURL(platform::appGroupIdentifier());
  ASSERT_TRUE(container.has_value());
  EXPECT_TRUE(fs::is_directory(*container));
  // The container sits four folder levels below the device root.
  EXPECT_EQ(container->parent_path().parent_path().parent_path().parent_path(), device.root());

  // A group the main bundle does not declare gets no container.
  EXPECT_FALSE(FileManager::containerURL("group.someone.else").has_value());
  platform::Bundle bare = quillory::containingAppBundle();
  // With its groups cleared, the bundle no longer grants even the program's own group, so
  // containers follow the groups the bundle declares.
  bare.applicationGroups.clear();
  platform::Bundle::setMain(bare);
  EXPECT_FALSE(FileManager::containerURL(platform::appGroupIdentifier()).has_value());
}

TEST(FileManager, ProgramFoldersLiveUnderTheDeviceRoot) {
  TempDevice device;
  auto support = FileManager::applicationSupportDirectory();
  ASSERT_TRUE(support.ok());
  EXPECT_TRUE(fs::is_directory(*support));
  EXPECT_EQ(support->filename(), "Application Support");
  // Checked by string prefix, so the folder must lie inside the temporary root.
  EXPECT_TRUE(support->string().starts_with(device.root().string()));

  // Two calls give two distinct folders, and each starts empty.
  auto a = FileManager::itemReplacementDirectory();
  auto b = FileManager::itemReplacementDirectory();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(fs::is_empty(*a));
}

TEST(FileManager, EnumerationSkipsHiddenEntriesAndReportsRegularFiles) {
  TempDevice device;
  fs::path root = device.root() / "Logs";
  writeFile(root / "a.log", "a");
  writeFile(root / "Widget" / "b.log", "b");
  writeFile(root / ".hidden", "h");
  writeFile(root / ".secret" / "c.log", "c");
  std::vector<std::string> regular;
  // Hidden names are skipped at any depth: .secret is a hidden folder, so its c.log is not
  // reported, while b.log in Widget is.
  for (const auto& entry : FileManager::enumerateSkippingHiddenFiles(root)) {
    if (entry.isRegularFile.value_or(false)) regular.push_back(entry.url.filename().string());
  }
  // Enumeration order is not fixed, so the names are sorted before comparing.
  std::sort(regular.begin(), regular.end());
  EXPECT_EQ(regular, (std::vector<std::string>{"a.log", "b.log"}));
}

TEST(FileManager, ErrorsAreValuesNamingThePath) {
  TempDevice device;
  fs::path missing = device.root() / "nothing";
  auto listing = FileManager::contentsOfDirectory(missing);
  ASSERT_FALSE(listing.ok());
  EXPECT_EQ(listing.error().domain, "NSCocoaErrorDomain");
  // The missing path's name must appear in the error text.
  EXPECT_NE(listing.error().description.find("nothing"), std::string::npos);
  EXPECT_FALSE(FileManager::removeItem(missing).ok());
  EXPECT_FALSE(FileManager::contentsOfFile(missing).ok());

  writeFile(device.root() / "file", "x");
  // A regular file in the path makes creating a folder below it fail.
  EXPECT_FALSE(FileManager::createDirectory(device.root() / "file" / "sub").ok());
}

TEST(FileManager, AtomicWritesReplaceWholeFilesAndLeaveNothingElse) {
  using Write = platform::Status (*)(const fs::path&, std::string_view);
  // The same checks run for the synced and the unsynced write, each on a fresh device.
  for (const auto& [name, write] :
       {std::pair<const char*, Write>{"synced", &FileManager::writeAtomically},
        {"unsynced", &FileManager::writeAtomicallyWithoutSync}}) {
    SCOPED_TRACE(name);
    TempDevice device;
    const fs::path folder = device.root() / "folder";
    fs::create_directories(folder);
    const auto entries = [&] {
      return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    };
    const fs::path path = folder / "data.json";
    ASSERT_TRUE(write(path, "first").ok());
    EXPECT_EQ(*FileManager::contentsOfFile(path), "first");
    ASSERT_TRUE(write(path, "second").ok());
    EXPECT_EQ(*FileManager::contentsOfFile(path), "second");
    // An empty write still replaces the file rather than keeping the old content.
    ASSERT_TRUE(write(path, "").ok());
    EXPECT_EQ(*FileManager::contentsOfFile(path), "");
    // Only data.json is left in the folder, so none of the three writes left a temporary file.
    EXPECT_EQ(entries(), 1);

    // A folder in the way and a missing folder fail the write and leave no temporary file.
    fs::create_directories(folder / "taken");
    writeFile(folder / "taken" / "inside", "kept");
    // Writing onto a folder fails and leaves what is inside it untouched.
    EXPECT_FALSE(write(folder / "taken", "data").ok());
    EXPECT_EQ(*FileManager::contentsOfFile(folder / "taken" / "inside"), "kept");
    EXPECT_FALSE(write(folder / "missing" / "data.json", "data").ok());
    // Two entries remain, data.json and the taken folder; neither failed write left a temporary
    // file.
    EXPECT_EQ(entries(), 2);
  }
}

TEST(FileManager, TellsTheTemporaryNamesOfAtomicWritesFromOtherNames) {
  // A temporary name is a non-empty target name followed by .tmp- and three dash-separated numbers
  // at the very end. Anything else gives nullopt: a trailing extension, two numbers, a non-numeric
  // or empty part, or an empty target.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"brands.json.tmp-4242-7-3170023671", "brands.json"},
      {"acme.webp.tmp-1-0-0", "acme.webp"},
      {"a.tmp-1-2-3.webp", std::nullopt},  // a logo whose folder looks like one
      {"brands.json.tmp-4242-7", std::nullopt},
      {"brands.json.tmp-4242-7-x", std::nullopt},
      {"brands.json.tmp-4242--7", std::nullopt},
      {".tmp-1-2-3", std::nullopt},
      {"brands.json", std::nullopt},
  };
  for (const auto& [name, target] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FileManager::atomicWriteTarget(name), target);
  }
}

TEST(Device, SettingsComeFromEnvironmentThenFileThenDefault) {
  TempDevice device;
  EXPECT_EQ(platform::deviceSetting("appGroupIdentifier"), "group.app.quillory");
  EXPECT_FALSE(platform::deviceSetting("assetServerToken").has_value());
  device.writeSettings(R"({"appGroupIdentifier": "group.test", "assetServerToken": "t"})");
  EXPECT_EQ(platform::deviceSetting("appGroupIdentifier"), "group.test");
  EXPECT_EQ(platform::deviceSetting("assetServerToken"), "t");
  ::setenv("QUILLORY_APP_GROUP_IDENTIFIER", "group.env", 1);
  EXPECT_EQ(platform::deviceSetting("appGroupIdentifier"), "group.env");
  ::unsetenv("QUILLORY_APP_GROUP_IDENTIFIER");
}

TEST(Bundle, ReceiptNamesTestDistribution) {
  TempDevice device;
  EXPECT_EQ(platform::Bundle::main().appStoreReceiptURL()->filename(), "receipt");
  device.writeSettings(R"({"testDistribution": true})");
  // The receipt's file name follows testDistribution in the settings file written after the first
  // check.
  EXPECT_EQ(platform::Bundle::main().appStoreReceiptURL()->filename(), "sandboxReceipt");
}

TEST(DateFormatter, FormatsInGivenLocaleAndZone) {
  // 2025-03-05 09:41:07.512 UTC
  platform::Date date{std::chrono::milliseconds(1741167667512)};
  // The fixed locale and UTC zone keep the output the same on every machine.
  EXPECT_EQ(platform::DateFormatter("yyyy-MM-dd", "en_US_POSIX", "UTC").string(date), "2025-03-05");
  EXPECT_EQ(platform::DateFormatter("dd MMM HH:mm:ss.SSS", "en_US_POSIX", "UTC").string(date),
            "05 Mar 09:41:07.512");
  // An interval since the reference date comes back unchanged after the round trip through Date.
  EXPECT_DOUBLE_EQ(platform::timeIntervalSinceReferenceDate(
                       platform::dateWithTimeIntervalSinceReferenceDate(12.5)),
                   12.5);
}

TEST(DateFormatter, StoredInstantsBeyondTheClockArePinnedToItsEnds) {
  using platform::dateWithTimeIntervalSinceReferenceDate;
  const platform::Date latest = dateWithTimeIntervalSinceReferenceDate(1e40);
  const platform::Date earliest = dateWithTimeIntervalSinceReferenceDate(-1e40);
  // Any interval past the clock's range, infinity included, is pinned to the same instant as 1e40
  // or -1e40, while 8.1e9 still lies inside the range and round-trips exactly.
  for (double beyond : {8.3e9, 1e300, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(beyond);
    EXPECT_EQ(dateWithTimeIntervalSinceReferenceDate(beyond), latest);
    EXPECT_EQ(dateWithTimeIntervalSinceReferenceDate(-beyond), earliest);
  }
  EXPECT_GT(latest, dateWithTimeIntervalSinceReferenceDate(8.1e9));
  EXPECT_LT(earliest, dateWithTimeIntervalSinceReferenceDate(-8.1e9));
  EXPECT_DOUBLE_EQ(
      platform::timeIntervalSinceReferenceDate(dateWithTimeIntervalSinceReferenceDate(8.1e9)),
      8.1e9);
  (void)dateWithTimeIntervalSinceReferenceDate(std::nan(""));
}

TEST(FileProtection, RoundTripsThroughTheFileAttribute) {
  TempDevice device;
  fs::path file = device.root() / "protected";
  writeFile(file, "x");
  // A file with no recorded protection reads as an error, not as none.
  EXPECT_FALSE(platform::fileProtection(file).ok());  // nothing recorded yet
  platform::Status set = platform::setFileProtection(file, platform::FileProtectionType::complete);
  // Where the file system refuses extended attributes with ENOTSUP, the test is skipped rather
  // than failed.
  if (!set.ok() && set.error().code == ENOTSUP) GTEST_SKIP() << "no extended attributes here";
  ASSERT_TRUE(set.ok()) << set.error().description;
  EXPECT_EQ(*platform::fileProtection(file), platform::FileProtectionType::complete);
  ASSERT_TRUE(platform::setFileProtection(file, platform::FileProtectionType::none).ok());
  EXPECT_EQ(*platform::fileProtection(file), platform::FileProtectionType::none);
  // Setting protection on a missing file fails.
  EXPECT_FALSE(
      platform::setFileProtection(device.root() / "missing", platform::FileProtectionType::none)
          .ok());
}
