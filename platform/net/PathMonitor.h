// The network path monitor: whether the device can reach a network now, over which kinds of
// interface, and every change of that.
//
//   NWPathMonitor monitor;                                    // the device's own path
//   monitor.setPathUpdateHandler([](const NWPath& path) { ... });
//   monitor.start(DispatchQueue("Example.NetworkMonitor"));   // the handler runs on that queue
//   ...
//   monitor.cancel();
//
// or, as an asynchronous sequence (include "platform/concurrency/AsyncStream.h"):
//
//   auto paths = monitor.paths();
//   monitor.start(queue);
//   while (auto path = co_await paths.next()) ...
//
// On Linux the device's path comes from the kernel's link and address events (rtnetlink); an
// interface counts when it is up, is not the loopback interface, and holds an address other than
// an IPv6 link-local one; the path is satisfied when at least one interface counts. Wi-Fi is told
// by /sys/class/net/IF/wireless (or phy80211), cellular by a "wwan" name, wired Ethernet by the
// link type. A path over cellular only is expensive; no path is constrained.
//
// A person or a test plays a network change through the device setting `networkPath` (Device.h):
// "wifi", "wired", "cellular" or "none" replace the device's own path with a made-up one of that
// kind, any other value (or none) gives the device's own path back. A running monitor follows
// edits of the setting at once.
//
// Delivery: the first path after `start`, then one path after every change (an identical path is
// not repeated), on the start queue, in order. `cancel` ends the monitoring for good: no handler
// call starts after it returns and every sequence ends; a monitor cannot be started twice.
// Members may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/concurrency/DispatchQueue.h"

namespace platform {

template <class T>
class AsyncStream;

enum class NWInterfaceType { other, wifi, cellular, wiredEthernet, loopback };

struct NWInterface {
  std::string name;
  NWInterfaceType type = NWInterfaceType::other;
  friend bool operator==(const NWInterface&, const NWInterface&) = default;
};

struct NWPath {
  enum class Status { satisfied, unsatisfied, requiresConnection };

  Status status = Status::unsatisfied;
  std::vector<NWInterface> availableInterfaces;  // in the order of preference
  bool isExpensive = false;
  bool isConstrained = false;

  [[nodiscard]] bool usesInterfaceType(NWInterfaceType type) const;
  friend bool operator==(const NWPath&, const NWPath&) = default;
};

[[nodiscard]] const char* describe(NWPath::Status status);
[[nodiscard]] const char* describe(NWInterfaceType type);

// Where a monitor's paths come from: the device (`makeSystemPathSource`) or, in a test, a source
// the test drives.
class PathSource {
 public:
  virtual ~PathSource() = default;
  // Starts reporting: `deliver` gets the current path soon and then every changed path, from any
  // thread, one call at a time. Called at most once.
  virtual void start(std::function<void(NWPath)> deliver) = 0;
  // Stops reporting; once it returns, `deliver` is not running and is never called again.
  virtual void stop() = 0;
};

// The device's path as described at the top of this file.
[[nodiscard]] std::shared_ptr<PathSource> makeSystemPathSource();

class NWPathMonitor {
 public:
  // Follows every interface of the device.
  NWPathMonitor();
  explicit NWPathMonitor(std::shared_ptr<PathSource> source);
  // Cancels.
  ~NWPathMonitor();
  NWPathMonitor(const NWPathMonitor&) = delete;
  NWPathMonitor& operator=(const NWPathMonitor&) = delete;

  // Set before `start`; called on the start queue with every delivered path.
  void setPathUpdateHandler(std::function<void(const NWPath&)> handler);

  // Begins monitoring, delivering on `queue`. A second start, or a start after cancel, does
  // nothing.
  void start(DispatchQueue queue);

  // Ends monitoring for good; see the top of this file.
  void cancel();

  // The last delivered path; unsatisfied before the first one.
  [[nodiscard]] NWPath currentPath() const;

  // The delivered paths as a sequence for one consumer: the current path first when one was
  // already delivered, then every later one; the sequence ends when the monitor is cancelled.
  [[nodiscard]] AsyncStream<NWPath> paths();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform
