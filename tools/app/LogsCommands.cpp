// quillory-app logs rotate|share: the rotating-log library as the containing app drives it.
#include <CLI/CLI.hpp>
#include <boost/json/object.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "Packages/RotatingLogs/RotatingLogs.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "tools/app/Commands.h"

namespace quillory::app {
namespace {

namespace fs = std::filesystem;

// The archive is made in a temporary folder of the app's, as on the phone; the share sheet's
// part is to hand it on, here to `out`, and the temporary folder goes.
void shareCommand(const std::string& out) {
  boost::json::object result;
  result["archive"] = nullptr;
  const std::optional<fs::path> archive = RotatingLogs::shareLogsToUrl();
  if (!archive) {
    tools::fail(std::move(result), "shareFailed",
                "cannot make the log archive: a log file cannot be read or the archive written");
  }
  const fs::path destination =
      out.empty() ? fs::current_path() / archive->filename() : fs::path(out);
  std::error_code error;
  fs::copy_file(*archive, destination, fs::copy_options::overwrite_existing, error);
  fs::remove_all(archive->parent_path());
  if (error) {
    tools::fail(std::move(result), "shareFailed",
                "cannot write " + destination.string() + ": " + error.message());
  }
  result["archive"] = fs::absolute(destination).string();
  printJSON(result);
}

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
    // Set-up never fails loudly: a log folder that could not be made means no log is written.
    const auto support = platform::FileManager::applicationSupportDirectory(false);
    const fs::path folder = support ? *support / "Logs" : fs::path();
    std::error_code error;
    const bool written = support && fs::is_directory(folder, error);
    boost::json::object out;
    out["rotated"] = written;
    if (!written) {
      tools::fail(
          std::move(out), "logsNotWritten",
          "cannot write the log folder " + (support ? folder.string() : std::string("of the app")));
    }
    printJSON(out);
  });

  auto outFile = std::make_shared<std::string>();
  CLI::App* share =
      logs->add_subcommand("share", "Zip every log file into one archive; print its path");
  share->add_option("--out", *outFile,
                    "Archive to write (default: logs_<yyyyMMdd>.zip in the current folder)");
  share->callback([outFile] { shareCommand(*outFile); });
}

const CommandGroup group("logs", &registerLogsCommands);

}  // namespace
}  // namespace quillory::app
