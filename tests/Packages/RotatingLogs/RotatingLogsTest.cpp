/*
 * Tests RotatingLogs. rotateLogs sets up a day-file destination and a console destination for the
 * running bundle, once per reset, writes the session lines, and deletes the oldest entries of the
 * log folder beyond the given count. The leveled functions and labelled platform::Logger instances
 * then write through the shared LogBackend. The fixture fixes the clock and locale, sends the
 * console to a temporary file it can read back, collects error-hook calls in errors_, and can date
 * folder entries by the order a test made them. fileLine rebuilds the file format, and
 * ShareLogsTest checks the zip archive built from the log folders.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "Globals/ProgramBundles.h"
#include "Packages/RotatingLogs/RotatingLogs.h"
#include "Packages/RotatingLogs/detail/RotatingLogsDetail.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/URL.h"
#include "tests/support/Shell.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using namespace std::chrono_literals;
using quillory::testing::writeFile;

// 2025-03-05 09:41:07.512 UTC
platform::Date fixedNow() { return platform::Date(std::chrono::seconds(1741167667)) + 512ms; }

// The timestamp text every line starts with under fixedNow and UTC.
constexpr const char* kPrefix = "[05 Mar 09:41:07.512] : ";
// The level markers, as they appear between brackets in each line.
const std::string kVerbose = "[\U0001F331 ]";
const std::string kInfo = "[\U0001F5DE\uFE0F ]";
const std::string kWarning = "[\u26A0\uFE0F ]";
const std::string kError = "[\U0001F525 ]";

// Sets version 3.2 and build 120, which appear in each line's version field as 3.2:120.
platform::Bundle versioned(platform::Bundle bundle) {
  bundle.infoDictionary["CFBundleShortVersionString"] = "3.2";
  bundle.infoDictionary["CFBundleVersion"] = "120";
  return bundle;
}

std::vector<std::string> readLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A line as the file destination writes it, for version 3.2 build 120.
std::string fileLine(const std::string& position, const std::string& label,
                     const std::string& message, const std::string& version = "3.2:120") {
  // For example, fileLine("F.f():1", kInfo, "hi") gives kPrefix, then "[F.f():1] : ", kInfo, " :
  // [3.2:120] : hi".
  return kPrefix + ("[" + position + "] : " + label + " : [" + version + "] : " + message);
}

class RotatingLogsTest : public ::testing::Test {
 protected:
  // The device is built from the containing app's bundle with versions added, so tests that never
  // call useBundle log as the containing app.
  RotatingLogsTest() : device_(versioned(quillory::containingAppBundle())) {}

  void SetUp() override {
    RotatingLogs::resetForTesting();
    RotatingLogs::setOnError([this](const std::string& text) { errors_.push_back(text); });
    backend().setClock(&fixedNow);
    backend().setDateLocale(std::make_pair("en_US_POSIX", "UTC"));
    // tmpfile gives the console destination a stream the test can rewind and read back.
    console_ = std::tmpfile();
    backend().setConsoleStream(console_);
    // Entries a test made are dated in the order it made them; any other (the day's file that a
    // rotation creates) by its own creation date, which is later.
    RotatingLogs::setEntryDatesForTesting([this](const fs::path& entry) {
      const auto found = created_.find(entry.filename());
      return found != created_.end() ? std::optional(found->second)
                                     : platform::FileManager::creationDate(entry);
    });
  }

  // Records `entry` as made after every entry recorded before it, an hour before the test ran.
  // Entries are told apart by name, which is unique within the one folder a rotation reads.
  void madeInThisOrder(const fs::path& entry) {
    // Each entry gets one second more than the entry recorded before it, counted from an hour
    // before now. Recorded entries therefore date earlier than any file created while the test
    // runs.
    const platform::Date first = std::chrono::system_clock::now() - std::chrono::hours(1);
    created_[entry.filename()] = first + std::chrono::seconds(created_.size());
  }

  // Restores every shared setting SetUp changed, because LogBackend and RotatingLogs are
  // process-wide and other tests rely on their defaults.
  void TearDown() override {
    RotatingLogs::setEntryDatesForTesting(nullptr);
    RotatingLogs::resetForTesting();
    RotatingLogs::setOnError(nullptr);
    backend().setClock([] { return std::chrono::system_clock::now(); });
    backend().setDateLocale(std::nullopt);
    backend().setConsoleStream(stdout);
    std::fclose(console_);
  }

  static platform::LogBackend& backend() { return platform::LogBackend::shared(); }

  static void useBundle(platform::Bundle bundle) { platform::Bundle::setMain(std::move(bundle)); }

  // The containing app's own logs folder, under its data root rather than the shared container.
  fs::path appLogs() const {
    return platform::programDataRoot(platform::containingAppBundleIdentifier()) / "Library" /
           "Application Support" / "Logs";
  }
  // The widget extension logs under the shared container, in Logs/Widget.
  fs::path widgetLogs() const { return device_.container() / "Logs" / "Widget"; }
  fs::path appDayFile() const { return appLogs() / "app.quillory 2025-03-05.log"; }
  fs::path widgetDayFile() const { return widgetLogs() / "app.quillory 2025-03-05.widget.log"; }

  std::vector<std::string> linesOf(const fs::path& file) {
    // Flushes the backend so that every line logged so far is in the file before it is read.
    backend().flush();
    return readLines(file);
  }

  std::string consoleText() {
    backend().flush();
    // Flushes the C stream too, then rewinds, because the write position is at the end of the
    // stream.
    std::fflush(console_);
    std::rewind(console_);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, console_)) > 0;) {
      text.append(buffer, n);
    }
    return text;
  }

  quillory::testing::TempDevice device_;
  std::vector<std::string> errors_;
  std::FILE* console_ = nullptr;
  std::map<fs::path, platform::Date> created_;  // by file name
};

TEST_F(RotatingLogsTest, ContainingAppWritesTheSessionLinesToItsDayFileAndTheConsole) {
  RotatingLogs::rotateLogs(7, "app.quillory");
  const auto lines = linesOf(appDayFile());
  ASSERT_EQ(lines.size(), 1u + 3u + 14u);
  EXPECT_EQ(lines[0],
            "[05 Mar 09:41:07.512] : [RotatingLogic.setupLogs(logsPath:bundleID:):193] : "
            "[\U0001F331 ] : [3.2:120] : NEW session initialising...");
  const std::string position = "RotatingLogic.setupLogs(logsPath:bundleID:)";
  EXPECT_THAT(lines[1], StartsWith(fileLine(position + ":200", kVerbose, "device: model: ")));
  EXPECT_THAT(lines[2], StartsWith(fileLine(position + ":200", kVerbose, "device: systemName: ")));
  EXPECT_THAT(lines[3],
              StartsWith(fileLine(position + ":200", kVerbose, "device: systemVersion: ")));
  EXPECT_EQ(lines[4], fileLine(position + ":205", kVerbose,
                               "accessibility: accessibilityButtonShapesEnabled: false"));
  EXPECT_THAT(lines[13],
              StartsWith(fileLine(position + ":205", kVerbose, "accessibility: locale: ")));
  EXPECT_EQ(lines[17],
            fileLine(position + ":205", kVerbose, "accessibility: userInterfaceStyle: 1"));

  // The console shows the same lines behind its level marker.
  std::istringstream console(consoleText());
  std::string first;
  std::getline(console, first);
  // The console shows the file line behind a V marker for the verbose level.
  EXPECT_EQ(first, "V " + lines[0]);
  EXPECT_THAT(errors_, IsEmpty());
}

TEST_F(RotatingLogsTest, WidgetExtensionLogsIntoTheContainerWithItsOwnSuffix) {
  useBundle(versioned(quillory::widgetExtensionBundle()));
  RotatingLogs::rotateLogs(7, "app.quillory");
  const std::string position = "RotatingLogic.setupLogs(logsPath:bundleID:)";
  // The widget writes only the session line and isWidget: true, and its file name carries the
  // .widget suffix.
  EXPECT_THAT(linesOf(widgetDayFile()),
              ElementsAre(fileLine(position + ":193", kVerbose, "NEW session initialising..."),
                          fileLine(position + ":196", kVerbose, "isWidget: true")));
  // Nothing is created in the containing app's logs folder.
  EXPECT_FALSE(fs::exists(appLogs()));
}

TEST_F(RotatingLogsTest, ProcessKindNeedsAWidgetExtensionDictionaryOfTexts) {
  auto withExtension = [](boost::json::value extension) {
    platform::Bundle bundle = quillory::widgetExtensionBundle();
    bundle.infoDictionary["NSExtension"] = std::move(extension);
    return bundle;
  };
  struct Case {
    const char* name;
    platform::Bundle bundle;
    bool widget;
  } cases[] = {
      {"widget extension", quillory::widgetExtensionBundle(), true},
      {"containing app", quillory::containingAppBundle(), false},
      {"background assets", quillory::backgroundAssetsExtensionBundle(), false},
      {"attributes dictionary",
       withExtension({{"NSExtensionPointIdentifier", "com.apple.widgetkit-extension"},
                      {"NSExtensionAttributes", {{"key", "value"}}}}),
       false},
      {"number value",
       withExtension(
           {{"NSExtensionPointIdentifier", "com.apple.widgetkit-extension"}, {"Version", 2}}),
       false},
      {"not a dictionary", withExtension("com.apple.widgetkit-extension"), false},
      {"no identifier", withExtension({{"Other", "x"}}), false},
  };
  // isWidget needs NSExtension to be a dictionary whose values are all texts and which holds the
  // extension point identifier. A nested dictionary, a number, a bare text or a missing identifier
  // each make it false.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::isWidget(c.bundle), c.widget);
  }

  // A non-text value makes the widget extension log like any other program.
  useBundle(versioned(cases[3].bundle));
  RotatingLogs::rotateLogs(7, "app.quillory");
  backend().flush();
  const fs::path support = platform::programDataRoot(cases[3].bundle.bundleIdentifier) / "Library" /
                           "Application Support" / "Logs";
  EXPECT_TRUE(fs::exists(support / "app.quillory 2025-03-05.log"));
  EXPECT_FALSE(fs::exists(widgetLogs()));
}

TEST_F(RotatingLogsTest, VersionFieldCarriesTheTestDistributionMarker) {
  struct Case {
    const char* name;
    bool testDistribution;
    boost::json::value version;
    const char* field;
  } cases[] = {
      {"store build", false, "3.2", "[3.2:120]"},
      {"test distribution", true, "3.2", "[3.2:120:TestFlight]"},
      {"version not text", false, 3.2, "[:120]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case resets and removes the logs folder, so lines[0] is that case's own session line.
    RotatingLogs::resetForTesting();
    fs::remove_all(appLogs());
    device_.writeSettings(c.testDistribution ? R"({"testDistribution": true})" : "{}");
    platform::Bundle bundle = versioned(quillory::containingAppBundle());
    // A version that is not text leaves its place empty, giving [:120]. testDistribution in the
    // settings appends a third field.
    bundle.infoDictionary["CFBundleShortVersionString"] = c.version;
    useBundle(bundle);
    RotatingLogs::rotateLogs(7, "app.quillory");
    const auto lines = linesOf(appDayFile());
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines[0], HasSubstr(std::string(" : ") + c.field + " : NEW session"));
  }
}

TEST_F(RotatingLogsTest, RetentionDeletesTheOldestEntriesBeyondDays) {
  useBundle(versioned(quillory::widgetExtensionBundle()));
  // Ten entries, oldest first: a file of another name, a sub-folder, old day files, and the
  // day's file of an earlier session today. Birth times follow creation order.
  std::vector<fs::path> entries = {widgetLogs() / "notes.txt", widgetLogs() / "old-folder"};
  // Adds day files for seven earlier days, each day a single digit.
  for (int day = 1; day <= 7; ++day) {
    entries.push_back(widgetLogs() /
                      ("app.quillory 2025-02-0" + std::to_string(day) + ".widget.log"));
  }
  entries.push_back(widgetDayFile());
  for (const fs::path& entry : entries) {
    if (entry.filename() == "old-folder") {
      writeFile(entry / "inside.log", "x\n");
    } else {
      // The day's file already exists, holding a line from an earlier session, and is the newest
      // entry.
      writeFile(entry, entry == widgetDayFile() ? "earlier session\n" : "old\n");
    }
    madeInThisOrder(entry);
  }

  // Ten entries with a count of 7: the three oldest are deleted, leaving seven, and the new lines
  // are appended to the existing day file.
  RotatingLogs::rotateLogs(7, "app.quillory");

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(widgetLogs())) {
    left.push_back(entry.path().filename().string());
  }
  std::vector<std::string> expectedLeft;
  for (std::size_t i = 3; i < entries.size(); ++i) {
    expectedLeft.push_back(entries[i].filename().string());
  }
  EXPECT_THAT(left, ::testing::UnorderedElementsAreArray(expectedLeft));

  // Newest first: the third oldest goes first, the oldest last.
  const std::string position = "RotatingLogic.rotateLogs(days:bundleID:)";
  const auto lines = linesOf(widgetDayFile());
  const std::vector<std::string> retention(lines.end() - 6, lines.end());
  EXPECT_THAT(
      retention,
      ElementsAre(
          fileLine(position + ":131", kInfo, "This will be deleted"),
          fileLine(position + ":132", kInfo, platform::URL::fileURL(entries[2]).absoluteString()),
          fileLine(position + ":131", kInfo, "This will be deleted"),
          fileLine(position + ":132", kInfo,
                   platform::URL::fileURL(entries[1], true).absoluteString()),
          fileLine(position + ":131", kInfo, "This will be deleted"),
          fileLine(position + ":132", kInfo, platform::URL::fileURL(entries[0]).absoluteString())));
  // The earlier session's line is still first, because the day file is appended to, not replaced.
  EXPECT_EQ(lines.front(), "earlier session");
  // The sub-folder's URL ends in a slash, because it is built as a directory URL.
  EXPECT_THAT(retention[3], HasSubstr("/Logs/Widget/old-folder/"));
}

TEST_F(RotatingLogsTest, NothingIsDeletedWithinTheLimit) {
  for (int i = 0; i < 6; ++i) writeFile(appLogs() / ("old " + std::to_string(i) + ".log"), "x\n");
  writeFile(appDayFile(), "earlier session\n");
  RotatingLogs::rotateLogs(7, "app.quillory");  // six files and the day's file
  // Six old files and the day's file make seven entries, exactly the count, so nothing is deleted.
  EXPECT_EQ(std::distance(fs::directory_iterator(appLogs()), fs::directory_iterator()), 7);
  EXPECT_THAT(linesOf(appDayFile()), Not(Contains(HasSubstr("This will be deleted"))));
}

TEST_F(RotatingLogsTest, TheDayFileOfTheFirstSessionOfTheDayIsNoOlderEntry) {
  struct Case {
    int olderEntries;
    int deleted;
  } cases[] = {{7, 0}, {10, 3}};
  // The day's file does not exist before these rotations and is not counted. Seven older entries
  // are therefore all kept, while ten lose their three oldest.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.olderEntries);
    RotatingLogs::resetForTesting();
    fs::remove_all(appLogs());
    std::vector<fs::path> older;
    for (int i = 0; i < c.olderEntries; ++i) {
      older.push_back(appLogs() / ("app.quillory 2025-02-" + std::to_string(10 + i) + ".log"));
      writeFile(older.back(), "old\n");
      madeInThisOrder(older.back());
    }

    RotatingLogs::rotateLogs(7, "app.quillory");

    for (int i = 0; i < c.olderEntries; ++i) {
      // Entries are made oldest first, so the first `deleted` of them are the ones that are gone.
      EXPECT_EQ(fs::exists(older[i]), i >= c.deleted) << older[i];
    }
    EXPECT_TRUE(fs::exists(appDayFile()));
    const auto lines = linesOf(appDayFile());
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         fileLine("RotatingLogic.rotateLogs(days:bundleID:):131", kInfo,
                                  "This will be deleted")),
              c.deleted);
  }
}

// sortNewestFirst orders readable dates newest first, keeps equal dates in listing order, and
// never moves an entry across an unreadable one; only the runs between unreadable entries are
// sorted. For example, {1, 3, 2, 5, 4} gives 3, 4, 1, 2, 0. {1, null, 3, 2} leaves 0 and 1 in
// place and sorts only the run 3, 2, which gives 0, 1, 2, 3.
TEST(RotatingLogsOrder, UnreadableCreationDatesNeverMoveAhead) {
  using Dates = std::vector<std::optional<int>>;
  struct Case {
    const char* name;
    Dates dates;  // by listing position; nullopt: cannot be read
    std::vector<int> expectedOrder;
  } cases[] = {
      {"all readable", {1, 3, 2, 5, 4}, {3, 4, 1, 2, 0}},
      {"equal dates keep listing order", {2, 1, 2, 1}, {0, 2, 1, 3}},
      {"all unreadable", {std::nullopt, std::nullopt, std::nullopt}, {0, 1, 2}},
      {"unreadable entry holds back newer ones", {1, std::nullopt, 3, 2}, {0, 1, 2, 3}},
      {"unreadable first", {std::nullopt, 1, 2}, {0, 2, 1}},
      {"unreadable last", {1, 2, std::nullopt}, {1, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fs::path> entries;
    // Each entry is named by its listing position, so the date function can look up its date by
    // index.
    for (std::size_t i = 0; i < c.dates.size(); ++i) entries.push_back(std::to_string(i));
    detail::sortNewestFirst(entries, [&](const fs::path& entry) -> std::optional<platform::Date> {
      const auto date = c.dates[std::stoul(entry.string())];
      if (!date) return std::nullopt;
      return platform::Date(std::chrono::seconds(*date));
    });
    std::vector<int> order;
    for (const fs::path& entry : entries) order.push_back(std::stoi(entry.string()));
    EXPECT_EQ(order, c.expectedOrder);
  }
}

TEST_F(RotatingLogsTest, LabelledLoggersWriteWithTheirModuleAndMappedLevel) {
  RotatingLogs::rotateLogs(7, "app.quillory");
  platform::Logger logger("BrandCatalogStore");
  // A platform::Logger made after rotateLogs gets a RotatingLogs::LogHandler that keeps the
  // logger's label, and it logs from trace upward.
  ASSERT_NE(dynamic_cast<const RotatingLogs::LogHandler*>(&logger.handler()), nullptr);
  EXPECT_EQ(dynamic_cast<const RotatingLogs::LogHandler&>(logger.handler()).label(),
            "BrandCatalogStore");
  EXPECT_EQ(logger.logLevel(), platform::LogLevel::trace);

  const platform::LogSite store{"QuilloryResources/BrandCatalogStore.cpp", "refresh()", 57};
  const platform::LogSite monitor{"iCloudSyncMonitor/SyncMonitor.cpp", "start()", 12};
  const platform::LogSite bare{"BareFile.cpp", "run()", 3};
  const platform::LogMetadata metadata{{"request", platform::MetadataValue("secret-id")}};
  using L = platform::LogLevel;
  // Levels map onto the file's markers: trace to verbose, debug to a marker of its own, notice to
  // warning, and critical to error.
  logger.log(L::trace, store, "trace");
  logger.log(L::debug, store, "debug");
  logger.log(L::info, store, "info", &metadata);
  logger.log(L::notice, store, "notice");
  logger.log(L::warning, store, "warning");
  logger.log(L::error, store, "error");
  logger.log(L::critical, store, "critical");
  logger.log(L::info, monitor, "from the monitor");
  // An empty source drops the bracketed module, while a given source replaces it.
  logger.log(L::info, store, "no prefix", nullptr, std::string_view());
  logger.log(L::info, store, "own source", nullptr, std::string_view("Custom"));
  logger.log(L::info, bare, "no module");

  const auto lines = linesOf(appDayFile());
  const std::vector<std::string> written(lines.end() - 11, lines.end());
  // The position is the file's stem, the function and the line. The bracketed module is the first
  // folder of the path, or n/a when the path has no folder.
  const std::string at = "BrandCatalogStore.refresh():57";
  EXPECT_THAT(
      written,
      ElementsAre(fileLine(at, kVerbose, "[QuilloryResources] trace"),
                  fileLine(at, "[\U0001F41E ]", "[QuilloryResources] debug"),
                  fileLine(at, kInfo, "[QuilloryResources] info"),
                  fileLine(at, kWarning, "[QuilloryResources] notice"),
                  fileLine(at, kWarning, "[QuilloryResources] warning"),
                  fileLine(at, kError, "[QuilloryResources] error"),
                  fileLine(at, kError, "[QuilloryResources] critical"),
                  fileLine("SyncMonitor.start():12", kInfo, "[iCloudSyncMonitor] from the monitor"),
                  fileLine(at, kInfo, "no prefix"), fileLine(at, kInfo, "[Custom] own source"),
                  fileLine("BareFile.run():3", kInfo, "[n/a] no module")));
  // Metadata values are not written to the file.
  EXPECT_THAT(lines, Not(Contains(HasSubstr("secret-id"))));
  EXPECT_THAT(errors_, IsEmpty());  // labelled loggers bypass the error hook
}

TEST_F(RotatingLogsTest, ErrorHandsTheHookFunctionLineAndMessageAndEvaluatesTwice) {
  RotatingLogs::rotateLogs(7, "app.quillory");
  int evaluations = 0;
  // The hook gets the function, line and message joined: load() + 7 + 3 gives load()73.
  RotatingLogs::error(
      [&] {
        ++evaluations;
        return 3;
      },
      "QuilloryWidgetExtension/Store.cpp", "load()", 7);
  RotatingLogs::info(
      [&] {
        ++evaluations;
        return "info";
      },
      "M/Store.cpp", "save()", 42);
  EXPECT_THAT(errors_, ElementsAre("load()73"));
  // The error closure runs twice, once for the line and once for the hook, and the info closure
  // runs once, making three evaluations.
  EXPECT_EQ(evaluations, 3);
  const auto lines = linesOf(appDayFile());
  EXPECT_EQ(lines[lines.size() - 2], fileLine("Store.load():7", kError, "3"));
  EXPECT_EQ(lines.back(), fileLine("Store.save():42", kInfo, "info"));

  // The new hook ignores its input, so the next error adds nothing to errors_.
  RotatingLogs::setOnError([](const std::string&) {});
  RotatingLogs::error("Disk full", "M/F.cpp", "save()", 42);
  EXPECT_THAT(errors_, ElementsAre("load()73"));
}

TEST_F(RotatingLogsTest, BeforeSetUpLinesAreDroppedUnevaluated) {
  bool evaluated = false;
  RotatingLogs::info(
      [&] {
        evaluated = true;
        return "x";
      },
      "M/F.cpp", "f()", 1);
  // Before rotateLogs there is no destination, so the message closure is never called.
  EXPECT_FALSE(evaluated);
  EXPECT_EQ(backend().destinationCount(), 0u);
}

TEST_F(RotatingLogsTest, ASecondRotationKeepsTheSetUpAndStillAppliesRetention) {
  writeFile(appLogs() / "stale.log", "x\n");
  madeInThisOrder(appLogs() / "stale.log");
  RotatingLogs::rotateLogs(7, "app.quillory");
  // With a count of 7, the single entry stale.log is kept.
  EXPECT_TRUE(fs::exists(appLogs() / "stale.log"));

  // The second call adds no session line or destination, but still applies its own count. The day
  // file made by the first call is newer, so with a count of 1 stale.log is deleted.
  RotatingLogs::rotateLogs(1, "app.quillory");
  RotatingLogs::info("after", "M/F.cpp", "f()", 1);
  EXPECT_EQ(backend().destinationCount(), 2u);
  EXPECT_FALSE(fs::exists(appLogs() / "stale.log"));
  const auto lines = linesOf(appDayFile());
  auto count = [&](std::string_view end) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.ends_with(end); });
  };
  EXPECT_EQ(count("NEW session initialising..."), 1);
  EXPECT_EQ(count(" : after"), 1);
}

TEST_F(RotatingLogsTest, LogFolderThatCannotBeMadeOrListedIsReportedAndNothingBreaks) {
  useBundle(versioned(quillory::widgetExtensionBundle()));
  // A plain file stands where the Logs folder must go, so creating that folder and listing it both
  // fail.
  writeFile(device_.container() / "Logs", "a file where the folder should be");
  RotatingLogs::rotateLogs(0, "app.quillory");
  RotatingLogs::info("still logging", "M/F.cpp", "f()", 1);
  const std::string console = consoleText();
  // The failures appear on the console, since no file can be written, and each one also reaches
  // the hook as function, line and message.
  EXPECT_THAT(console, HasSubstr("[RotatingLogic.createDirectoryAtPath(_:):92] : " + kError +
                                 " : [3.2:120] : create folder"));
  EXPECT_THAT(console, HasSubstr("[RotatingLogic.rotateLogs(days:bundleID:):142] : " + kError +
                                 " : [3.2:120] : Failed to create log files\n"));
  EXPECT_THAT(console, HasSubstr("[RotatingLogic.rotateLogs(days:bundleID:):143] : " + kError +
                                 " : [3.2:120] : list folder"));
  EXPECT_THAT(console, HasSubstr("still logging"));
  // There are three failures: creating the folder, the setup that then fails, and listing the
  // folder for retention.
  ASSERT_EQ(errors_.size(), 3u);
  EXPECT_THAT(errors_[0], StartsWith("createDirectoryAtPath(_:)92create folder"));
  EXPECT_EQ(errors_[1], "rotateLogs(days:bundleID:)142Failed to create log files");
  EXPECT_THAT(errors_[2], StartsWith("rotateLogs(days:bundleID:)143list folder"));
  // The blocking file is left as it was.
  EXPECT_TRUE(fs::is_regular_file(device_.container() / "Logs"));
}

TEST_F(RotatingLogsTest, WithoutABaseFolderNothingIsSetUp) {
  useBundle(quillory::watchWidgetExtensionBundle());  // a widget without the app group
  RotatingLogs::rotateLogs(7, "app.quillory");
  // Without a data folder no destination is set up at all, not even the console.
  EXPECT_EQ(backend().destinationCount(), 0u);
  EXPECT_EQ(consoleText(), "");
  EXPECT_FALSE(fs::exists(device_.root() / "Containers" / "Shared"));
}

class ShareLogsTest : public RotatingLogsTest {
 protected:
  std::vector<std::string> entryNames(const fs::path& archive) {
    // Lists the archive's entry names with zipinfo -1, one per line.
    std::istringstream in(
        quillory::testing::runCommand("zipinfo -1 " + quillory::testing::shellQuoted(archive))
            .output);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) names.push_back(line);
    return names;
  }
};

TEST_F(ShareLogsTest, ArchivesEveryLogFileOfTheAppAndTheContainer) {
  writeFile(appLogs() / "app.quillory 2025-03-04.log", "app\n");
  writeFile(appLogs() / "kept" / "inside.log", "folder entry\n");
  writeFile(widgetLogs() / "app.quillory 2025-03-05.widget.log", "widget\n");
  writeFile(widgetLogs() / ".hidden.log", "hidden\n");
  writeFile(device_.container() / "Logs" / "BackgroundAssets" / "background-assets.log", "ba\n");

  // The files of the widget and background-assets folders appear without their folder, while the
  // app folder's sub-folder is kept as kept/inside.log. The hidden file is left out.
  const std::optional<fs::path> archive = RotatingLogs::shareLogsToUrl();
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(archive->filename(), "logs_20250305.zip");
  const auto test =
      quillory::testing::runCommand("unzip -t " + quillory::testing::shellQuoted(*archive));
  // unzip -t tests every entry, and status 0 means every entry passed.
  EXPECT_EQ(test.status, 0) << test.output;
  EXPECT_THAT(entryNames(*archive),
              UnorderedElementsAre("app.quillory 2025-03-04.log", "kept/inside.log",
                                   "app.quillory 2025-03-05.widget.log", "background-assets.log"));

  // shareLogs gives the archive as a one-element list holding a path, in a different folder from
  // the one shareLogsToUrl used.
  const auto shared = RotatingLogs::shareLogs();
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_TRUE(fs::exists(std::any_cast<fs::path>(shared[0])));
  EXPECT_NE(std::any_cast<fs::path>(shared[0]).parent_path(), archive->parent_path());
}

TEST_F(ShareLogsTest, NoLogFilesStillGiveAnArchive) {
  const auto archive = RotatingLogs::shareLogsToUrl();
  ASSERT_TRUE(archive.has_value());
  // With no log files the archive is still made, empty, and both log folders are created along the
  // way.
  EXPECT_THAT(
      quillory::testing::runCommand("unzip -l " + quillory::testing::shellQuoted(*archive)).output,
      HasSubstr("zipfile is empty"));
  EXPECT_TRUE(fs::is_directory(appLogs()));
  EXPECT_TRUE(fs::is_directory(device_.container() / "Logs"));
}

TEST_F(ShareLogsTest, AFileThatCannotBeReadGivesNothing) {
  writeFile(appLogs() / "good.log", "good\n");
  // A dangling symlink makes one entry unreadable, and then no archive is given at all, not even
  // one holding good.log.
  fs::create_symlink("gone.log", appLogs() / "dangling.log");
  EXPECT_EQ(RotatingLogs::shareLogsToUrl(), std::nullopt);
  EXPECT_THAT(RotatingLogs::shareLogs(), IsEmpty());
}

}  // namespace
}  // namespace quillory
