// How the device's network path is worked out, kept apart from the event plumbing so that each
// rule can be checked on its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/PathMonitor.h"

namespace platform::detail {

// One interface as the kernel lists it.
struct InterfaceState {
  std::string name;
  bool isUp = false;  // administratively up and running
  bool isLoopback = false;
  bool hasUsableAddress = false;  // IPv4, or IPv6 other than link-local
  NWInterfaceType type = NWInterfaceType::other;
};

// The kind of the interface `name` from its folder below `sysClassNet` (/sys/class/net).
[[nodiscard]] NWInterfaceType interfaceTypeFromSysfs(const std::filesystem::path& sysClassNet,
                                                     std::string_view name);

// The path that the listed interfaces give.
[[nodiscard]] NWPath pathFromInterfaces(const std::vector<InterfaceState>& interfaces);

// The made-up path of a `networkPath` setting; nullopt when the text names no override.
[[nodiscard]] std::optional<NWPath> overridePath(std::string_view setting);

// The interfaces of this machine now (getifaddrs), with their kinds from /sys/class/net.
[[nodiscard]] std::vector<InterfaceState> currentInterfaces();

// The device's path now: the `networkPath` override when it names one, else the interfaces'.
[[nodiscard]] NWPath currentDevicePath();

}  // namespace platform::detail
