/*
 * Bundle lookups and the process-wide main bundle. setMain stores a copy under a mutex; main
 * returns a copy of it, or a bundle holding only the identifier "app.quillory.unknown" before any
 * setMain. The receipt path lies under programDataRoot for the identifier, its file name chosen by
 * the testDistribution device setting.
 */
#include "platform/foundation/Bundle.h"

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

}  // namespace

std::optional<std::filesystem::path> Bundle::appStoreReceiptURL() const {
  if (bundleIdentifier.empty()) return std::nullopt;
  // Read again on each call; only "true" or "1" select "sandboxReceipt", so an absent or other
  // value gives "receipt".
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
    // Entries that are not integers, such as the string "4", are skipped.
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

std::string buildVersion() { return QUILLORY_VERSION; }

std::string buildNumber() { return QUILLORY_BUILD; }

}  // namespace platform
