// The process loop that every extension program runs, whatever its extension point.
//
// `runExtensionMain` installs the program's bundle, sends console log lines to the standard error
// stream (standard output is the protocol channel), starts the concurrency runtime, makes the
// request handler (so the program's main type is created inside the running process, as the
// system does) and answers request lines from standard input, one line each, until the input
// ends or the host goes away. It returns the exit status.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Bundle.h"

namespace platform {

// One request line in, one answer line (without line feed) out; never throws.
using RequestLineHandler = std::function<std::string(std::string_view line)>;

int runExtensionMain(Bundle programBundle, const std::function<RequestLineHandler()>& makeHandler);

// The extension program's own command line: "--help" prints `description` and the usage,
// "--verbose" lets console log lines reach standard error (the log files get them either way;
// the host passes it on from its own --verbose). Returns the exit status when the program should
// end now: 0 after --help, 2 for any other word, named on standard error.
[[nodiscard]] std::optional<int> handleExtensionArguments(int argc, const char* const* argv,
                                                          std::string_view description);

// A request an extension cannot serve; `answerRequest` turns it into an error answer.
struct HostRequestError {
  std::string code;
  std::string message;
};

// The answer envelope every extension point speaks: `serve` gives the "result" of one request
// object, or throws HostRequestError for an error answer; any other failure is an internal error.
// The request's "id" is echoed. Never throws.
[[nodiscard]] boost::json::object answerRequest(
    const boost::json::value& request,
    const std::function<boost::json::value(const boost::json::object&)>& serve);

// Parses one request line and answers it with `handle`; a line that is not JSON gets a
// malformed-request answer. The answer is serialized, without line feed.
[[nodiscard]] std::string answerRequestLine(
    std::string_view line,
    const std::function<boost::json::object(const boost::json::value&)>& handle);

}  // namespace platform
