// The settings shared with the containing app through the app group's user-defaults suite.
//
//   key                                   type    default
//   "overrideContrastingTextColor"        flag    false   card text always white
//   "intentSelectedCard"                  text    ""      the card chosen by "view selected card"
//   "useSymbolForLockscreenWidget"        flag    false
//   "alwaysAddSpacingOnSmallWidgets"      flag    false
//   "useWhiteBackgroundForTintedWidgets"  flag    false
//
// Each key opens its own suite object: the suite named by the app-group identifier, or the
// program's standard defaults when that suite cannot be opened (then the containing app's values
// are not seen and written values do not reach it). Making a key registers its default in that
// suite. Values are the suite's plain flag and text entries under the key's name.
//
// `shared()` is the process-wide set, made once on first use. It belongs to the main actor: code
// running elsewhere moves to the main actor to obtain a key. A key, once obtained, may be read and
// written from any thread.
#pragma once

#include <string>

#include "platform/foundation/Defaults.h"

namespace quillory {

struct SettingsKeys {
  // Keys over the current device's suites.
  SettingsKeys();

  platform::Defaults::Key<bool> overrideContrastingTextColor;
  platform::Defaults::Key<std::string> intentSelectedCard;
  platform::Defaults::Key<bool> useSymbolForLockscreenWidget;
  platform::Defaults::Key<bool> alwaysAddSpacingOnSmallWidgets;
  platform::Defaults::Key<bool> useWhiteBackgroundForTintedWidgets;

  [[nodiscard]] static const SettingsKeys& shared();
};

}  // namespace quillory
