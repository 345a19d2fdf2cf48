#include "platform/widgetkit/AppExtensionMain.h"

#include <csignal>
#include <cstdio>
#include <iostream>

#include "platform/concurrency/ConcurrencyRuntime.h"
#include "platform/logging/LogBackend.h"

namespace platform {

int runExtensionMain(Bundle programBundle, const std::function<RequestLineHandler()>& makeHandler) {
  Bundle::setMain(std::move(programBundle));
  LogBackend::shared().setConsoleStream(stderr);
  // A host that closes its end early ends the loop through the failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  ConcurrencyRuntime runtime;
  int status = 0;
  {
    const RequestLineHandler handle = makeHandler();
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
      const std::string answer = handle(line);
      std::cout << answer << '\n' << std::flush;
      if (!std::cout) {
        status = 1;  // the host went away
        break;
      }
    }
  }
  LogBackend::shared().flush();
  return status;
}

}  // namespace platform
