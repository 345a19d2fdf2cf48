/*
 * Runs an extension program's request loop and wraps each request in the shared answer envelope.
 * handleExtensionArguments records --verbose in a file-level flag that runExtensionMain reads
 * later, so the arguments must be handled first. runExtensionMain reads standard input line by
 * line and writes each handler's answer as one line. answerRequestLine parses a line, and
 * answerRequest turns the handler's result or exception into an ok or error object that carries
 * the request's id.
 */
#include "platform/widgetkit/AppExtensionMain.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>

#include "platform/concurrency/ConcurrencyRuntime.h"
#include "platform/foundation/JSONCoding.h"
#include "platform/logging/LogBackend.h"
#include "platform/logging/Logger.h"
#include "platform/widgetkit/HostProtocol.h"

namespace platform {
namespace {

// Set only by handleExtensionArguments and read by runExtensionMain to choose whether console log
// lines reach standard error.
bool verboseConsole = false;

}  // namespace

std::optional<int> handleExtensionArguments(int argc, const char* const* argv,
                                            std::string_view description) {
  const std::string program =
      argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "extension";
  // Words are handled in order, so "--help" ends with 0 even if a bad word follows it, while
  // "--bogus --help" ends with 2.
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--verbose") {
      verboseConsole = true;
    } else if (word == "--help" || word == "-h") {
      std::cout << description << "\n"
                << "Usage: " << program << " [--verbose]\n\n"
                << "Answers one JSON request a line on standard input with one JSON answer a line\n"
                << "on standard output, until the input ends. quillory-host starts it.\n\n"
                << "Options:\n"
                << "  -h,--help   Print this help message and exit\n"
                << "  --verbose   Also write the log lines on standard error\n"
                << std::flush;
      return 0;
    } else {
      std::cerr << program << ": \"" << word << "\" is not an option (see " << program << " --help)"
                << std::endl;
      return 2;
    }
  }
  return std::nullopt;
}

int runExtensionMain(Bundle programBundle, const std::function<RequestLineHandler()>& makeHandler) {
  Bundle::setMain(std::move(programBundle));
  // Standard output is the protocol channel; console lines go to standard error, when asked for.
  LogBackend::shared().setConsoleStream(verboseConsole ? stderr : nullptr);
  LoggingSystem::setDefaultHandlerStream(verboseConsole ? stderr : nullptr);
  // A host that closes its end early ends the loop through the failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  ConcurrencyRuntime runtime;
  int status = 0;
  {
    // The block destroys the handler before the log is flushed and while the runtime still exists.
    const RequestLineHandler handle = makeHandler();
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
      const std::string answer = handle(line);
      std::cout << answer << '\n' << std::flush;
      // Because SIGPIPE is ignored, a write to a closed pipe fails and leaves cout in a failed
      // state instead of ending the process.
      if (!std::cout) {
        status = 1;  // the host went away
        break;
      }
    }
  }
  LogBackend::shared().flush();
  return status;
}

boost::json::object answerRequest(
    const boost::json::value& request,
    const std::function<boost::json::value(const boost::json::object&)>& serve) {
  boost::json::object answer;
  // The id is taken before the try so that error answers echo it too; a request that is not an
  // object gets no id. For example, {"id": 7, "op": "x"} answered with an error still carries
  // "id": 7.
  const boost::json::value* id =
      request.is_object() ? request.get_object().if_contains("id") : nullptr;
  try {
    if (!request.is_object()) {
      throw HostRequestError{std::string(hosterror::kMalformedRequest),
                             "a request must be a JSON object"};
    }
    boost::json::value result = serve(request.get_object());
    answer = boost::json::object{{"ok", true}, {"result", std::move(result)}};
  } catch (const HostRequestError& e) {
    answer = errorAnswer(e.code, e.message);
  } catch (const std::exception& e) {
    answer = errorAnswer(hosterror::kInternal, e.what());
  } catch (...) {
    answer = errorAnswer(hosterror::kInternal, "unknown failure");
  }
  if (id != nullptr) answer["id"] = *id;
  return answer;
}

std::string answerRequestLine(
    std::string_view line,
    const std::function<boost::json::object(const boost::json::value&)>& handle) {
  boost::json::value request;
  try {
    request = JSONDecoder{}.parse(line);
  } catch (const DecodingError& e) {
    return serializeJSON(
        errorAnswer(hosterror::kMalformedRequest, "not a JSON request: " + e.debugDescription()));
  }
  return serializeJSON(handle(request));
}

}  // namespace platform
