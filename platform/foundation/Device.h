// The simulated device: one folder that holds all of its state.
//
// Layout below the device root:
//   settings.json                              device settings (below), optional
//   Containers/Shared/AppGroup/<group id>/     app-group containers
//   Containers/Data/<bundle id>/Library/Application Support/
//   Containers/Data/<bundle id>/Library/Preferences/
//   Containers/Data/<bundle id>/Library/Caches/
//   Containers/Data/<bundle id>/tmp/
//
// The root is `$QUILLORY_DEVICE`, else `$XDG_DATA_HOME/quillory/device`, else
// `~/.local/share/quillory/device`. Tools pass `--device DIR` and tests a temporary folder through
// `setDeviceRoot`. All functions are thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

namespace platform {

[[nodiscard]] std::filesystem::path deviceRoot();
void setDeviceRoot(const std::filesystem::path& root);

// Device settings whose values are left to the installation. Each comes from the environment
// variable when set, else from the key of the same name in `settings.json` of the device root,
// else from the built-in default. Tokens have no default and are never logged or printed.
//
//   key                           environment                          default
//   appGroupIdentifier            QUILLORY_APP_GROUP_IDENTIFIER        group.app.quillory
//   bundleIdentifier              QUILLORY_BUNDLE_IDENTIFIER           app.quillory
//   assetServerURL                QUILLORY_ASSET_SERVER_URL            https://assets.quillory.app/
//   assetServerToken              QUILLORY_ASSET_SERVER_TOKEN          (none)
//   logoServiceURL                QUILLORY_LOGO_SERVICE_URL            https://logos.quillory.app/
//   logoServiceToken              QUILLORY_LOGO_SERVICE_TOKEN          (none)
//   cloudKitContainerIdentifier   QUILLORY_CLOUDKIT_CONTAINER          iCloud.app.quillory
//   testDistribution              QUILLORY_TEST_DISTRIBUTION           false ("true"/"1" turn it
//   on) unifiedLogLevel               QUILLORY_UNIFIED_LOG_LEVEL           info (also debug,
//   default, off) unifiedLogDestination         QUILLORY_UNIFIED_LOG_DESTINATION     (none)
//   "journal" or "file"
//
// Without `unifiedLogDestination` the unified log goes to the journal where one runs, else to a
// file (platform/logging/OSLog.h).
//
// The account's cloud folder, `cloudRoot` (platform/coredata/CloudMirror.h), is a setting of the
// device, default "Cloud" in the device root; devices whose settings name one folder are the
// devices of one account.
//
// The settings file is read anew on every call, so a tool and a test see edits at once. Settings
// that play the device's surroundings have no environment override, so that a change made by
// another process always counts: `iCloudAccount` and `iCloudAccountDelay` (CKContainer.h),
// `networkPath` (PathMonitor.h) and `cloudRoot`.
[[nodiscard]] std::optional<std::string> deviceSetting(std::string_view key);

// Stores `key` with a text value in `settings.json` of the device root, or removes it (nullopt),
// keeping every other key. Writers on the device take turns (a lock file beside it) and the file
// is replaced atomically, so readers see the old or the new settings, never a part. A settings file
// that is not a JSON object is replaced. Fails when the file cannot be written.
[[nodiscard]] Status setDeviceSetting(std::string_view key, std::optional<std::string> value);

// Shorthands for the settings every program needs.
[[nodiscard]] std::string appGroupIdentifier();
[[nodiscard]] std::string containingAppBundleIdentifier();

// Folders of one program (by bundle identifier) and of one app group, below the device root.
[[nodiscard]] std::filesystem::path programDataRoot(std::string_view bundleIdentifier);
[[nodiscard]] std::filesystem::path appGroupContainerPath(std::string_view groupIdentifier);

}  // namespace platform
