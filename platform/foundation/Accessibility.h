// The platform's accessibility settings and screen traits, as a program reads them at start.
//
// This device has no accessibility settings and no screen traits: `current()` gives the values of
// a phone with every setting at its default. The enumerations keep the platform's raw values.
#pragma once

#include <string>

namespace platform {

struct AccessibilitySettings {
  bool buttonShapesEnabled = false;
  bool darkerSystemColorsEnabled = false;
  bool reduceMotionEnabled = false;
  bool reduceTransparencyEnabled = false;
  bool shakeToUndoEnabled = false;
  bool speakScreenEnabled = false;
  bool speakSelectionEnabled = false;
  bool voiceOverRunning = false;
  int legibilityWeight = 0;                                               // regular
  std::string preferredContentSizeCategory = "UICTContentSizeCategoryL";  // the default size
  int toolbarItemPresentationSize = 0;                                    // unspecified
  int userInterfaceIdiom = 0;                                             // phone
  int userInterfaceStyle = 1;                                             // light

  [[nodiscard]] static AccessibilitySettings current() { return {}; }
};

}  // namespace platform
