/*
 * Tests how network paths are derived and delivered. The detail functions turn interface states, a
 * device-setting override or sysfs entries into NWPath values and interface types. NWPathMonitor
 * is driven by ManualSource, which counts starts and stops and keeps the delivery callback so a
 * test can push paths by hand; another test uses the default source, which follows the networkPath
 * device setting. Delivered paths are read from the AsyncStream that paths() returns, awaited on
 * the main actor, while the update handler runs on the queue passed to start.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/concurrency/AsyncStream.h"
#include "platform/concurrency/MainActor.h"
#include "platform/foundation/Device.h"
#include "platform/net/PathMonitor.h"
#include "platform/net/detail/SystemPath.h"
#include "tests/support/TempDevice.h"

namespace platform {
namespace {

using detail::InterfaceState;
using quillory::testing::TempDevice;
using quillory::testing::writeFile;
using Type = NWInterfaceType;

// Lists the available interfaces in the order the path keeps them, which the cases use to check
// preference order.
std::vector<std::string> names(const NWPath& path) {
  std::vector<std::string> out;
  for (const auto& interface : path.availableInterfaces) out.push_back(interface.name);
  return out;
}

TEST(SystemPath, InterfacesGiveThePath) {
  // Each state differs from eth0 only where its name says: lo in the second flag and its type,
  // eth1 in the third flag, eth2 in the first.
  const InterfaceState lo{"lo", true, true, true, Type::loopback};
  const InterfaceState eth{"eth0", true, false, true, Type::wiredEthernet};
  const InterfaceState wlan{"wlan0", true, false, true, Type::wifi};
  const InterfaceState wwan{"wwan0", true, false, true, Type::cellular};
  const InterfaceState linkLocalOnly{"eth1", true, false, false, Type::wiredEthernet};
  const InterfaceState down{"eth2", false, false, true, Type::wiredEthernet};
  struct Case {
    const char* name;
    std::vector<InterfaceState> interfaces;
    NWPath::Status status;
    std::vector<std::string> available;
    bool expensive;
  };
  using enum NWPath::Status;
  // Loopback never counts; wired comes before wifi whatever the input order, wifi comes before
  // cellular, and a path is expensive only when cellular is its one available interface. No case
  // is constrained.
  const Case cases[] = {
      {"nothing", {}, unsatisfied, {}, false},
      {"loopback only", {lo}, unsatisfied, {}, false},
      {"no usable address", {lo, linkLocalOnly}, unsatisfied, {}, false},
      {"link down", {down}, unsatisfied, {}, false},
      {"wired", {lo, eth}, satisfied, {"eth0"}, false},
      {"wired preferred to wifi", {wlan, eth}, satisfied, {"eth0", "wlan0"}, false},
      {"cellular only is expensive", {wwan}, satisfied, {"wwan0"}, true},
      {"wifi beside cellular is not", {wwan, wlan}, satisfied, {"wlan0", "wwan0"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NWPath path = detail::pathFromInterfaces(c.interfaces);
    EXPECT_EQ(path.status, c.status);
    EXPECT_EQ(names(path), c.available);
    EXPECT_EQ(path.isExpensive, c.expensive);
    EXPECT_FALSE(path.isConstrained);
  }
}

// Only exact lower-case kinds give a path; "none" gives an unsatisfied path with no interfaces,
// while an empty or differently cased value gives no path at all.
TEST(SystemPath, OverrideSettingMakesUpAPathOfThatKind) {
  const auto wifi = detail::overridePath("wifi");
  ASSERT_TRUE(wifi);
  EXPECT_EQ(wifi->status, NWPath::Status::satisfied);
  EXPECT_TRUE(wifi->usesInterfaceType(Type::wifi));
  EXPECT_TRUE(detail::overridePath("wired")->usesInterfaceType(Type::wiredEthernet));
  const auto cellular = detail::overridePath("cellular");
  EXPECT_TRUE(cellular->usesInterfaceType(Type::cellular));
  EXPECT_TRUE(cellular->isExpensive);
  const auto none = detail::overridePath("none");
  EXPECT_EQ(none->status, NWPath::Status::unsatisfied);
  EXPECT_TRUE(none->availableInterfaces.empty());
  EXPECT_FALSE(detail::overridePath(""));
  EXPECT_FALSE(detail::overridePath("WiFi"));
}

TEST(SystemPath, InterfaceKindFromSysfs) {
  TempDevice device;
  // In this sysfs-like folder, a wireless or phy80211 subfolder makes an interface wifi, wwan0
  // comes out cellular although its type file matches eth0's, and a name with no entry gives
  // other.
  const auto sys = device.root() / "sys-class-net";
  std::filesystem::create_directories(sys / "wlan0" / "wireless");
  std::filesystem::create_directories(sys / "wlp2s0" / "phy80211");
  writeFile(sys / "wlp2s0" / "type", "1\n");
  writeFile(sys / "eth0" / "type", "1\n");
  writeFile(sys / "wwan0" / "type", "1\n");
  writeFile(sys / "lo" / "type", "772\n");
  writeFile(sys / "tun0" / "type", "65534\n");
  struct Case {
    const char* name;
    Type type;
  };
  for (const Case& c :
       {Case{"wlan0", Type::wifi}, Case{"wlp2s0", Type::wifi}, Case{"eth0", Type::wiredEthernet},
        Case{"wwan0", Type::cellular}, Case{"lo", Type::loopback}, Case{"tun0", Type::other},
        Case{"missing", Type::other}}) {
    EXPECT_EQ(detail::interfaceTypeFromSysfs(sys, c.name), c.type) << c.name;
  }
}

// A source the test drives.
class ManualSource final : public PathSource {
 public:
  // Counts the call and keeps the callback, so send can call it directly on the test's thread.
  void start(std::function<void(NWPath)> deliver) override {
    ++starts;
    deliver_ = std::move(deliver);
  }
  void stop() override {
    ++stops;
    deliver_ = nullptr;
  }
  // A path sent before start or after stop is dropped.
  void send(NWPath path) {
    if (deliver_) deliver_(std::move(path));
  }
  int starts = 0;
  int stops = 0;

 private:
  std::function<void(NWPath)> deliver_;
};

NWPath pathOf(NWPath::Status status) {
  NWPath path;
  path.status = status;
  return path;
}

// Wraps next() in a coroutine so runUntilComplete can drive it; nullopt means the sequence has
// ended.
awaitable<std::optional<NWPath>> nextPath(AsyncStream<NWPath>& paths) {
  co_return co_await paths.next();
}

TEST(NWPathMonitor, DeliversOnItsQueueUntilCancelled) {
  auto source = std::make_shared<ManualSource>();
  NWPathMonitor monitor(source);
  const DispatchQueue queue("Test.NetworkMonitor");
  std::vector<std::string> handlerQueues;
  std::atomic<int> handled = 0;
  monitor.setPathUpdateHandler([&](const NWPath&) {
    handlerQueues.push_back(DispatchQueue::currentLabel());
    ++handled;
  });
  // Made before start, this sequence receives every delivered path.
  auto early = monitor.paths();
  monitor.start(queue);
  // A second start on a running monitor must not start the source again.
  monitor.start(queue);
  EXPECT_EQ(source->starts, 1);

  source->send(pathOf(NWPath::Status::satisfied));
  EXPECT_EQ(MainActor::runUntilComplete(nextPath(early))->status, NWPath::Status::satisfied);
  // A sequence made later starts with the current path.
  auto late = monitor.paths();
  EXPECT_EQ(MainActor::runUntilComplete(nextPath(late))->status, NWPath::Status::satisfied);
  source->send(pathOf(NWPath::Status::unsatisfied));
  EXPECT_EQ(MainActor::runUntilComplete(nextPath(early))->status, NWPath::Status::unsatisfied);
  EXPECT_EQ(MainActor::runUntilComplete(nextPath(late))->status, NWPath::Status::unsatisfied);
  EXPECT_EQ(monitor.currentPath().status, NWPath::Status::unsatisfied);
  // An empty sync waits until every handler call queued before it has run, so the count checked
  // below is final.
  queue.sync([] {});
  EXPECT_EQ(handled.load(), 2);
  EXPECT_EQ(handlerQueues,
            (std::vector<std::string>{"Test.NetworkMonitor", "Test.NetworkMonitor"}));

  // Cancel stops the source once and ends every open sequence, so each next() then gives nullopt.
  monitor.cancel();
  EXPECT_EQ(source->stops, 1);
  EXPECT_FALSE(MainActor::runUntilComplete(nextPath(early)).has_value());
  EXPECT_FALSE(MainActor::runUntilComplete(nextPath(late)).has_value());
  monitor.start(queue);  // a cancelled monitor stays cancelled
  EXPECT_EQ(source->starts, 1);
}

// With no source given, the monitor follows the networkPath device setting written through
// setDeviceSetting while it runs.
TEST(NWPathMonitor, DeviceFollowsTheNetworkPathSettingWhileRunning) {
  TempDevice device;
  ASSERT_TRUE(setDeviceSetting("networkPath", "wifi").ok());
  NWPathMonitor monitor;
  auto paths = monitor.paths();
  monitor.start(DispatchQueue("Test.NetworkMonitor"));

  auto path = MainActor::runUntilComplete(nextPath(paths));
  ASSERT_TRUE(path);
  EXPECT_EQ(path->status, NWPath::Status::satisfied);
  EXPECT_TRUE(path->usesInterfaceType(NWInterfaceType::wifi));

  ASSERT_TRUE(setDeviceSetting("networkPath", "none").ok());
  path = MainActor::runUntilComplete(nextPath(paths));
  ASSERT_TRUE(path);
  EXPECT_EQ(path->status, NWPath::Status::unsatisfied);

  // An unrelated edit gives no new path; the next one seen is the cellular one.
  ASSERT_TRUE(setDeviceSetting("unrelated", "1").ok());
  // Only one path is awaited after both edits, so a path caused by the unrelated key would be read
  // here instead of the cellular one.
  ASSERT_TRUE(setDeviceSetting("networkPath", "cellular").ok());
  path = MainActor::runUntilComplete(nextPath(paths));
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->usesInterfaceType(NWInterfaceType::cellular));
  EXPECT_TRUE(path->isExpensive);

  monitor.cancel();
  EXPECT_FALSE(MainActor::runUntilComplete(nextPath(paths)).has_value());
}

}  // namespace
}  // namespace platform
