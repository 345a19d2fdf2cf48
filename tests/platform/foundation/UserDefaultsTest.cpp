/*
 * Checks the SQLite-backed UserDefaults suites. The tests cover conversions between stored kinds
 * on read, registered defaults that answer but are never written, visibility of another process's
 * writes, and two concurrent writers. They also cover where named and group suites live, the typed
 * Defaults::Key wrapper, and a broken suite file that is left untouched and reported once.
 * Cross-process behaviour is tested with real forked processes sharing one file.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Globals/ProgramBundles.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Defaults.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempDevice.h"

using platform::UserDefaults;
using quillory::testing::TempDevice;

namespace {

// Runs `body` in a child process and returns its exit status; the child never returns into the
// test framework.
template <class Body>
int inChildProcess(Body body) {
  // The child leaves through _exit, so neither test-framework teardown nor atexit handlers run in
  // it. A child that did not exit normally, for example one killed by a signal, is reported as -1.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(UserDefaults, ReadsConvertBetweenStoredKinds) {
  TempDevice device;
  auto suite = UserDefaults::openFile(device.root() / "suite.sqlite");
  ASSERT_TRUE(suite);
  // set takes bool, int64, double, string and Data values.
  suite->set("flag", true);
  suite->set("int", std::int64_t{42});
  suite->set("double", 2.75);
  suite->set("yes", "YES");
  suite->set("no", "no");
  suite->set("digits", "0012");
  suite->set("data", platform::Data{1, 2, 3});

  // Reading as bool converts: the integer 42, "YES" and a digit string read as true. "no", data
  // and a missing key read as false.
  EXPECT_TRUE(suite->boolForKey("flag"));
  EXPECT_TRUE(suite->boolForKey("int"));
  EXPECT_TRUE(suite->boolForKey("yes"));
  EXPECT_TRUE(suite->boolForKey("digits"));
  EXPECT_FALSE(suite->boolForKey("no"));
  EXPECT_FALSE(suite->boolForKey("data"));
  EXPECT_FALSE(suite->boolForKey("absent"));

  // integerForKey truncates 2.75 to 2, parses "0012" as 12 and reads true as 1. stringForKey
  // writes numbers and true as digits but gives no text for data, and dataForKey gives nothing for
  // a number.
  EXPECT_EQ(suite->integerForKey("double"), 2);
  EXPECT_EQ(suite->integerForKey("digits"), 12);
  EXPECT_EQ(suite->integerForKey("flag"), 1);
  EXPECT_DOUBLE_EQ(suite->doubleForKey("int"), 42);
  EXPECT_EQ(suite->stringForKey("int"), "42");
  EXPECT_EQ(suite->stringForKey("flag"), "1");
  EXPECT_EQ(suite->stringForKey("data"), std::nullopt);
  EXPECT_EQ(suite->dataForKey("data"), (platform::Data{1, 2, 3}));
  EXPECT_EQ(suite->dataForKey("int"), std::nullopt);

  EXPECT_TRUE(suite->removeObject("flag"));
  // After removal the key has no object at all.
  EXPECT_EQ(suite->objectForKey("flag"), std::nullopt);
}

TEST(UserDefaults, RegisteredDefaultsAnswerOnlyUnsetKeysAndAreNeverStored) {
  TempDevice device;
  const auto path = device.root() / "suite.sqlite";
  auto suite = UserDefaults::openFile(path);
  ASSERT_TRUE(suite);
  // Registered defaults live only in this object. They answer while the key is unset, are hidden
  // by a stored value, and answer again after removeObject.
  suite->registerDefaults({{"a", true}, {"b", std::string("default")}});
  EXPECT_TRUE(suite->boolForKey("a"));
  EXPECT_EQ(suite->stringForKey("b"), "default");

  suite->set("a", false);
  EXPECT_FALSE(suite->boolForKey("a"));
  suite->removeObject("a");
  EXPECT_TRUE(suite->boolForKey("a"));

  auto other = UserDefaults::openFile(path);
  // other reads false and no text because the defaults were never written to the file and "a" was
  // removed.
  EXPECT_FALSE(other->boolForKey("a"));
  EXPECT_EQ(other->stringForKey("b"), std::nullopt);
}

TEST(UserDefaults, SeesWritesOfAnotherProcessOnTheNextRead) {
  TempDevice device;
  const auto path = device.root() / "shared.sqlite";
  auto suite = UserDefaults::openFile(path);
  ASSERT_TRUE(suite);
  suite->set("selected", "mine");
  EXPECT_EQ(suite->stringForKey("selected"), "mine");

  // The child opens the same file, checks that it sees the parent's write, and overwrites it. The
  // parent then reads the new value without reopening.
  ASSERT_EQ(inChildProcess([&] {
              auto child = UserDefaults::openFile(path);
              return child && child->stringForKey("selected") == "mine" &&
                             child->set("selected", "theirs")
                         ? 0
                         : 1;
            }),
            0);
  EXPECT_EQ(suite->stringForKey("selected"), "theirs");
}

TEST(UserDefaults, TwoProcessesWritingAtOnceLoseNothing) {
  TempDevice device;
  const auto path = device.root() / "shared.sqlite";
  auto suite = UserDefaults::openFile(path);
  ASSERT_TRUE(suite);
  constexpr int kWrites = 150;
  // Parent and child each write 150 distinct keys into one file at the same time. Every key from
  // both must be readable afterwards, so neither connection's writes may drop the other's.
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto child = UserDefaults::openFile(path);
    bool ok = child != nullptr;
    for (int i = 0; ok && i < kWrites; ++i) {
      ok = child->set("child." + std::to_string(i), std::int64_t{i});
    }
    ::_exit(ok ? 0 : 1);
  }
  for (int i = 0; i < kWrites; ++i) {
    EXPECT_TRUE(suite->set("parent." + std::to_string(i), std::int64_t{i}));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int i = 0; i < kWrites; ++i) {
    EXPECT_EQ(suite->integerForKey("child." + std::to_string(i)), i);
    EXPECT_EQ(suite->integerForKey("parent." + std::to_string(i)), i);
  }
}

TEST(UserDefaults, GroupSuiteLivesInTheContainerAndNeedsIt) {
  TempDevice device;
  const std::string group = platform::appGroupIdentifier();
  auto suite = UserDefaults::open(group);
  ASSERT_TRUE(suite);
  // The app group identifier puts the suite in the shared container's Library/Preferences. Any
  // other name goes to the program's own preferences directory.
  EXPECT_EQ(suite->path(), device.container() / "Library" / "Preferences" / (group + ".sqlite"));

  auto named = UserDefaults::open("tools");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->path().filename(), "tools.sqlite");
  EXPECT_EQ(named->path().parent_path(), *platform::FileManager::preferencesDirectory());

  // A program without access to the group cannot open its suite; typed keys then fall back to
  // the program's own standard defaults.
  platform::Bundle bare = quillory::widgetExtensionBundle();
  bare.applicationGroups.clear();
  platform::Bundle::setMain(bare);
  EXPECT_EQ(UserDefaults::open(group), nullptr);
  auto fallback = platform::Defaults::suiteOrStandard(group);
  ASSERT_TRUE(fallback);
  // suiteOrStandard returns the very same standard object, whose file is named after the bundle
  // identifier.
  EXPECT_EQ(fallback, UserDefaults::standard());
  EXPECT_EQ(fallback->path().filename(), bare.bundleIdentifier + ".sqlite");
}

TEST(DefaultsKey, ReadsStoredValueOfItsTypeElseTheDefault) {
  TempDevice device;
  auto suite = UserDefaults::openFile(device.root() / "keys.sqlite");
  // Each Key registers its default in the given suite on construction, as the boolForKey check
  // below shows.
  platform::Defaults::Key<bool> flag("flag", true, suite);
  platform::Defaults::Key<std::string> text("text", "none", suite);
  platform::Defaults::Key<std::int64_t> count("count", 3, suite);

  EXPECT_TRUE(flag.value());
  EXPECT_EQ(text.value(), "none");
  EXPECT_EQ(count.value(), 3);
  EXPECT_TRUE(suite->boolForKey("flag"));  // the default is registered in the suite

  flag.set(false);
  text.set("chosen");
  // A stored double 7.0 still reads back as the int64 7.
  suite->set("count", 7.0);
  EXPECT_FALSE(flag.value());
  EXPECT_EQ(suite->stringForKey("text"), "chosen");
  EXPECT_EQ(count.value(), 7);

  // An integer under a string key is not of the Key's type, so text answers its default. flag
  // reads true after "maybe" and again after reset removes the stored value.
  suite->set("text", std::int64_t{5});  // not a text: the default answers
  suite->set("flag", "maybe");
  EXPECT_EQ(text.value(), "none");
  EXPECT_TRUE(flag.value());
  flag.reset();
  EXPECT_TRUE(flag.value());
}

TEST(UserDefaults, BrokenSuiteFileIsLeftAsItIsAndNamed) {
  TempDevice device;
  const std::string group = platform::appGroupIdentifier();
  const auto file = device.container() / "Library" / "Preferences" / (group + ".sqlite");
  // The file holds JSON text, not a database, so opening must fail.
  const std::string text = "{\"useWhiteBackgroundForTintedWidgets\": true,}\n";
  quillory::testing::writeFile(file, text);
  ::testing::internal::CaptureStderr();
  // Opening twice must give exactly one warning line and leave the file's bytes unchanged.
  EXPECT_EQ(UserDefaults::open(group), nullptr);
  EXPECT_EQ(UserDefaults::open(group), nullptr);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(quillory::testing::readFile(file), text);
  EXPECT_EQ(said, std::string(program_invocation_short_name) + ": warning: " + file.string() +
                      ": cannot open the settings suite (file is not a database); its settings "
                      "are not used\n");
}
