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
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

namespace platform {

[[nodiscard]] std::filesystem::path deviceRoot();
void setDeviceRoot(const std::filesystem::path& root);

// Device settings: the values left to the installation and the state that plays the device's
// surroundings. Each comes from its environment variable when it has one and it is set, else from
// the key of the same name in `settings.json` of the device root, else from the built-in default.
// Tokens have no default and are never logged or printed. The file holds one JSON object; a value
// is a text, a flag or a number (read as its text).
//
//   key                          environment                       default
//   appGroupIdentifier           QUILLORY_APP_GROUP_IDENTIFIER     group.app.quillory
//   bundleIdentifier             QUILLORY_BUNDLE_IDENTIFIER        app.quillory
//   assetServerURL               QUILLORY_ASSET_SERVER_URL         https://assets.quillory.app/
//   assetServerToken             QUILLORY_ASSET_SERVER_TOKEN       (none)
//   logoServiceURL               QUILLORY_LOGO_SERVICE_URL         https://logos.quillory.app/
//   logoServiceToken             QUILLORY_LOGO_SERVICE_TOKEN       (none)
//   cloudKitContainerIdentifier  QUILLORY_CLOUDKIT_CONTAINER       iCloud.app.quillory
//   shareURL                     (none)                            https://quillory.app/share/
//   testDistribution             QUILLORY_TEST_DISTRIBUTION        false (true, false, 1, 0)
//   unifiedLogLevel              QUILLORY_UNIFIED_LOG_LEVEL        info (debug, default, off)
//   unifiedLogDestination        QUILLORY_UNIFIED_LOG_DESTINATION  (none) journal or file
//
// Settings that play the device's surroundings have no environment override, so that a change
// made by another process always counts. Their defaults are the readers' own:
//
//   key                 values                                     unset            see
//   lockState           unlocked, locked, lockedBeforeFirstUnlock  unlocked         ProtectedData.h
//   networkPath         wifi, wired, cellular, none                the machine's    PathMonitor.h
//   iCloudAccount       status name, raw number, "error: TEXT"     available        CKContainer.h
//   iCloudAccountDelay  seconds, 0 to 3600                         0                CKContainer.h
//   cloudRoot           a folder path                              Cloud (in root)  CloudMirror.h
//
// Without `unifiedLogDestination` the unified log goes to the journal where one runs, else to a
// file (platform/logging/OSLog.h). A missing or empty settings file holds no settings.
//
// The identifiers must be plain names (letters, digits, ".", "-", "_"; they name folders), the
// URLs absolute http or https URLs. The settings file is read anew on every call, so a tool and a
// test see edits at once.
//
// Problems are said once per process on stderr ("PROGRAM: warning: ...") and handed to the log
// installed with `setDeviceSettingsLog`: a settings file that is no JSON object (naming the file
// and the line and column of the fault), a key no program knows, an invalid value of a known
// setting. The readers below then go on with the defaults (the file's other values are not used
// when it cannot be read); `checkedDeviceSetting` and the writer fail instead.
struct DeviceSettingSpec {
  std::string_view key;
  const char* environment;  // nullptr: no override
  const char* fallback;     // nullptr: no default
  // The reason a value is refused ("is not an absolute http or https URL"); nullopt for a valid
  // value.
  std::optional<std::string> (*check)(std::string_view value);
};

// Every setting a program of the device reads, in the order of the table above.
[[nodiscard]] std::span<const DeviceSettingSpec> knownDeviceSettings();

// The setting's value; the default when it is unset, invalid, or the file cannot be read.
[[nodiscard]] std::optional<std::string> deviceSetting(std::string_view key);

// The setting's value (nullopt: unset, no default) for a command that must not go on with a
// default the user did not choose: fails when the settings file cannot be read (naming the file
// and the place) or the value is invalid (naming the setting, and the file or the variable).
[[nodiscard]] Result<std::optional<std::string>> checkedDeviceSetting(std::string_view key);

// Whether `settings.json` of the device root can be read: missing, empty or one JSON object.
// The error names the file and the line and column of the fault.
[[nodiscard]] Status deviceSettingsReadable();

// Stores `key` with a text value in `settings.json` of the device root, or removes it (nullopt),
// keeping every other key. Writers on the device take turns (a lock file beside it) and the file
// is replaced atomically, so readers see the old or the new settings, never a part. Fails, leaving
// the file as it is, when the file cannot be read or is not one JSON object (the error names the
// file and the place), when `value` is invalid for a known setting, or when the file cannot be
// written.
[[nodiscard]] Status setDeviceSetting(std::string_view key, std::optional<std::string> value);

// Where the problems said on stderr also go (the process's log files). Problems found before
// the call are handed over at once, in order; nullptr stops the hand-over.
void setDeviceSettingsLog(void (*log)(const std::string& message));

// Shorthands for the settings every program needs.
[[nodiscard]] std::string appGroupIdentifier();
[[nodiscard]] std::string containingAppBundleIdentifier();

// Folders of one program (by bundle identifier) and of one app group, below the device root.
[[nodiscard]] std::filesystem::path programDataRoot(std::string_view bundleIdentifier);
[[nodiscard]] std::filesystem::path appGroupContainerPath(std::string_view groupIdentifier);

}  // namespace platform
