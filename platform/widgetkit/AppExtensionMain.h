// The process loop that every extension program runs, whatever its extension point.
//
// `runExtensionMain` installs the program's bundle, sends console log lines to the standard error
// stream (standard output is the protocol channel), starts the concurrency runtime, makes the
// request handler (so the program's main type is created inside the running process, as the
// system does) and answers request lines from standard input, one line each, until the input
// ends or the host goes away. It returns the exit status.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/foundation/Bundle.h"

namespace platform {

// One request line in, one answer line (without line feed) out; never throws.
using RequestLineHandler = std::function<std::string(std::string_view line)>;

int runExtensionMain(Bundle programBundle, const std::function<RequestLineHandler()>& makeHandler);

}  // namespace platform
