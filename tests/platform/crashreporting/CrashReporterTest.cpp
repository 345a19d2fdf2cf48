/*
 * Tests the crash reporter's process-wide state. Nothing is written before start. After start,
 * captured messages and breadcrumbs land as JSON lines in the given file. The breadcrumbs kept in
 * memory and the event file are both trimmed to their newest entries. Each test clears that state
 * at its start and at its end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "platform/crashreporting/CrashReporter.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TempDevice.h"

namespace platform {
namespace {

using ::testing::ElementsAre;

TEST(CrashReporter, WritesOnlyOnceStartedAndKeepsTheNewestBreadcrumbs) {
  quillory::testing::TempDevice device;
  // The reporter's state outlives a single test, so it is cleared first; a leftover breadcrumb
  // would change the counts below.
  CrashReporter::resetForTesting();
  const auto file = device.root() / "events.jsonl";
  CrashReporter::addBreadcrumb(
      {"debug", "cloudkit", BreadcrumbLevel::info, "before start", {}, {}});
  CrashReporter::captureMessage("dropped");
  EXPECT_FALSE(CrashReporter::isEnabled());
  EXPECT_FALSE(FileManager::fileExists(file));

  CrashReporter::start(file);
  EXPECT_TRUE(CrashReporter::isEnabled());
  CrashReporter::addBreadcrumb(
      {"debug", "cloudkit", BreadcrumbLevel::error, "loadStores", {{"scope", "private"}}, {}});
  CrashReporter::captureMessage("Persistent store load failed after retry: []");
  std::vector<boost::json::value> lines;
  std::string text = *FileManager::contentsOfFile(file);
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find('\n', at);
    lines.push_back(boost::json::parse(text.substr(at, end - at)));
    at = end + 1;
  }
  // Two lines reach the file: the breadcrumb added after start, then the message, which carries
  // two breadcrumbs with it.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].at("event"), "breadcrumb");
  EXPECT_EQ(lines[0].at("level"), "error");
  EXPECT_EQ(lines[0].at("data").at("scope"), "private");
  EXPECT_EQ(lines[1].at("message"), "Persistent store load failed after retry: []");
  EXPECT_EQ(lines[1].at("breadcrumbs").as_array().size(), 2u);

  // 150 breadcrumbs are added after the earlier ones, and only the newest 100 are kept, so the
  // oldest survivor is number 150 - 100 = 50.
  for (int i = 0; i < 150; ++i)
    CrashReporter::addBreadcrumb({"debug", "x", BreadcrumbLevel::debug, std::to_string(i), {}, {}});
  const auto kept = CrashReporter::breadcrumbs();
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(kept.front().message, "50");
  CrashReporter::resetForTesting();
}

// The event file is the client's cache of unsent events: bounded, keeping the newest, also when
// an older program left it longer.
TEST(CrashReporter, TheEventFileKeepsTheNewestEvents) {
  quillory::testing::TempDevice device;
  CrashReporter::resetForTesting();
  const auto file = device.root() / "events.jsonl";
  // 300 lines from before start, more than the bound allows; none of them may survive once the new
  // events fill the file.
  std::string old;
  for (int i = 0; i < 300; ++i)
    old += R"({"event":"message","message":"old"})"
           "\n";
  ASSERT_TRUE(FileManager::writeAtomically(file, old).ok());
  CrashReporter::start(file);
  for (int i = 0; i < 250; ++i) CrashReporter::captureMessage("event " + std::to_string(i));
  const std::string text = *FileManager::contentsOfFile(file);
  std::vector<std::string> messages;
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find('\n', at);
    messages.emplace_back(boost::json::parse(text.substr(at, end - at)).at("message").as_string());
    at = end + 1;
  }
  // The exact count is left open between 80 and 100, so trimming may drop several lines at once
  // rather than one per event.
  ASSERT_GE(messages.size(), 80u);
  ASSERT_LE(messages.size(), 100u);
  // The newest, in order, and nothing of the old file.
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i], "event " + std::to_string(250 - messages.size() + i));
  }
  CrashReporter::resetForTesting();
}

}  // namespace
}  // namespace platform
