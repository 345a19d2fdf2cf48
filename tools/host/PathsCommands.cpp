// quillory-host paths: where the device keeps what the extensions read and write.
#include <CLI/CLI.hpp>
#include <boost/json/object.hpp>

#include "Globals/ProgramBundles.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/widgetkit/WidgetCenter.h"
#include "tools/host/Commands.h"

namespace quillory::host {
namespace {

namespace json = boost::json;

// Builds the folders under a program's data root: Library/Application Support,
// Library/Preferences, Library/Caches and tmp below the root from programDataRoot. The paths are
// only built, not created or checked.
json::object programFolders(const std::string& bundleIdentifier) {
  const auto root = platform::programDataRoot(bundleIdentifier);
  return json::object{{"bundleIdentifier", bundleIdentifier},
                      {"root", root.string()},
                      {"applicationSupport", (root / "Library" / "Application Support").string()},
                      {"preferences", (root / "Library" / "Preferences").string()},
                      {"caches", (root / "Library" / "Caches").string()},
                      {"temporary", (root / "tmp").string()}};
}

void registerPathsCommands(CLI::App& app) {
  app.add_subcommand("paths", "Print the device's folders as JSON")->callback([] {
    // Most entries are derived from the app group container; placedWidgets comes from the device
    // root and reloadRequests from WidgetCenter.
    const auto container = platform::appGroupContainerPath(platform::appGroupIdentifier());
    json::object out;
    out["device"] = platform::deviceRoot().string();
    out["container"] = container.string();
    out["items"] = (container / "Items" / "items.json").string();
    out["widgetLogs"] = (container / "Logs" / "Widget").string();
    // The shared settings file is named after the app group identifier, e.g. group X gives
    // Library/Preferences/X.sqlite inside the container.
    out["sharedSettings"] =
        (container / "Library" / "Preferences" / (platform::appGroupIdentifier() + ".sqlite"))
            .string();
    out["placedWidgets"] = (platform::deviceRoot() / "WidgetHost" / "placed-widgets.json").string();
    out["reloadRequests"] = platform::WidgetCenter::reloadRequestsPath().string();
    // Both program entries use programFolders, with the bundle identifier of the widget extension
    // and of the containing app respectively.
    out["widgetExtension"] = programFolders(quillory::widgetExtensionBundle().bundleIdentifier);
    out["containingApp"] = programFolders(quillory::containingAppBundle().bundleIdentifier);
    printJSON(out);
  });
}

const CommandGroup group("paths", &registerPathsCommands);

}  // namespace
}  // namespace quillory::host
