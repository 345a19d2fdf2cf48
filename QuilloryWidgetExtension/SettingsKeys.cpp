/*
 * Builds the process-wide set of shared settings keys: each member gets its name, its default and
 * a suite object from sharedSuite(), and shared() hands out one instance made on first use.
 */
#include "QuilloryWidgetExtension/SettingsKeys.h"

#include "platform/foundation/Device.h"

namespace quillory {
namespace {

// Called afresh for each member in the constructor's initializer list, so the five keys hold
// separate suite objects over the same suite name.
std::shared_ptr<platform::UserDefaults> sharedSuite() {
  return platform::Defaults::suiteOrStandard(platform::appGroupIdentifier());
}

}  // namespace

SettingsKeys::SettingsKeys()
    : overrideContrastingTextColor("overrideContrastingTextColor", false, sharedSuite()),
      intentSelectedCard("intentSelectedCard", std::string(), sharedSuite()),
      useSymbolForLockscreenWidget("useSymbolForLockscreenWidget", false, sharedSuite()),
      alwaysAddSpacingOnSmallWidgets("alwaysAddSpacingOnSmallWidgets", false, sharedSuite()),
      useWhiteBackgroundForTintedWidgets("useWhiteBackgroundForTintedWidgets", false,
                                         sharedSuite()) {}

const SettingsKeys& SettingsKeys::shared() {
  // A function-local static, so the language makes it exactly once, on the first call, even if two
  // threads call at the same time.
  static const SettingsKeys keys;
  return keys;
}

}  // namespace quillory
