/*
 * Tests the shared LogBackend singleton: each test adds file or console destinations, logs through
 * the level methods, flushes, and reads back what was written. The backend is process-wide state,
 * so the fixture sets a fixed clock and date locale before every test. Afterwards it restores the
 * system clock, clears the locale and removes every destination, so nothing carries over to the
 * next test. The tests check that messages are built only when needed, how lines are formatted
 * with per-level labels, that each thread's lines stay in order, recovery from a removed file,
 * isolation of a failing destination, and that removing destinations first writes out what is
 * queued.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/foundation/FileProtection.h"
#include "platform/logging/LogBackend.h"
#include "tests/support/TempDevice.h"

namespace platform {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A fixed instant with a 512 ms fraction, so every time the backend stamps is the same on every
// run.
Date fixedNow() { return Date(std::chrono::seconds(1741167667)) + 512ms; }

// Splits a file into lines without their newlines; a file that cannot be opened gives an empty
// vector, so a missing file fails an ElementsAre check instead of throwing.
std::vector<std::string> readLines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The flush pushes buffered bytes into the stream and the rewind moves back to its start, since
// writing leaves the position at the end.
std::string readStream(std::FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
    text.append(buffer, n);
  }
  return text;
}

class LogBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only destinations added by this test should receive lines, so any left from before are
    // removed first.
    backend().removeAllDestinations();
    backend().setClock(&fixedNow);
    backend().setDateLocale(std::make_pair("en_US_POSIX", "UTC"));
  }
  void TearDown() override {
    backend().removeAllDestinations();
    backend().setClock([] { return std::chrono::system_clock::now(); });
    backend().setDateLocale(std::nullopt);
  }
  static LogBackend& backend() { return LogBackend::shared(); }

  // Short labels are set only for verbose and error; other levels keep the backend's own labels,
  // which the expected output shows as INFO for info.
  FileDestination fileDestination(const std::filesystem::path& file,
                                  std::string format = "[$L] $N.$F:$l $M") {
    FileDestination destination(file);
    destination.setFormat(std::move(format));
    destination.setLevelLabel(LogBackendLevel::verbose, "V ");
    destination.setLevelLabel(LogBackendLevel::error, "E ");
    return destination;
  }

  quillory::testing::TempDevice device_;
};

// With no destination the closure is never called, so building a message costs nothing when
// nothing would be written.
TEST_F(LogBackendTest, WithoutDestinationsDropsLinesWithoutEvaluatingThem) {
  bool evaluated = false;
  backend().info(
      [&] {
        evaluated = true;
        return "x";
      },
      "M/F.cpp", "f()", 1);
  backend().flush();
  EXPECT_FALSE(evaluated);
}

TEST_F(LogBackendTest, WritesFormattedLinesInCallOrderCreatingTheFolder) {
  const auto file = device_.root() / "new" / "folder" / "day.log";
  backend().addDestination(fileDestination(file));
  // The expected lines show trailing spaces and blank lines trimmed, the module taken from the
  // file name without folder or extension ("Module/Store.cpp" becomes "Store"), and an inner
  // newline kept as a line break.
  backend().verbose("first  \n\n", "Module/Store.cpp", "save()", 42);
  backend().error([] { return std::string("inner\nline feed"); }, "Store", "load()", 7);
  backend().info(12345, "Store.cpp", "count", 9);
  backend().flush();
  EXPECT_THAT(readLines(file),
              ElementsAre("[V ] Store.save():42 first", "[E ] Store.load():7 inner", "line feed",
                          "[INFO] Store.count:9 12345"));
  // A file the destination creates carries no data protection, where the file system keeps one.
  auto protection = fileProtection(file);
  // The protection check is skipped only when the file system answers ENOTSUP; any other error
  // fails with its description.
  if (protection.ok() || protection.error().code != ENOTSUP) {
    ASSERT_TRUE(protection.ok()) << protection.error().description;
    EXPECT_EQ(*protection, FileProtectionType::none);
  }
}

// Four threads log 5000 numbered lines each; all 20000 must be present, and each thread's numbers
// must rise, while lines of different threads may interleave.
TEST_F(LogBackendTest, KeepsEachThreadsOrderUnderConcurrentCalls) {
  const auto file = device_.root() / "day.log";
  backend().addDestination(fileDestination(file, "$M"));
  constexpr int kThreads = 4;
  constexpr int kLines = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        LogBackend::shared().info(std::to_string(t) + " " + std::to_string(i), "F", "f", 1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  backend().flush();

  std::vector<int> next(kThreads, 0);
  const auto lines = readLines(file);
  ASSERT_EQ(lines.size(), std::size_t{kThreads * kLines});
  for (const std::string& line : lines) {
    std::istringstream in(line);
    int t = 0;
    int i = 0;
    in >> t >> i;
    // With the format "$M" each line is "t i"; next[t] counts the lines already seen from thread
    // t, so a lost, repeated or reordered line of that thread breaks the equality.
    ASSERT_EQ(i, next[t]) << line;
    ++next[t];
  }
}

TEST_F(LogBackendTest, RecreatesAFileRemovedWhileLogging) {
  const auto file = device_.root() / "logs" / "day.log";
  backend().addDestination(fileDestination(file, "$M"));
  backend().info("before", "F", "f", 1);
  backend().flush();
  // Deleting the folder as well as the file makes the destination recreate both before its next
  // write.
  std::filesystem::remove_all(device_.root() / "logs");
  backend().info("after", "F", "f", 2);
  backend().flush();
  EXPECT_THAT(readLines(file), ElementsAre("after"));
}

// A path whose parent is a regular file can never be opened, yet the other two destinations must
// still receive all three lines.
TEST_F(LogBackendTest, AFileThatCannotBeWrittenLosesItsLinesButLoggingGoesOn) {
  // The file's folder is a regular file: every open fails.
  quillory::testing::writeFile(device_.root() / "blocker", "not a folder");
  const auto unwritable = device_.root() / "blocker" / "day.log";
  const auto good = device_.root() / "good.log";
  std::FILE* console = std::tmpfile();
  ASSERT_NE(console, nullptr);
  backend().addDestination(fileDestination(unwritable, "$M"));
  backend().addDestination(fileDestination(good, "$M"));
  ConsoleDestination consoleDestination(console);
  consoleDestination.setFormat("$C$M");
  backend().addDestination(consoleDestination);

  for (int i = 0; i < 3; ++i) backend().warning("line " + std::to_string(i), "F", "f", i);
  backend().flush();
  EXPECT_THAT(readLines(good), ElementsAre("line 0", "line 1", "line 2"));
  // The expected console text shows $C giving W before a warning's message.
  EXPECT_EQ(readStream(console), "W line 0\nW line 1\nW line 2\n");
  EXPECT_FALSE(std::filesystem::exists(unwritable));
  std::fclose(console);
}

// No flush comes before the reads, because removeAllDestinations writes the 1000 queued lines
// before it returns; after that a new line has nowhere to go and the file stays at 1000 lines.
TEST_F(LogBackendTest, RemovingDestinationsWritesWhatIsQueuedFirst) {
  const auto file = device_.root() / "day.log";
  backend().addDestination(fileDestination(file, "$M"));
  for (int i = 0; i < 1000; ++i) backend().info(i, "F", "f", 1);
  backend().removeAllDestinations();
  EXPECT_EQ(backend().destinationCount(), 0u);
  const auto lines = readLines(file);
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines.back(), "999");
  backend().info("dropped", "F", "f", 1);
  backend().flush();
  EXPECT_EQ(readLines(file).size(), 1000u);
}

}  // namespace
}  // namespace platform
