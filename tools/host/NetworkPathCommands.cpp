// quillory-host network-path KIND: plays a network change on the device; every running network
// path monitor of the device reports it.
#include <CLI/CLI.hpp>
#include <boost/json/object.hpp>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Device.h"
#include "tools/host/Commands.h"

namespace quillory::host {
namespace {

void registerNetworkPathCommands(CLI::App& app) {
  // A shared pointer keeps the option target alive for the callback after this function returns;
  // the lambda holds a copy of it.
  auto kind = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand(
      "network-path",
      "Make the device's network path wifi, wired, cellular or none; \"system\" gives the "
      "machine's own path back");
  command->add_option("kind", *kind, "wifi, wired, cellular, none or system")
      ->required()
      ->check(CLI::IsMember({"wifi", "wired", "cellular", "none", "system"}));
  command->callback([kind] {
    std::optional<std::string> value;
    // "system" is sent as no value, clearing the setting, while every other kind is stored as its
    // name.
    if (*kind != "system") value = *kind;
    if (platform::Status stored = platform::setDeviceSetting("networkPath", value); !stored.ok()) {
      throw CommandError{
          "settings", "cannot change the network path: " + stored.error().localizedDescription()};
    }
    // Prints the kind as typed, "system" included.
    printJSON(boost::json::object{{"networkPath", *kind}});
  });
}

const CommandGroup group("network-path", &registerNetworkPathCommands);

}  // namespace
}  // namespace quillory::host
