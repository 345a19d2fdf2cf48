// quillory-app logs rotate|share: the rotating-log library as the containing app drives it.
#include <CLI/CLI.hpp>
#include <boost/json/object.hpp>

#include "Packages/RotatingLogs/RotatingLogs.h"
#include "platform/foundation/Device.h"
#include "tools/app/Commands.h"

namespace quillory::app {
namespace {

void registerLogsCommands(CLI::App& app) {
  CLI::App* logs = app.add_subcommand("logs", "Rotating log files");
  logs->require_subcommand(1);

  auto days = std::make_shared<std::size_t>(7);
  CLI::App* rotate = logs->add_subcommand("rotate", "Set up logging and keep the newest entries");
  rotate->add_option("--days", *days, "Number of log folder entries to keep")
      ->check(CLI::NonNegativeNumber);
  rotate->callback([days] {
    RotatingLogs::rotateLogs(*days, platform::containingAppBundleIdentifier());
    platform::LogBackend::shared().flush();
    boost::json::object out;
    out["rotated"] = true;
    printJSON(out);
  });

  logs->add_subcommand("share", "Zip every log file; print the archive's path")->callback([] {
    boost::json::object out;
    if (auto archive = RotatingLogs::shareLogsToUrl()) {
      out["archive"] = archive->string();
    } else {
      out["archive"] = nullptr;
    }
    printJSON(out);
  });
}

const CommandGroup group("logs", &registerLogsCommands);

}  // namespace
}  // namespace quillory::app
