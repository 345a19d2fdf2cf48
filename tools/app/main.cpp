// quillory-app: the containing app's stand-in, one sub-command per library operation.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Globals/ProgramBundles.h"
#include "platform/concurrency/ConcurrencyRuntime.h"
#include "platform/crashreporting/CrashReporter.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/HeapGrowth.h"
#include "platform/foundation/ProtectedData.h"
#include "platform/logging/LogBackend.h"
#include "platform/logging/Logger.h"
#include "platform/net/URLSessionConfiguration.h"
#include "tools/app/Commands.h"
#include "tools/common/CommandLine.h"
#include "tools/common/NumberOptions.h"

int main(int argc, char** argv) {
  // A command that loads a large catalog touches tens of thousands of heap pages for the first
  // time.
  platform::growHeapInHugePages({.step = std::size_t{64} << 20, .largeBlocksFromHeap = true});
  CLI::App app("quillory-app: the containing app's stand-in");
  quillory::tools::prepareProgram(app);
  app.require_subcommand(1);
  std::string device;
  if (const char* env = std::getenv("QUILLORY_DEVICE"); env != nullptr) device = env;
  app.add_option("--device", device,
                 "Device root folder (default $QUILLORY_DEVICE, else "
                 "$XDG_DATA_HOME/quillory/device, else ~/.local/share/quillory/device)");
  double timeoutSeconds = 0;
  app.add_option("--timeout", timeoutSeconds,
                 "Seconds to wait for a server's next bytes (default 60)")
      ->check(quillory::tools::numberFrom(0.001, 86400));
  bool verbose = false;
  quillory::tools::addVerboseFlag(app, verbose);
  // Console log lines reach standard error only with --verbose; the log files get them anyway.
  platform::LogBackend::shared().setConsoleStream(nullptr);
  platform::LoggingSystem::setDefaultHandlerStream(nullptr);
  // Runs after parsing and before any sub-command callback.
  app.parse_complete_callback([&app, &device, &timeoutSeconds, &verbose] {
    if (verbose) {
      platform::LogBackend::shared().setConsoleStream(stderr);
      platform::LoggingSystem::setDefaultHandlerStream(stderr);
    }
    if (timeoutSeconds > 0) {
      platform::URLSessionConfiguration::setDefaultRequestTimeout(
          std::chrono::milliseconds(static_cast<std::int64_t>(timeoutSeconds * 1000)));
    }
    if (!device.empty()) quillory::tools::useDeviceRoot(device);
    platform::Bundle::setMain(quillory::containingAppBundle());
    // `spotlight` plays the system's search, which reads the index and is no part of the app: it
    // runs without the app's own machinery (and without the lock watch, whose file watch alone
    // costs a short search more than the search itself when the process ends).
    const auto chosen = app.get_subcommands();
    if (!chosen.empty() && chosen.front()->get_name() == "spotlight") return;
    // The containing app runs the crash and error reporting client; the extensions never do.
    platform::CrashReporter::start();
    // As the phone's application object, tell the process when the device locks or unlocks.
    (void)platform::startProtectedDataNotifications();
  });

  // The process's one runtime, which every command uses: its threads (store watchers' callbacks,
  // history, indexing) stop before main returns.
  platform::ConcurrencyRuntime runtime;

  quillory::tools::addCommandGroups(app);

  const int status = quillory::tools::runProgram(app, argc, argv, &quillory::app::printJSON);
  platform::LogBackend::shared().flush();
  return status;
}
