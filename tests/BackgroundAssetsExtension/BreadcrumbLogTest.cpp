/*
 * Checks `appendBreadcrumb`: each message becomes one line in UTC with whole seconds, the first
 * append creates the log's folder, and a log with more than a hundred non-empty lines is cut to
 * its last ninety. Empty lines are dropped only when the log is cut, and a log that is not valid
 * UTF-8 is appended to but never cut.
 */
#include <gtest/gtest.h>

#include "BackgroundAssetsExtension/BreadcrumbLog.h"
#include "platform/widgetkit/HostProtocol.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// The fraction of a second is here so the test can show that the log drops it.
const platform::Date kNow = platform::dateFromISO8601("2026-03-05T08:09:10.987Z").value();

std::string numbered(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

class BreadcrumbLogTest : public ::testing::Test {
 protected:
  fs::path file() const {
    return device_.container() / "Logs/BackgroundAssets/background-assets.log";
  }
  testing::TempDevice device_;
};

TEST_F(BreadcrumbLogTest, FirstAppendCreatesTheFolderAndOneLineInUTC) {
  ::setenv("TZ", "Pacific/Auckland", 1);
  appendBreadcrumb("extension init sharedContainer=/x", device_.container(), kNow);
  ::unsetenv("TZ");
  EXPECT_EQ(readFile(file()), "[2026-03-05T08:09:10Z] extension init sharedContainer=/x\n");
}

TEST_F(BreadcrumbLogTest, OverAHundredLinesIsCutToTheLastNinety) {
  writeFile(file(), numbered(1, 100));
  appendBreadcrumb("line 101", device_.container(), kNow);
  const std::string cut = readFile(file());
  EXPECT_EQ(cut, numbered(12, 100) + "[2026-03-05T08:09:10Z] line 101\n");

  // Empty lines do not count, and a file within the limit keeps them.
  const std::string spaced = "\n" + numbered(1, 50) + "\n\n" + numbered(51, 99);
  writeFile(file(), spaced);
  appendBreadcrumb("line 100", device_.container(), kNow);
  // 99 numbered lines plus the new one make 100 non-empty lines, which does not exceed the limit,
  // so the three empty lines stay.
  EXPECT_EQ(readFile(file()), spaced + "[2026-03-05T08:09:10Z] line 100\n");
  appendBreadcrumb("line 101", device_.container(), kNow);
  const std::string recut = readFile(file());
  EXPECT_EQ(recut.substr(0, 8), "line 12\n") << recut.substr(0, 40);
  EXPECT_EQ(std::count(recut.begin(), recut.end(), '\n'), 90);
}

TEST_F(BreadcrumbLogTest, ALogThatIsNotUTF8IsAppendedToButNeverCut) {
  const std::string broken = "\xff\xfe\n" + numbered(1, 120);
  writeFile(file(), broken);
  appendBreadcrumb("after", device_.container(), kNow);
  // 121 lines would be over the limit, but the invalid bytes leave the file uncut, with the new
  // line added at the end.
  EXPECT_EQ(readFile(file()), broken + "[2026-03-05T08:09:10Z] after\n");
}

}  // namespace
}  // namespace quillory
