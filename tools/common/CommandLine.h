// The command line every program shares: how it parses, how a command fails and what the exit
// status says.
//
//   0  the command did what it says
//   1  the command failed: its JSON result (or {"error": {"code", "message"}}) on standard output,
//      with the error inside, and one line on standard error saying what failed
//   2  a usage error (unknown command or option, bad or missing value): nothing on standard
//      output, one line on standard error naming the offending word
//
// Global options (--device, --timeout, ...) are accepted before or after the command, and every
// command answers --help.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace quillory::tools {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A command that did not do what it says. `result`, when there is one, is the command's own JSON
// result, already holding the error; otherwise {"error": {"code", "message"}} is printed.
class CommandFailure : public std::exception {
 public:
  CommandFailure(std::string code, std::string message,
                 std::optional<boost::json::value> result = std::nullopt)
      : code(std::move(code)), message(std::move(message)), result(std::move(result)) {}
  [[nodiscard]] const char* what() const noexcept override { return message.c_str(); }

  std::string code;
  std::string message;
  std::optional<boost::json::value> result;
};

// Ends the command as failed with {"error": {"code", "message"}}.
[[noreturn]] void fail(std::string code, std::string message);
// Ends the command as failed with its own `result`; "error" is set to {"code", "message"} unless
// the result reports its error there already.
[[noreturn]] void fail(boost::json::object result, std::string code, std::string message);

// A value the command itself finds wrong after parsing (exit status 2).
class UsageError : public std::exception {
 public:
  explicit UsageError(std::string message) : message(std::move(message)) {}
  [[nodiscard]] const char* what() const noexcept override { return message.c_str(); }
  std::string message;
};
[[noreturn]] void usageError(std::string message);

// Sets `app` up before its options and commands are added: unknown words of a command fall through
// to the program's global options, so those may stand before or after the command.
void prepareProgram(CLI::App& app);

// Adds --verbose to `app`: console log lines reach standard error only with it (the log files get
// them either way).
void addVerboseFlag(CLI::App& app, bool& verbose);

// Parses the command line, runs the chosen command and turns every outcome into the exit status
// above. `print` writes a JSON document (and a line feed) on standard output.
[[nodiscard]] int runProgram(CLI::App& app, int argc, char** argv,
                             const std::function<void(const boost::json::value&)>& print);

// Makes `given` (--device; empty: $QUILLORY_DEVICE or the default) the device root. A root that
// exists but is no folder is a usage error.
void useDeviceRoot(const std::string& given);

// Whether standard error is a terminal: long work reports what it is doing only then.
[[nodiscard]] bool stderrIsTerminal();
// One line on standard error saying what long work is doing, when a person is watching.
void progress(std::string_view text);

// The closest of `candidates` to `word` when it is near enough to be a likely misspelling.
[[nodiscard]] std::optional<std::string> closestWord(std::string_view word,
                                                     const std::vector<std::string>& candidates);

}  // namespace quillory::tools
