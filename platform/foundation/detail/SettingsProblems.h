// The one voice of the settings stores (the device's settings file and the user-defaults suites)
// for a problem a person must mend: said once per process on stderr ("PROGRAM: warning: TEXT")
// and handed to the process's log (`setDeviceSettingsLog`, Device.h). Thread-safe.
#pragma once

#include <string>

namespace platform::detail {

void reportSettingsProblem(const std::string& message);

}  // namespace platform::detail
