// The platform's description of the device the program runs on: its model and operating system.
//
// Here the model is the machine's hardware name (uname), and the system is named by
// /etc/os-release, or by the kernel when that file says nothing. Thread-safe.
#pragma once

#include <string>

namespace platform {

struct CurrentDevice {
  std::string model;          // "x86_64"; "unknown" when the kernel does not say
  std::string systemName;     // "Debian GNU/Linux"
  std::string systemVersion;  // "12"

  [[nodiscard]] static CurrentDevice current();
};

}  // namespace platform
