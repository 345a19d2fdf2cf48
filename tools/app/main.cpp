// quillory-app: the containing app's stand-in, one sub-command per library operation.
#include <CLI/CLI.hpp>
#include <boost/json/value.hpp>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "Globals/ProgramBundles.h"
#include "platform/concurrency/ConcurrencyRuntime.h"
#include "platform/crashreporting/CrashReporter.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/ProtectedData.h"
#include "platform/logging/LogBackend.h"
#include "tools/app/Commands.h"

namespace quillory::app {
void printJSON(const boost::json::value& document) {
  std::cout << platform::jsonio::serialize(document) << '\n' << std::flush;
}

}  // namespace quillory::app

int main(int argc, char** argv) {
  CLI::App app("quillory-app: the containing app's stand-in");
  app.require_subcommand(1);
  std::string device;
  if (const char* env = std::getenv("QUILLORY_DEVICE"); env != nullptr) device = env;
  app.add_option("--device", device, "Device root folder (default $QUILLORY_DEVICE)");
  // Runs after parsing and before any sub-command callback.
  app.parse_complete_callback([&device] {
    if (!device.empty()) platform::setDeviceRoot(device);
    platform::Bundle::setMain(quillory::containingAppBundle());
    // The containing app runs the crash and error reporting client; the extensions never do.
    platform::CrashReporter::start();
    // As the phone's application object, tell the process when the device locks or unlocks.
    (void)platform::startProtectedDataNotifications();
  });

  // Standard output carries the JSON documents; the console log destination writes to stderr.
  platform::LogBackend::shared().setConsoleStream(stderr);
  // The runtime's threads (store watchers' callbacks, history, indexing) stop before main returns.
  platform::ConcurrencyRuntime runtime;

  quillory::tools::addCommandGroups(app);

  int status = 0;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    status = app.exit(e);
  }
  platform::LogBackend::shared().flush();
  return status;
}
