#include "platform/foundation/Bundle.h"

#include <boost/json/array.hpp>
#include <mutex>

#include "platform/foundation/Device.h"

#ifndef QUILLORY_VERSION
#define QUILLORY_VERSION "1.0"
#endif
#ifndef QUILLORY_BUILD
#define QUILLORY_BUILD "1"
#endif

namespace platform {
namespace {

std::mutex mainMutex;
std::optional<Bundle> mainBundle;  // Guarded by mainMutex.

Bundle makeBundle(std::string identifier, const char* extensionPoint) {
  Bundle bundle;
  bundle.bundleIdentifier = std::move(identifier);
  bundle.infoDictionary["CFBundleIdentifier"] = bundle.bundleIdentifier;
  bundle.infoDictionary["CFBundleShortVersionString"] = QUILLORY_VERSION;
  bundle.infoDictionary["CFBundleVersion"] = QUILLORY_BUILD;
  if (extensionPoint != nullptr) {
    boost::json::object extension;
    extension["NSExtensionPointIdentifier"] = extensionPoint;
    bundle.infoDictionary["NSExtension"] = std::move(extension);
  }
  return bundle;
}

}  // namespace

std::optional<std::filesystem::path> Bundle::appStoreReceiptURL() const {
  if (bundleIdentifier.empty()) return std::nullopt;
  const bool testDistribution = [] {
    auto value = deviceSetting("testDistribution");
    return value && (*value == "true" || *value == "1");
  }();
  return programDataRoot(bundleIdentifier) / "StoreKit" /
         (testDistribution ? "sandboxReceipt" : "receipt");
}

const boost::json::value* Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  return infoDictionary.if_contains(key);
}

bool Bundle::runsOnWatch() const {
  const boost::json::value* families = objectForInfoDictionaryKey("UIDeviceFamily");
  if (families == nullptr || !families->is_array()) return false;
  for (const auto& family : families->get_array()) {
    if (family.is_int64() && family.get_int64() == kWatchDeviceFamily) return true;
  }
  return false;
}

Bundle Bundle::main() {
  std::lock_guard lock(mainMutex);
  if (mainBundle) return *mainBundle;
  Bundle unknown;
  unknown.bundleIdentifier = "app.quillory.unknown";
  return unknown;
}

void Bundle::setMain(Bundle bundle) {
  std::lock_guard lock(mainMutex);
  mainBundle = std::move(bundle);
}

Bundle Bundle::containingApp() {
  Bundle bundle = makeBundle(containingAppBundleIdentifier(), nullptr);
  bundle.applicationGroups.push_back(appGroupIdentifier());
  return bundle;
}

Bundle Bundle::widgetExtension() {
  Bundle bundle = makeBundle(containingAppBundleIdentifier() + ".QuilloryWidgetExtension",
                             "com.apple.widgetkit-extension");
  bundle.applicationGroups.push_back(appGroupIdentifier());
  return bundle;
}

Bundle Bundle::watchWidgetExtension() {
  // The watch has no app-group container shared with the phone's programs.
  Bundle bundle =
      makeBundle(containingAppBundleIdentifier() + ".watchkitapp.QuilloryWidgetWatchExtension",
                 "com.apple.widgetkit-extension");
  bundle.infoDictionary["UIDeviceFamily"] = boost::json::array{kWatchDeviceFamily};
  return bundle;
}

Bundle Bundle::backgroundAssetsExtension() {
  Bundle bundle = makeBundle(containingAppBundleIdentifier() + ".QuilloryBackgroundAssets",
                             "com.apple.background-asset-downloader-extension");
  bundle.applicationGroups.push_back(appGroupIdentifier());
  return bundle;
}

}  // namespace platform
