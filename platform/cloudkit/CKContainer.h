// The cloud container of the device's account: its account status and the account-changed
// notification.
//
// The simulated device keeps the account in its settings (Device.h), read anew on every query:
//   iCloudAccount        "available" (the default when unset), "noAccount", "restricted",
//                        "temporarilyUnavailable", "couldNotDetermine", a raw status number, or
//                        "error: TEXT" for a query that fails with the description TEXT
//   iCloudAccountDelay   seconds a query takes before it answers (default 0), to play a slow one
// `quillory-host icloud-account` changes them as the system would.
//
// Account changes: while a process uses the default container, it watches the settings of the
// device and posts `kCKAccountChangedNotification` (no sender, no user info) on the default
// notification centre whenever the `iCloudAccount` setting changes, whichever process changed it.
// The notification is posted on a runtime thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/concurrency/Executor.h"
#include "platform/foundation/Error.h"

namespace platform {

// Raw values as the platform numbers them; other values may occur.
enum class CKAccountStatus : int {
  couldNotDetermine = 0,
  available = 1,
  restricted = 2,
  noAccount = 3,
  temporarilyUnavailable = 4,
};

inline constexpr const char* kCKAccountChangedNotification = "CKAccountChangedNotification";
inline constexpr const char* kCKErrorDomain = "CKErrorDomain";
inline constexpr const char* kAccountSetting = "iCloudAccount";
inline constexpr const char* kAccountDelaySetting = "iCloudAccountDelay";

// The status that an `iCloudAccount` setting text stands for, or the error its query fails with
// ("error: TEXT", and texts that name no status).
[[nodiscard]] Result<CKAccountStatus> accountStatusFromSetting(std::string_view text);

// The setting text of a known status ("available", ...); nullopt for other values.
[[nodiscard]] std::optional<std::string_view> accountSettingName(CKAccountStatus status);

// Whether `text` is a value the `iCloudAccount` setting accepts.
[[nodiscard]] bool isValidAccountSetting(std::string_view text);

class CKContainer {
 public:
  // The container named by the device setting `cloudKitContainerIdentifier`. Makes sure this
  // process follows account changes of the current device root (see the top of this file).
  [[nodiscard]] static CKContainer defaultContainer();

  [[nodiscard]] const std::string& containerIdentifier() const { return identifier_; }

  // Asks for the account status; `completion` runs once, later, on a runtime thread, with the
  // status or the error of the failed query.
  void accountStatus(std::function<void(Result<CKAccountStatus>)> completion) const;

  // The same, awaited; resumes on the caller's executor.
  [[nodiscard]] awaitable<Result<CKAccountStatus>> accountStatus() const;

 private:
  explicit CKContainer(std::string identifier) : identifier_(std::move(identifier)) {}
  std::string identifier_;
};

}  // namespace platform
