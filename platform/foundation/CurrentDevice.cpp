/*
 * The device description starts from os-release NAME and VERSION_ID. uname's machine then replaces
 * "unknown", and its sysname and release fill only the fields os-release left empty; if uname
 * fails, the model stays "unknown".
 */
#include "platform/foundation/CurrentDevice.h"

#include <sys/utsname.h>

#include "platform/foundation/OSRelease.h"

namespace platform {

CurrentDevice CurrentDevice::current() {
  CurrentDevice device{"unknown", osReleaseValue("NAME"), osReleaseValue("VERSION_ID")};
  struct utsname system {};
  if (::uname(&system) == 0) {
    device.model = system.machine;
    if (device.systemName.empty()) device.systemName = system.sysname;
    if (device.systemVersion.empty()) device.systemVersion = system.release;
  }
  return device;
}

}  // namespace platform
