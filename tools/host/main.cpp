// quillory-host: the operating system's stand-in for the widget extensions.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/concurrency/ConcurrencyRuntime.h"
#include "platform/foundation/Device.h"
#include "platform/logging/LogBackend.h"
#include "platform/logging/Logger.h"
#include "platform/widgetkit/HostProtocol.h"
#include "tools/common/CommandLine.h"
#include "tools/common/NumberOptions.h"
#include "tools/host/Commands.h"

namespace quillory::host {
// Returns a single process-wide options object, made on first call; main fills it while parsing,
// and the command callbacks read it afterwards.
GlobalOptions& globalOptions() {
  static GlobalOptions options;
  return options;
}

// Each document is written as one line and flushed at once, so a reader of standard output sees
// every document (such as each line of follow) as soon as it is printed.
void printJSON(const boost::json::value& document) {
  std::cout << platform::serializeJSON(document) << '\n' << std::flush;
}

}  // namespace quillory::host

int main(int argc, char** argv) {
  using namespace quillory::host;
  CLI::App app("quillory-host: the operating system's stand-in for the widget extensions");
  quillory::tools::prepareProgram(app);
  app.require_subcommand(1);
  GlobalOptions& options = globalOptions();
  options.arguments.assign(argv, argv + argc);
  // The copied arguments end with a null entry, in the same shape as argv.
  options.arguments.push_back(nullptr);
  // The environment value is stored before the option is added, so it acts as the default, and a
  // --device on the command line replaces it.
  if (const char* env = std::getenv("QUILLORY_DEVICE"); env != nullptr) options.device = env;
  app.add_option("--device", options.device,
                 "Device root folder (default $QUILLORY_DEVICE, else "
                 "$XDG_DATA_HOME/quillory/device, else ~/.local/share/quillory/device)");
  app.add_flag("--in-process", options.inProcess,
               "Run the extension's dispatcher in this process instead of a child process");
  app.add_option("--extension", options.extension,
                 "Extension program to talk to: widget, watch or a program name")
      ->capture_default_str();
  app.add_option("--os", options.osVersion, "Major system version the host pretends to be")
      ->check(quillory::tools::numberFrom(1, 99));
  app.add_option("--timeout", options.timeoutSeconds, "Seconds to wait for each answer")
      ->check(quillory::tools::numberFrom(0.001, 86400))
      ->capture_default_str();
  quillory::tools::addVerboseFlag(app, options.verbose);
  // Console log lines (in-process) reach standard error only with --verbose; standard output
  // carries the JSON documents.
  platform::LogBackend::shared().setConsoleStream(nullptr);
  platform::LoggingSystem::setDefaultHandlerStream(nullptr);
  // Runs once parsing is complete, when the verbose flag and device are known; the device root is
  // set here from the parsed value.
  app.parse_complete_callback([&options] {
    if (options.verbose) {
      platform::LogBackend::shared().setConsoleStream(stderr);
      platform::LoggingSystem::setDefaultHandlerStream(stderr);
    }
    quillory::tools::useDeviceRoot(options.device);
    // The child process finds the same device through its environment.
    if (!options.device.empty()) ::setenv("QUILLORY_DEVICE", options.device.c_str(), 1);
  });

  // Kept alive until main returns, so it lasts through every command that runProgram runs.
  platform::ConcurrencyRuntime runtime;

  quillory::tools::addCommandGroups(app);

  const int status = quillory::tools::runProgram(app, argc, argv, &printJSON);
  // Flushes the log backend after the command has finished and before the status is returned.
  platform::LogBackend::shared().flush();
  return status;
}
