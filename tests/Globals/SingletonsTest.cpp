// <cmath> first: the facade must live beside the C library's ::log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "Globals/Singletons.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A fixed instant, together with the en_US_POSIX locale and UTC set in SetUp, makes the day file's
// name and every timestamp predictable.
platform::Date fixedNow() { return platform::Date(std::chrono::seconds(1741167667)) + 512ms; }

std::vector<std::string> readLines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Code of the system calls the facade unqualified from inside namespace quillory.
void logFromSomewhereElse(int count) {
  // Unqualified, log resolves to quillory::log rather than the C library's ::log, because this
  // code sits inside namespace quillory.
  log.verbose([&] { return "verbose " + std::to_string(count); });
  log.warning("warning");
  log.error(count);
  log.info("info");
}

class SingletonsTest : public ::testing::Test {
 protected:
  // Resets the rotating logs, routes error reports into errors_, fixes the clock and the locale,
  // and sets no console stream. TearDown undoes each of these steps, because the backend is shared
  // by the whole process.
  void SetUp() override {
    RotatingLogs::resetForTesting();
    RotatingLogs::setOnError([this](const std::string& text) { errors_.push_back(text); });
    platform::LogBackend::shared().setClock(&fixedNow);
    platform::LogBackend::shared().setDateLocale(std::make_pair("en_US_POSIX", "UTC"));
    platform::LogBackend::shared().setConsoleStream(nullptr);
  }
  void TearDown() override {
    RotatingLogs::resetForTesting();
    RotatingLogs::setOnError(nullptr);
    platform::LogBackend::shared().setClock([] { return std::chrono::system_clock::now(); });
    platform::LogBackend::shared().setDateLocale(std::nullopt);
    platform::LogBackend::shared().setConsoleStream(stdout);
  }

  quillory::testing::TempDevice device_;
  std::vector<std::string> errors_;
};

TEST_F(SingletonsTest, LinesShowTheFacadesPositionAndErrorsReachTheHook) {
  RotatingLogs::rotateLogs(7, "app.quillory");
  logFromSomewhereElse(3);
  platform::LogBackend::shared().flush();

  const auto support = platform::FileManager::applicationSupportDirectory();
  ASSERT_TRUE(support.ok());
  const auto lines = readLines(*support / "Logs" / "app.quillory 2025-03-05.log");
  ASSERT_GE(lines.size(), 4u);
  // Only the last four lines are checked, because the session setup writes its own lines before
  // them.
  const std::vector<std::string> last(lines.end() - 4, lines.end());
  // The position shown is the facade's own function and line in Singletons, not
  // logFromSomewhereElse. The version field reads 1.0:1.
  EXPECT_THAT(last,
              ElementsAre(HasSubstr("[Singletons.verbose(_:):22] : [\U0001F331 ] : [1.0:1] : "
                                    "verbose 3"),
                          HasSubstr("[Singletons.warning(_:):25] : [\u26A0\uFE0F ] : "
                                    "[1.0:1] : warning"),
                          HasSubstr("[Singletons.error(_:):28] : [\U0001F525 ] : [1.0:1] : 3"),
                          HasSubstr("[Singletons.info(_:):31] : [\U0001F5DE\uFE0F ] : "
                                    "[1.0:1] : info")));
  // The hook gets the function, line and message run together: error(_:) + 28 + 3. The other
  // levels do not reach it.
  EXPECT_THAT(errors_, ElementsAre("error(_:)283"));
}

TEST(Singletons, FacadeAndTheMathLogCoexist) {
  EXPECT_DOUBLE_EQ(std::log(std::exp(2.0)), 2.0);
  EXPECT_DOUBLE_EQ(::log(1.0), 0.0);
  // LogWrapper has no data members, and quillory::log is a const object of that type.
  static_assert(std::is_empty_v<LogWrapper>);
  static_assert(std::is_same_v<decltype(quillory::log), const LogWrapper>);
}

// The process-wide logger is made once: this is the only test of the program that uses it.
TEST(Singletons, FakeLogWritesToTheUnifiedLogOnly) {
  testing::TempDevice device;
  // The settings send the unified log to a file under the device root and give the bundle
  // identifier that becomes the subsystem.
  device.writeSettings(R"({"unifiedLogDestination": "file", "bundleIdentifier": "app.test"})");
  bool evaluated = false;
  // Debug logging is off by default, so this closure must never be called.
  FakeLog::verbose([&] {
    evaluated = true;
    return "debug is off by default";
  });
  FakeLog::info([] { return "from the watch"; });
  FakeLog::error(42);

  EXPECT_FALSE(evaluated);
  EXPECT_EQ(FakeLog::logger().subsystem(), "app.test");
  EXPECT_EQ(FakeLog::logger().category(), "Quillory");
  // Only the info and error lines are written, each tagged with the bundle identifier and the
  // Quillory category.
  EXPECT_THAT(
      readLines(device.root() / "UnifiedLog" / "app.test.log"),
      ElementsAre(::testing::EndsWith(" Info [app.test:Quillory] \U0001F331 from the watch"),
                  ::testing::EndsWith(" Error [app.test:Quillory] \U0001F331 42")));
  // Nothing reached the log files of the rotating logs.
  EXPECT_FALSE(std::filesystem::exists(device.container() / "Logs"));
}

}  // namespace
}  // namespace quillory
