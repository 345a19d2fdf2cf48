/*
 * Checks the named device settings in the given order and fails the command at the first one that
 * cannot be read or holds an invalid value.
 */
#include "platform/foundation/Device.h"
#include "tools/app/Commands.h"

namespace quillory::app {

void requireDeviceSettings(std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    auto value = platform::checkedDeviceSetting(key);
    if (!value.ok()) tools::fail("badSetting", value.error().localizedDescription());
  }
}

}  // namespace quillory::app
