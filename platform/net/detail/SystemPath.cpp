/*
 * Works out the device's network path from the kernel's interface list. currentInterfaces merges
 * the getifaddrs entries by name and types each one through sysfs, and pathFromInterfaces filters
 * and ranks them into an NWPath. overridePath instead builds a fixed path with made-up interface
 * names from a setting text; the caller decides which of the two applies.
 */
#include "platform/net/detail/SystemPath.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_arp.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace platform::detail {

namespace {

// IPv6 link-local is fe80::/10: the first byte is 0xfe and the top two bits of the second byte are
// 10.
bool isLinkLocal(const in6_addr& address) {
  return address.s6_addr[0] == 0xfe && (address.s6_addr[1] & 0xc0) == 0x80;
}

int rank(NWInterfaceType type) {
  // The order in which the platform prefers interfaces.
  switch (type) {
    case NWInterfaceType::wiredEthernet:
      return 0;
    case NWInterfaceType::wifi:
      return 1;
    case NWInterfaceType::cellular:
      return 2;
    case NWInterfaceType::other:
      return 3;
    case NWInterfaceType::loopback:
      return 4;
  }
  // Reached only for a value outside the listed enumerators, which is ranked with other.
  return 3;
}

}  // namespace

NWInterfaceType interfaceTypeFromSysfs(const std::filesystem::path& sysClassNet,
                                       std::string_view name) {
  const std::filesystem::path folder = sysClassNet / std::string(name);
  std::error_code ec;
  // Either folder marks a wireless device; the error-code overload of exists gives false on an
  // error, which counts as absent.
  if (std::filesystem::exists(folder / "wireless", ec) ||
      std::filesystem::exists(folder / "phy80211", ec)) {
    return NWInterfaceType::wifi;
  }
  if (name.starts_with("wwan")) return NWInterfaceType::cellular;
  std::ifstream typeFile(folder / "type");
  int linkType = -1;
  // A missing or unreadable type file makes the read fail, and the interface counts as other.
  if (typeFile >> linkType) {
    if (linkType == ARPHRD_LOOPBACK) return NWInterfaceType::loopback;
    if (linkType == ARPHRD_ETHER) return NWInterfaceType::wiredEthernet;
  }
  return NWInterfaceType::other;
}

NWPath pathFromInterfaces(const std::vector<InterfaceState>& interfaces) {
  NWPath path;
  for (const InterfaceState& interface : interfaces) {
    if (interface.isLoopback || interface.type == NWInterfaceType::loopback) continue;
    if (!interface.isUp || !interface.hasUsableAddress) continue;
    path.availableInterfaces.push_back(NWInterface{interface.name, interface.type});
  }
  // The stable sort keeps the input order within one kind, so wlan0, eth0, eth1 come out as eth0,
  // eth1, wlan0.
  std::stable_sort(
      path.availableInterfaces.begin(), path.availableInterfaces.end(),
      [](const NWInterface& a, const NWInterface& b) { return rank(a.type) < rank(b.type); });
  path.status =
      path.availableInterfaces.empty() ? NWPath::Status::unsatisfied : NWPath::Status::satisfied;
  // The path is expensive only when the preferred interface is cellular; a cellular link next to
  // Wi-Fi ranks second and leaves the path cheap.
  path.isExpensive = !path.availableInterfaces.empty() &&
                     path.availableInterfaces.front().type == NWInterfaceType::cellular;
  return path;
}

std::optional<NWPath> overridePath(std::string_view setting) {
  NWPath path;
  path.status = NWPath::Status::satisfied;
  if (setting == "wifi") {
    path.availableInterfaces = {{"en0", NWInterfaceType::wifi}};
  } else if (setting == "wired") {
    path.availableInterfaces = {{"en1", NWInterfaceType::wiredEthernet}};
  } else if (setting == "cellular") {
    path.availableInterfaces = {{"pdp_ip0", NWInterfaceType::cellular}};
    path.isExpensive = true;
  } else if (setting == "none") {
    // No interfaces are listed, so the path is unsatisfied and not expensive.
    path.status = NWPath::Status::unsatisfied;
  } else {
    // Any other text names no override, and currentDevicePath then falls back to the real
    // interfaces.
    return std::nullopt;
  }
  return path;
}

std::vector<InterfaceState> currentInterfaces() {
  std::map<std::string, InterfaceState> byName;
  ifaddrs* list = nullptr;
  // On failure no interfaces are listed, which pathFromInterfaces turns into an unsatisfied path.
  if (::getifaddrs(&list) != 0) return {};
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr) continue;
    // getifaddrs gives one entry per address, so one interface appears several times; the map
    // merges them, and an entry without an address still records the flags.
    InterfaceState& state = byName[entry->ifa_name];
    state.name = entry->ifa_name;
    state.isUp = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
    state.isLoopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    if (entry->ifa_addr == nullptr) continue;
    if (entry->ifa_addr->sa_family == AF_INET) {
      // Any IPv4 address counts as usable, IPv6 only when not link-local, so an interface with
      // only an fe80:: address stays unusable.
      state.hasUsableAddress = true;
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      if (!isLinkLocal(address->sin6_addr)) state.hasUsableAddress = true;
    }
  }
  ::freeifaddrs(list);
  std::vector<InterfaceState> interfaces;
  // Map iteration yields the interfaces sorted by name, which sets the order pathFromInterfaces
  // keeps within each rank.
  for (auto& [name, state] : byName) {
    state.type = state.isLoopback ? NWInterfaceType::loopback
                                  : interfaceTypeFromSysfs("/sys/class/net", name);
    interfaces.push_back(std::move(state));
  }
  return interfaces;
}

}  // namespace platform::detail
