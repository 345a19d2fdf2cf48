// The bundles of this system's four programs: the containing app, the widget extension, the watch
// widget extension and the background-assets downloader. Each program's `main` installs its own
// (directly, or through the extension main it hands it to); tests and tools that act as one of the
// programs install the same bundle. Identifiers derive from the device's containing-app identifier
// (platform/foundation/Device.h); the version texts are the build's.
//
// Header-only, so that a program takes its bundle without linking anything beyond the platform
// layer (the downloader and the watch extension link nothing else).
#pragma once

#include <boost/json/array.hpp>
#include <string>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"

namespace quillory {
namespace detail {

inline platform::Bundle programBundle(std::string identifier, const char* extensionPoint) {
  platform::Bundle bundle;
  bundle.bundleIdentifier = std::move(identifier);
  bundle.infoDictionary["CFBundleIdentifier"] = bundle.bundleIdentifier;
  bundle.infoDictionary["CFBundleShortVersionString"] = platform::buildVersion();
  bundle.infoDictionary["CFBundleVersion"] = platform::buildNumber();
  if (extensionPoint != nullptr) {
    boost::json::object extension;
    extension["NSExtensionPointIdentifier"] = extensionPoint;
    bundle.infoDictionary["NSExtension"] = std::move(extension);
  }
  return bundle;
}

}  // namespace detail

// quillory-app
[[nodiscard]] inline platform::Bundle containingAppBundle() {
  platform::Bundle bundle =
      detail::programBundle(platform::containingAppBundleIdentifier(), nullptr);
  bundle.applicationGroups.push_back(platform::appGroupIdentifier());
  return bundle;
}

// QuilloryWidgetExtension
[[nodiscard]] inline platform::Bundle widgetExtensionBundle() {
  platform::Bundle bundle =
      detail::programBundle(platform::containingAppBundleIdentifier() + ".QuilloryWidgetExtension",
                            "com.apple.widgetkit-extension");
  bundle.applicationGroups.push_back(platform::appGroupIdentifier());
  return bundle;
}

// QuilloryWidgetWatchExtension. The watch has no app-group container shared with the phone's
// programs.
[[nodiscard]] inline platform::Bundle watchWidgetExtensionBundle() {
  platform::Bundle bundle = detail::programBundle(
      platform::containingAppBundleIdentifier() + ".watchkitapp.QuilloryWidgetWatchExtension",
      "com.apple.widgetkit-extension");
  bundle.infoDictionary["UIDeviceFamily"] = boost::json::array{platform::kWatchDeviceFamily};
  return bundle;
}

// QuilloryBackgroundAssets
[[nodiscard]] inline platform::Bundle backgroundAssetsExtensionBundle() {
  platform::Bundle bundle =
      detail::programBundle(platform::containingAppBundleIdentifier() + ".QuilloryBackgroundAssets",
                            "com.apple.background-asset-downloader-extension");
  bundle.applicationGroups.push_back(platform::appGroupIdentifier());
  return bundle;
}

}  // namespace quillory
