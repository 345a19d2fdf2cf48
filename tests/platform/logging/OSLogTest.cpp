// The unified-log stand-in: formats, enabled types, and the file a person reads when no journal
// runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/logging/OSLog.h"
#include "platform/logging/detail/UnifiedLogSink.h"
#include "tests/support/TempDevice.h"

namespace platform {
namespace {

using quillory::testing::readFile;
using quillory::testing::TempDevice;

// Splits text into lines without their newlines; a trailing newline adds no empty line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Expected rules: %{public}s takes the next argument as written, a missing argument gives empty
// text, %s and %{private}s give <private>, %% gives one percent sign, and %d or a lone trailing
// percent sign stay unchanged.
TEST(OSLog, FormatsPublicArgumentsAndHidesOthers) {
  struct Case {
    std::string format;
    std::vector<std::string_view> arguments;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"\U0001F331 %{public}s",
       {"Watch Widget initialised"},
       "\U0001F331 Watch Widget initialised"},
      {"%{public}s and %{public}s", {"a", "b"}, "a and b"},
      {"%{public}s and %{public}s", {"a"}, "a and "},
      {"token %s", {"secret"}, "token <private>"},
      {"token %{private}s, then %{public}s", {"secret", "shown"}, "token <private>, then shown"},
      {"100%% sure, %d stays", {}, "100% sure, %d stays"},
      {"%{public}s", {"50% off %s"}, "50% off %s"},  // an argument is never a format
      {"trailing %", {}, "trailing %"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(formatOSLogMessage(c.format, c.arguments), c.expected);
  }
}

// Empty, "." and ".." fall back to default.log, and slashes become underscores, so the name cannot
// leave the log folder; the dots of "../../etc/passwd" remain as part of an ordinary name.
TEST(OSLog, SubsystemNeverNamesAFileOutsideTheFolder) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"app.quillory", "app.quillory.log"},
      {"", "default.log"},
      {".", "default.log"},
      {"..", "default.log"},
      {"../../etc/passwd", ".._.._etc_passwd.log"},
  };
  for (const auto& [subsystem, file] : cases) {
    SCOPED_TRACE(subsystem);
    EXPECT_EQ(unifiedLogFileName(subsystem), file);
  }
}

// The booleans follow the loop's type order; a missing or unknown level enables the same types as
// "info", "default" drops debug and info, and "off" drops all five.
TEST(OSLog, LevelSettingChoosesTheEnabledTypes) {
  struct Case {
    std::string settings;
    std::vector<bool> enabled;  // debug, info, default, error, fault
  };
  const std::vector<Case> cases{
      {"{}", {false, true, true, true, true}},
      {R"({"unifiedLogLevel": "info"})", {false, true, true, true, true}},
      {R"({"unifiedLogLevel": "debug"})", {true, true, true, true, true}},
      {R"({"unifiedLogLevel": "default"})", {false, false, true, true, true}},
      {R"({"unifiedLogLevel": "off"})", {false, false, false, false, false}},
      {R"({"unifiedLogLevel": "loud"})", {false, true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    // A fresh device for each case keeps one case's settings file away from the next.
    TempDevice device;
    device.writeSettings(c.settings);
    const OSLog logger("app.test", "Tests");
    std::vector<bool> enabled;
    for (OSLogType type : {OSLogType::debug, OSLogType::info, OSLogType::defaultType,
                           OSLogType::error, OSLogType::fault}) {
      enabled.push_back(logger.isEnabled(type));
    }
    EXPECT_EQ(enabled, c.enabled);
  }
}

TEST(OSLog, DestinationSettingOverridesTheJournalCheck) {
  TempDevice device;
  device.writeSettings(R"({"unifiedLogDestination": "file"})");
  // Each OSLog is made after its settings are written, and each one reports the destination from
  // those settings.
  EXPECT_EQ(OSLog("a", "b").destination(), OSLog::Destination::file);
  device.writeSettings(R"({"unifiedLogDestination": "journal"})");
  const OSLog journal("a", "b");
  EXPECT_EQ(journal.destination(), OSLog::Destination::journal);
  // Sent to the journal, or dropped where none runs: never a file in its place.
  journal.log(OSLogType::error, "%{public}s", {"to the journal"});
  // No UnifiedLog folder may appear even where no journal runs.
  EXPECT_FALSE(std::filesystem::exists(device.root() / "UnifiedLog"));
  device.writeSettings("{}");
  // Without the setting, the destination follows whether a system journal runs.
  EXPECT_EQ(OSLog("a", "b").destination(),
            detail::systemJournalRuns() ? OSLog::Destination::journal : OSLog::Destination::file);
}

TEST(OSLog, WritesOneReadableLinePerEnabledEntryToTheDeviceRoot) {
  TempDevice device;
  device.writeSettings(R"({"unifiedLogDestination": "file"})");
  const OSLog logger("app.test", "Tests");
  // Debug is not enabled by default, so only two of the three calls may write a line.
  logger.log(OSLogType::debug, "%{public}s", {"not enabled"});
  logger.log(OSLogType::info, "\U0001F331 %{public}s", {"first\nforged line"});
  logger.log(OSLogType::fault, "token %s", {"secret"});

  const auto written = lines(readFile(device.root() / "UnifiedLog" / "app.test.log"));
  ASSERT_EQ(written.size(), 2u);
  // The expected line holds a UTC timestamp with microseconds, the process name and pid, the type,
  // subsystem and category in brackets, and then the message; the newline inside the argument is
  // written as a backslash and n, so one entry stays on one line.
  const std::regex info(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\+0000 platform_logging_tests\[\d+\] Info )"
      R"(\[app\.test:Tests\] \xF0\x9F\x8C\xB1 first\\nforged line)");
  EXPECT_TRUE(std::regex_match(written[0], info)) << written[0];
  // A fault entry has the same layout, with its %s argument hidden.
  EXPECT_THAT(written[1], ::testing::EndsWith(" Fault [app.test:Tests] token <private>"));
}

TEST(OSLog, DisabledLogCreatesNoFile) {
  TempDevice device;
  device.writeSettings(R"({"unifiedLogDestination": "file", "unifiedLogLevel": "off"})");
  // Level off enables no type, so nothing creates the folder.
  OSLog("app.test", "Tests").log(OSLogType::fault, "%{public}s", {"dropped"});
  EXPECT_FALSE(std::filesystem::exists(device.root() / "UnifiedLog"));
}

TEST(OSLog, EntriesOfConcurrentWritersStayWhole) {
  TempDevice device;
  device.writeSettings(R"({"unifiedLogDestination": "file"})");
  const OSLog logger("app.test", "Tests");
  constexpr int kThreads = 4;
  constexpr int kEntries = 200;
  const std::string payload(300, 'x');
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        const std::string tag = std::to_string(t);
        for (int i = 0; i < kEntries; ++i) {
          logger.log(OSLogType::info, "%{public}s %{public}s", {tag, payload});
        }
      });
    }
  }
  const auto written = lines(readFile(device.root() / "UnifiedLog" / "app.test.log"));
  // 4 threads times 200 entries gives 800 lines, and each must end with the full 300-character
  // payload, so two entries mixing within one line would fail.
  ASSERT_EQ(written.size(), static_cast<std::size_t>(kThreads * kEntries));
  for (const auto& line : written) ASSERT_THAT(line, ::testing::EndsWith(" " + payload));
}

}  // namespace
}  // namespace platform
