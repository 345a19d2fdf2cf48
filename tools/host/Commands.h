// Command groups of quillory-host, the operating system's stand-in for the widget extensions.
//
// A group lives in its own .cpp and registers itself with one namespace-scope object:
//
//   namespace { const quillory::host::CommandGroup group("gallery", &registerGalleryCommands); }
//
// main() adds every registered group to the command line in name order, so a new group (a render
// command, say) touches no other file. Callbacks run after parsing with the device root in place.
//
// Every command prints one JSON document on stdout and nothing else; a failure prints
// {"error": {"code", "message"}} and makes the exit status 1. Log lines go to stderr.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/CommandLine.h"
#include "tools/common/CommandRegistry.h"

namespace quillory::host {

using tools::CommandGroup;
using tools::CommandRegistrar;

// Options every command shares, filled in by main before the callbacks run.
struct GlobalOptions {
  std::string device;
  bool inProcess = false;
  std::string extension = "QuilloryWidgetExtension";
  int osVersion = 0;  // 0: the extension's default
  double timeoutSeconds = 30;
  bool verbose = false;  // console log lines on standard error, the extension's too
  // The command line as given, for handing it on to the in-process variant of this program.
  std::vector<char*> arguments;
};
[[nodiscard]] GlobalOptions& globalOptions();

// Writes `document` and a line feed to stdout.
void printJSON(const boost::json::value& document);

// A failure of a command: printed as {"error": {...}} by main, exit status 1.
using CommandError = tools::CommandFailure;

// A conversation with one extension: a child process started on first use (or, with
// --in-process, the same dispatcher in this process). Requests go in order, one answer each.
//
// The host itself links none of the extension's code, so that starting it does not load the
// drawing and text libraries that only the extension uses. With --in-process it replaces itself
// by its variant "quillory-host-in-process" (the same commands with the extension's dispatcher
// linked in), found beside it, with the same command line.
class ExtensionClient {
 public:
  virtual ~ExtensionClient() = default;
  // The whole answer ({"ok", "result"} or {"ok": false, "error"}); throws CommandError when the
  // extension cannot be reached, dies or does not answer in time.
  [[nodiscard]] virtual boost::json::object send(boost::json::object request) = 0;
  // The result of an answer that must succeed; throws CommandError with the extension's error.
  [[nodiscard]] boost::json::value call(boost::json::object request);
};

// The program an --extension value names: "widget" and "watch" stand for QuilloryWidgetExtension
// and QuilloryWidgetWatchExtension; any other value is a program name.
[[nodiscard]] std::string extensionProgramName(std::string_view nameOrShortName);

// The client for the global options; the request's "os" is added when --os is given.
[[nodiscard]] std::unique_ptr<ExtensionClient> connectExtension();
// The background-assets downloader QuilloryBackgroundAssets, whatever --extension says (with
// --in-process, in this process); requests go as they are, without "os".
[[nodiscard]] std::unique_ptr<ExtensionClient> connectDownloaderExtension();

// Where the extension executable is: $QUILLORY_EXTENSIONS_DIR/<name>, else next to the build
// tree's layout (../../<name>/<name> from this program's folder), else <name> beside this
// program. Empty when none exists.
[[nodiscard]] std::string extensionExecutable(std::string_view name);

}  // namespace quillory::host
