/*
 * Checks how the widget's settings keys resolve their defaults suite. On a fresh device every key
 * reads its default. When the bundle has an app group, the extension and a separate containing-app
 * process read and write the same suite. When the group is removed, the keys fall back to the
 * program's standard defaults. `containingAppWrites` plays the containing app: it forks, switches
 * the child's main bundle, writes one key to the group suite, and reports the write's result as
 * the child's exit code.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Globals/ProgramBundles.h"
#include "QuilloryWidgetExtension/SettingsKeys.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "tests/support/TempDevice.h"

using quillory::SettingsKeys;
using quillory::testing::TempDevice;

namespace {

// The containing app, in a process of its own, writes into the app group's suite.
int containingAppWrites(const std::string& key, platform::UserDefaults::Value value) {
  // The bundle switch and the write happen only in the child, so the test process keeps the
  // extension as its main bundle.
  const pid_t pid = ::fork();
  if (pid == 0) {
    platform::Bundle::setMain(quillory::containingAppBundle());
    auto suite = platform::UserDefaults::open(platform::appGroupIdentifier());
    ::_exit(suite && suite->set(key, std::move(value)) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The child exits with 0 if the suite opened and the write succeeded, and 1 otherwise; -1 means
  // it did not exit normally, for example on a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SettingsKeys, FreshInstallationReadsDefaults) {
  TempDevice device(quillory::widgetExtensionBundle());
  const SettingsKeys keys;
  EXPECT_FALSE(keys.overrideContrastingTextColor.value());
  EXPECT_FALSE(keys.useSymbolForLockscreenWidget.value());
  EXPECT_FALSE(keys.alwaysAddSpacingOnSmallWidgets.value());
  EXPECT_FALSE(keys.useWhiteBackgroundForTintedWidgets.value());
  EXPECT_EQ(keys.intentSelectedCard.value(), "");
  // The key names are the strings the containing app writes under, so a renamed key would stop
  // sharing values.
  EXPECT_EQ(keys.overrideContrastingTextColor.name(), "overrideContrastingTextColor");
  EXPECT_EQ(keys.intentSelectedCard.name(), "intentSelectedCard");
  EXPECT_EQ(keys.useSymbolForLockscreenWidget.name(), "useSymbolForLockscreenWidget");
  EXPECT_EQ(keys.alwaysAddSpacingOnSmallWidgets.name(), "alwaysAddSpacingOnSmallWidgets");
  EXPECT_EQ(keys.useWhiteBackgroundForTintedWidgets.name(), "useWhiteBackgroundForTintedWidgets");
}

TEST(SettingsKeys, ShareTheAppGroupSuiteWithTheContainingApp) {
  TempDevice device(quillory::widgetExtensionBundle());
  const SettingsKeys keys;
  // The values are written by another process, so reading them back here shows both programs
  // resolve to the same group suite.
  ASSERT_EQ(containingAppWrites("useWhiteBackgroundForTintedWidgets", true), 0);
  ASSERT_EQ(containingAppWrites("overrideContrastingTextColor", true), 0);
  EXPECT_TRUE(keys.useWhiteBackgroundForTintedWidgets.value());
  EXPECT_TRUE(keys.overrideContrastingTextColor.value());

  // The other direction: a value set through the key is visible when the group suite is opened
  // directly.
  ASSERT_TRUE(keys.intentSelectedCard.set("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
  auto appSide = platform::UserDefaults::open(platform::appGroupIdentifier());
  EXPECT_EQ(appSide->stringForKey("intentSelectedCard"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

TEST(SettingsKeys, WithoutTheGroupLiveInTheProgramsOwnDefaults) {
  platform::Bundle isolated = quillory::widgetExtensionBundle();
  isolated.applicationGroups.clear();
  TempDevice device(isolated);
  const SettingsKeys keys;
  ASSERT_EQ(containingAppWrites("overrideContrastingTextColor", true), 0);
  // The containing app's write went to the group suite, which these keys no longer read, so the
  // default stays.
  EXPECT_FALSE(keys.overrideContrastingTextColor.value());
  EXPECT_EQ(keys.overrideContrastingTextColor.suite()->path(),
            platform::UserDefaults::standard()->path());

  ASSERT_TRUE(keys.intentSelectedCard.set("card"));
  // The main bundle switches only after the extension-side write, so the group suite is opened as
  // the containing app would open it and must lack the key.
  platform::Bundle::setMain(quillory::containingAppBundle());
  EXPECT_EQ(platform::UserDefaults::open(platform::appGroupIdentifier())
                ->stringForKey("intentSelectedCard"),
            std::nullopt);
}
