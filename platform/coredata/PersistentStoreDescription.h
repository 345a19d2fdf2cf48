// How a container loads one store: its file, its type and options, and the cloud mirroring options.
//
// Store files live at `url`; a URL below "/dev/null" names a store kept in memory for the life
// of its coordinator (nothing is written). Descriptions are values: copying one copies its options.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace platform {

// Option keys.
inline constexpr const char* NSPersistentHistoryTrackingKey = "NSPersistentHistoryTrackingKey";
inline constexpr const char* NSPersistentStoreRemoteChangeNotificationPostOptionKey =
    "NSPersistentStoreRemoteChangeNotificationOptionKey";
inline constexpr const char* NSReadOnlyPersistentStoreOption = "NSReadOnlyPersistentStoreOption";

enum class CloudKitDatabaseScope { publicScope = 1, privateScope = 2, sharedScope = 3 };

// The text form of a scope, as descriptions print it: "public", "private", "shared".
[[nodiscard]] std::string describe(CloudKitDatabaseScope scope);

struct PersistentCloudKitContainerOptions {
  std::string containerIdentifier;
  CloudKitDatabaseScope databaseScope = CloudKitDatabaseScope::privateScope;
};

struct PersistentStoreDescription {
  std::optional<std::filesystem::path> url;
  std::string type = "SQLite";
  std::string configuration;
  std::map<std::string, bool> options;
  // Set: the store is mirrored to the cloud account, a folder shared by the account's devices
  // (CloudMirror.h).
  std::optional<PersistentCloudKitContainerOptions> cloudKitContainerOptions;

  PersistentStoreDescription() = default;
  explicit PersistentStoreDescription(std::filesystem::path storeURL) : url(std::move(storeURL)) {}

  void setOption(const std::string& key, bool value) { options[key] = value; }
  [[nodiscard]] bool option(const std::string& key) const {
    auto it = options.find(key);
    return it != options.end() && it->second;
  }
  // True for a URL below "/dev/null".
  [[nodiscard]] bool isInMemory() const;
};

}  // namespace platform
