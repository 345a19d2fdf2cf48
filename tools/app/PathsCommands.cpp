// quillory-app paths: the folders of the containing app on the device.
#include <CLI/CLI.hpp>
#include <boost/json/object.hpp>

#include "QuilloryResources/BrandAssetLocations.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "tools/app/Commands.h"

namespace quillory::app {
namespace {

// An absent folder becomes JSON null, so every key appears in the output even when that folder
// cannot be found.
boost::json::value pathValue(const std::optional<std::filesystem::path>& path) {
  if (!path) return nullptr;
  return boost::json::value(path->string());
}

// Turns any result that tests false on failure and dereferences to a path into an optional path,
// dropping the error, so pathValue can print it.
template <class R>
std::optional<std::filesystem::path> optionalPath(R result) {
  if (!result) return std::nullopt;
  return *result;
}

void registerPathsCommands(CLI::App& app) {
  app.add_subcommand("paths", "Print the app's folders as JSON")->callback([] {
    // Fetched once because both "applicationSupport" and "logs" are derived from it.
    const auto support = optionalPath(platform::FileManager::applicationSupportDirectory(true));
    boost::json::object out;
    out["device"] = platform::deviceRoot().string();
    out["container"] =
        pathValue(platform::FileManager::containerURL(platform::appGroupIdentifier()));
    out["applicationSupport"] = pathValue(support);
    out["caches"] = pathValue(optionalPath(platform::FileManager::cachesDirectory(true)));
    out["preferences"] = pathValue(optionalPath(platform::FileManager::preferencesDirectory(true)));
    // The device root, the temporary folder and the brand asset folder are printed as plain
    // strings and are never null.
    out["temporary"] = platform::FileManager::temporaryDirectory().string();
    // The Logs folder under application support, or null when that folder is unknown; for example,
    // a support folder of /x gives /x/Logs.
    out["logs"] = support ? pathValue(*support / "Logs") : boost::json::value(nullptr);
    out["brandAssets"] =
        BrandAssetLocations::defaultLocations().assetDirectory().fileSystemPath().string();
    printJSON(out);
  });
}

const CommandGroup group("paths", &registerPathsCommands);

}  // namespace
}  // namespace quillory::app
