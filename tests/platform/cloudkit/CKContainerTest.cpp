/*
 * Checks the container's account status against the device settings that TempDevice supplies. Each
 * query reads the current account setting anew. Writing through setDeviceSetting posts the
 * account-changed notification on the default center only when the account key changes.
 * isValidAccountSetting decides which setting texts are accepted.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/cloudkit/CKContainer.h"
#include "platform/concurrency/AsyncStream.h"
#include "platform/concurrency/MainActor.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/TempDevice.h"

namespace platform {
namespace {

using quillory::testing::TempDevice;

// The query's answer, in a form the main actor's driver can hand back.
awaitable<std::optional<Result<CKAccountStatus>>> queryDefaultContainer() {
  co_return co_await CKContainer::defaultContainer().accountStatus();
}

Result<CKAccountStatus> accountStatusNow() {
  return *MainActor::runUntilComplete(queryDefaultContainer());
}

TEST(CKContainer, AccountStatusFollowsTheDeviceSettingOnEveryQuery) {
  struct Case {
    const char* settings;
    std::optional<int> status;  // raw value; nullopt: the query fails with `error`
    const char* error;
  };
  // With no setting the status is available. A number passes through as the raw value, an "error:
  // " prefix fails with the rest as description, an unknown name fails, and a delay still gives
  // the answer.
  const Case cases[] = {
      {"{}", 1, ""},
      {R"({"iCloudAccount": "available"})", 1, ""},
      {R"({"iCloudAccount": "noAccount"})", 3, ""},
      {R"({"iCloudAccount": "restricted"})", 2, ""},
      {R"({"iCloudAccount": "temporarilyUnavailable"})", 4, ""},
      {R"({"iCloudAccount": "couldNotDetermine"})", 0, ""},
      {R"({"iCloudAccount": "7"})", 7, ""},
      {R"({"iCloudAccount": "error: The network is down"})", std::nullopt, "The network is down"},
      {R"({"iCloudAccount": "noAcount"})", std::nullopt,
       "Unknown iCloud account setting \"noAcount\""},
      {R"({"iCloudAccount": "noAccount", "iCloudAccountDelay": "0.01"})", 3, ""},
  };
  TempDevice device;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    // Settings are rewritten before each query, so every query sees its own case's value.
    device.writeSettings(c.settings);
    const auto result = accountStatusNow();
    if (c.status) {
      ASSERT_TRUE(result.ok()) << result.error().description;
      EXPECT_EQ(static_cast<int>(*result), *c.status);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().domain, kCKErrorDomain);
      EXPECT_EQ(result.error().localizedDescription(), c.error);
    }
  }
}

TEST(CKContainer, ChangingTheAccountSettingPostsAccountChanged) {
  TempDevice device;
  ASSERT_TRUE(setDeviceSetting("unrelated", "1").ok());
  (void)CKContainer::defaultContainer();
  // Subscribing after the first unrelated write means only later changes can arrive.
  auto changes = NotificationCenter::defaultCenter().notifications(kCKAccountChangedNotification);

  // Another setting changes first: only the account change is announced.
  ASSERT_TRUE(setDeviceSetting("unrelated", "2").ok());
  ASSERT_TRUE(setDeviceSetting(kAccountSetting, "noAccount").ok());
  // The first notification to arrive is the account change; the unrelated write before it posts
  // none.
  auto first = MainActor::runUntilComplete(changes.next());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->name, kCKAccountChangedNotification);
  EXPECT_EQ(first->object, nullptr);
  EXPECT_FALSE(first->userInfo.has_value());
  EXPECT_EQ(deviceSetting("unrelated"), "2");  // the writer keeps the other keys

  // Removing the setting also posts a change, and the status falls back to available.
  ASSERT_TRUE(setDeviceSetting(kAccountSetting, std::nullopt).ok());
  EXPECT_TRUE(MainActor::runUntilComplete(changes.next()).has_value());
  EXPECT_EQ(*accountStatusNow(), CKAccountStatus::available);
}

TEST(CKContainer, SettingValidation) {
  // "error:" with an empty message and plain digits are accepted. Names are matched with letter
  // case, and a fraction or empty text is rejected.
  for (const char* valid : {"available", "noAccount", "error: x", "error:", "12"}) {
    EXPECT_TRUE(isValidAccountSetting(valid)) << valid;
  }
  for (const char* invalid : {"", "Available", "none", "1.5"}) {
    EXPECT_FALSE(isValidAccountSetting(invalid)) << invalid;
  }
}

}  // namespace
}  // namespace platform
