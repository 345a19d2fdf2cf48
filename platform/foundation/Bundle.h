// The main bundle of the running program: its identifier, information dictionary, declared app
// groups and store receipt.
//
// Every executable makes its own bundle and installs it once at start (`Bundle::setMain`) before
// anything asks for it; the platform layer knows no program of its own. A program that never does
// gets an empty bundle ("app.quillory.unknown", no information keys, no app groups). Tests install
// whatever bundle a case needs. Thread-safe.
#pragma once

#include <boost/json/object.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct Bundle {
  std::string bundleIdentifier;
  boost::json::object infoDictionary;          // "CFBundleShortVersionString", "NSExtension", ...
  std::vector<std::string> applicationGroups;  // app groups the program's entitlements name

  // The receipt of a store or test-distribution installation. Its last path component is
  // "sandboxReceipt" for a test-distribution build (device setting `testDistribution`), else
  // "receipt". Absent for a bundle without an identifier.
  [[nodiscard]] std::optional<std::filesystem::path> appStoreReceiptURL() const;

  // A value of the information dictionary, or nullptr.
  [[nodiscard]] const boost::json::value* objectForInfoDictionaryKey(std::string_view key) const;

  [[nodiscard]] static Bundle main();
  static void setMain(Bundle bundle);

  // Whether the information key "UIDeviceFamily" names the watch (a list holding 4); programs
  // without the key run on a phone.
  [[nodiscard]] bool runsOnWatch() const;
};

inline constexpr int kWatchDeviceFamily = 4;

// The version text ("1.0") and build number ("1") this build was made with, for the information
// dictionaries of the programs' bundles.
[[nodiscard]] std::string buildVersion();
[[nodiscard]] std::string buildNumber();

}  // namespace platform
