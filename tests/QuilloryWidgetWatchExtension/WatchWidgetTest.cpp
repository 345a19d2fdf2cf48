// The watch complication's timeline, and what the watch extension program is made of.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "QuilloryWidgetWatchExtension/WatchWidgetProvider.h"
#include "tests/support/Shell.h"

namespace quillory {
namespace {

using namespace std::chrono_literals;
using testing::runCommand;
using testing::shellQuoted;

TEST(WatchWidget, TimelineHoldsFiveHourlyEntriesFromTheRequestAndEndsAtTheLast) {
  const platform::Date start = platform::Date(std::chrono::seconds(1741167667)) + 512ms;
  for (bool icon : {true, false}) {
    SCOPED_TRACE(icon);
    ConfigurationAppIntent configuration;
    configuration.displayAppIcon = icon;
    const auto timeline = hourlyTimeline(configuration, start);
    ASSERT_EQ(timeline.entries.size(), 5u);
    for (std::size_t i = 0; i < timeline.entries.size(); ++i) {
      EXPECT_EQ(timeline.entries[i].date, start + std::chrono::hours(i));
      EXPECT_EQ(timeline.entries[i].configuration.displayAppIcon, icon);
    }
    EXPECT_EQ(timeline.policy, platform::TimelineReloadPolicy::atEnd());
  }
}

std::filesystem::path watchProgram() {
  const char* dir = std::getenv("QUILLORY_BINARY_DIR");
  return std::filesystem::path(dir != nullptr ? dir : QUILLORY_BINARY_DIR) /
         "QuilloryWidgetWatchExtension" / "QuilloryWidgetWatchExtension";
}

// The watch has no card list, settings suites, log files or brand files: none of that code may
// be linked in, whatever the link line pulls in indirectly.
TEST(WatchWidget, ProgramLinksNothingOfTheCardStoreSettingsLogsOrBrands) {
  const auto symbols = runCommand("nm -C --defined-only " + shellQuoted(watchProgram()), false);
  ASSERT_EQ(symbols.status, 0) << symbols.output;
  // The watch's own code and the shared sources are there, so the check reads real symbols.
  EXPECT_THAT(symbols.output, ::testing::HasSubstr("quillory::FakeLog::"));
  EXPECT_THAT(symbols.output, ::testing::HasSubstr("quillory::CardAppEntity::"));
  EXPECT_THAT(symbols.output, ::testing::HasSubstr("quillory::ViewSelectedCard::perform"));
  for (const char* foreign : {"CardsManager", "CodableItem", "CardListDecoder", "SettingsKeys",
                              "UserDefaults", "RotatingLogs", "LogWrapper", "BrandLogo",
                              "BrandAssetLocations", "quillory::Brand", "sqlite3_", "zipOpen"}) {
    SCOPED_TRACE(foreign);
    EXPECT_THAT(symbols.output, ::testing::Not(::testing::HasSubstr(foreign)));
  }

  const auto dynamic = runCommand("readelf -d " + shellQuoted(watchProgram()), false);
  ASSERT_EQ(dynamic.status, 0) << dynamic.output;
  EXPECT_THAT(dynamic.output, ::testing::HasSubstr("(NEEDED)"));
  for (const char* library : {"libsqlite3", "libminizip", "libcurl"}) {
    SCOPED_TRACE(library);
    EXPECT_THAT(dynamic.output, ::testing::Not(::testing::HasSubstr(library)));
  }
}

}  // namespace
}  // namespace quillory
