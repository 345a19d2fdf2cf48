/*
 * Reports the iCloud account status from a device setting and posts an account-changed
 * notification when that setting changes. `accountStatusFromSetting` accepts a known name, a bare
 * integer, or "error:" followed by a message; a missing setting counts as available. The callback
 * `accountStatus` reads the answer at once and delivers it on a serial executor, after a delay
 * when another setting asks for one, and the awaitable overload wraps it. `defaultContainer`
 * starts the process-wide `AccountWatch` for the current device root before returning a container
 * named by a further setting.
 */
#include "platform/cloudkit/CKContainer.h"

#include <boost/asio/async_result.hpp>
#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/concurrency/Timer.h"
#include "platform/concurrency/detail/Resumer.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DeviceSettingsWatcher.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {

namespace {

// The trimmed text after this prefix becomes the Error's description, e.g. "error: offline" gives
// "offline".
constexpr std::string_view kErrorPrefix = "error:";

struct NamedStatus {
  std::string_view name;
  CKAccountStatus status;
};

// One table serves parsing names and `accountSettingName`, so both directions agree.
constexpr NamedStatus kStatuses[] = {
    {"couldNotDetermine", CKAccountStatus::couldNotDetermine},
    {"available", CKAccountStatus::available},
    {"restricted", CKAccountStatus::restricted},
    {"noAccount", CKAccountStatus::noAccount},
    {"temporarilyUnavailable", CKAccountStatus::temporarilyUnavailable},
};

// The whole text must be a decimal int: "7x", "" and "+1" give nullopt; "-1" is accepted.
std::optional<int> parseInteger(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Strips spaces only, not tabs or newlines.
std::string trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// Follows the account setting of one device root and posts the account-changed notification.
class AccountWatch {
 public:
  static AccountWatch& instance() {
    // Never destroyed: the watcher's callbacks may run until the process ends.
    static AccountWatch* watch = new AccountWatch();
    return *watch;
  }

  // Does nothing when this root is already watched; a different root replaces the watcher. `last_`
  // is re-read before the new watcher starts, so its first callback compares against the current
  // setting and does not post for a value already there.
  void ensureWatching(const std::filesystem::path& root) {
    std::lock_guard lock(mutex_);
    if (watcher_ && watcher_->root() == root) return;
    watcher_.reset();
    {
      std::lock_guard lastLock(lastMutex_);
      last_ = deviceSetting(kAccountSetting);
    }
    watcher_ = DeviceSettingsWatcher::start(root, [this] { settingsChanged(); });
  }

 private:
  // Compares raw setting text, absence included, so a change from "available" to " available"
  // still posts although the status is the same.
  void settingsChanged() {
    auto now = deviceSetting(kAccountSetting);
    {
      std::lock_guard lock(lastMutex_);
      if (now == last_) return;
      last_ = std::move(now);
    }
    NotificationCenter::defaultCenter().post(kCKAccountChangedNotification);
  }

  std::mutex mutex_;  // guards watcher_
  std::unique_ptr<DeviceSettingsWatcher> watcher_;
  // Separate from mutex_: replacing the watcher waits for a running settingsChanged.
  std::mutex lastMutex_;
  std::optional<std::string> last_;  // Guarded by lastMutex_.
};

// An absent setting reads as "available".
Result<CKAccountStatus> queryAccountStatus() {
  return accountStatusFromSetting(deviceSetting(kAccountSetting).value_or("available"));
}

// The setting holds seconds. " 2.5 " gives 2.5 s; "0", negatives, NaN or other text give zero;
// values above 3600 are clamped to one hour.
std::chrono::steady_clock::duration queryDelay() {
  const auto text = deviceSetting(kAccountDelaySetting);
  if (!text) return {};
  double seconds = 0;
  const std::string value = trimmed(*text);
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (ec != std::errc() || end != value.data() + value.size() || !(seconds > 0)) return {};
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(std::min(seconds, 3600.0)));
}

}  // namespace

Result<CKAccountStatus> accountStatusFromSetting(std::string_view text) {
  const std::string value = trimmed(text);
  if (std::string_view(value).starts_with(kErrorPrefix)) {
    return Error{kCKErrorDomain, 1, trimmed(std::string_view(value).substr(kErrorPrefix.size()))};
  }
  for (const NamedStatus& named : kStatuses) {
    if (named.name == value) return named.status;
  }
  // Any integer is cast even if no enumerator has it, e.g. "42". Both error results use code 1.
  if (auto raw = parseInteger(value)) return static_cast<CKAccountStatus>(*raw);
  return Error{kCKErrorDomain, 1, "Unknown iCloud account setting \"" + value + "\""};
}

// nullopt for a status not in the table, such as one read from an integer setting.
std::optional<std::string_view> accountSettingName(CKAccountStatus status) {
  for (const NamedStatus& named : kStatuses) {
    if (named.status == status) return named.name;
  }
  return std::nullopt;
}

// True exactly for the texts `accountStatusFromSetting` would not answer with the unknown-setting
// error.
bool isValidAccountSetting(std::string_view text) {
  const std::string value = trimmed(text);
  if (std::string_view(value).starts_with(kErrorPrefix)) return true;
  for (const NamedStatus& named : kStatuses) {
    if (named.name == value) return true;
  }
  return parseInteger(value).has_value();
}

CKContainer CKContainer::defaultContainer() {
  AccountWatch::instance().ensureWatching(deviceRoot());
  // The identifier is empty when the setting is absent.
  return CKContainer(deviceSetting("cloudKitContainerIdentifier").value_or(""));
}

void CKContainer::accountStatus(std::function<void(Result<CKAccountStatus>)> completion) const {
  // The answer is read when the query is made; the delay only holds it back.
  auto answer = std::make_shared<Result<CKAccountStatus>>(queryAccountStatus());
  auto deliver = [answer, completion = std::move(completion)] { completion(*answer); };
  const auto delay = queryDelay();
  if (delay > std::chrono::steady_clock::duration::zero()) {
    // In both branches the completion runs on a serial executor and never inside this call.
    asyncAfter(makeSerialExecutor(), delay, std::move(deliver));
  } else {
    boost::asio::post(makeSerialExecutor(), std::move(deliver));
  }
}

awaitable<Result<CKAccountStatus>> CKContainer::accountStatus() const {
  // A copy, so the coroutine does not depend on `*this` after it suspends.
  CKContainer self = *this;
  // A named initiation: g++ 12 destroys a capturing closure built inside a co_await twice.
  auto start = [self](auto handler) {
    // Shared, so the completion callback can own the handler and resume the coroutine from the
    // executor.
    auto resumer = std::make_shared<detail::Resumer<Result<CKAccountStatus>>>(std::move(handler));
    self.accountStatus([resumer](Result<CKAccountStatus> result) {
      std::move(*resumer).resume(std::move(result));
    });
  };
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                 void(Result<CKAccountStatus>)>(
      std::move(start), boost::asio::use_awaitable);
}

}  // namespace platform
