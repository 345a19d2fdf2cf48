// quillory-host icloud-account STATUS: changes the device's cloud account as the system would;
// every running process of the device that uses the account is told of the change.
#include <CLI/CLI.hpp>
#include <array>
#include <boost/json/object.hpp>
#include <charconv>
#include <memory>
#include <optional>
#include <string>

#include "platform/cloudkit/CKContainer.h"
#include "platform/foundation/Device.h"
#include "tools/host/Commands.h"

namespace quillory::host {
namespace {

namespace json = boost::json;

// Filled by CLI11 during parsing; `delay` stays empty unless --delay is given, so an existing
// delay setting is left alone.
struct AccountOptions {
  std::string status;
  std::optional<double> delay;
};

// std::to_chars with no format writes the shortest text that reads back as the same double, e.g.
// 2.5 gives "2.5" and 0.1 gives "0.1"; that text fits well within 32 characters.
std::string shortest(double value) {
  std::array<char, 32> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  return std::string(buffer.data(), end);
}

// Turns a failed store into a "settings" command error, which aborts the rest of the callback.
void setSetting(const char* key, std::optional<std::string> value) {
  if (platform::Status stored = platform::setDeviceSetting(key, std::move(value)); !stored.ok()) {
    throw CommandError{
        "settings", "cannot change the iCloud account: " + stored.error().localizedDescription()};
  }
}

void registerCloudAccountCommands(CLI::App& app) {
  // Held by shared_ptr because the callback runs after this function has returned.
  auto options = std::make_shared<AccountOptions>();
  CLI::App* account = app.add_subcommand(
      "icloud-account",
      "Set the device's iCloud account status: available, noAccount, restricted, "
      "temporarilyUnavailable, couldNotDetermine, a raw status number, or \"error: TEXT\" for "
      "a failing status query");
  account->add_option("status", options->status, "The new account status")->required();
  account
      ->add_option("--delay", options->delay,
                   "Seconds every account status query takes from now on (0: answer at once)")
      ->check(CLI::Range(0.0, 3600.0));
  account->callback([options] {
    // Checked before any setting is written, so a rejected status leaves the delay unchanged too.
    if (!platform::isValidAccountSetting(options->status)) {
      throw CommandError{"usage", "not an account status: \"" + options->status + "\""};
    }
    // The delay goes first, so a query that the status change sets off is already slow.
    if (options->delay) {
      // A delay of 0 passes no value instead of "0".
      setSetting(platform::kAccountDelaySetting,
                 *options->delay > 0 ? std::optional<std::string>(shortest(*options->delay))
                                     : std::nullopt);
    }
    setSetting(platform::kAccountSetting, options->status);
    json::object out;
    out[platform::kAccountSetting] = options->status;
    // Read back from the device settings, so a delay stored by an earlier call is reported too.
    if (auto delay = platform::deviceSetting(platform::kAccountDelaySetting)) {
      out[platform::kAccountDelaySetting] = *delay;
    }
    printJSON(out);
  });
}

// Registers the group during static initialisation.
const CommandGroup group("icloud-account", &registerCloudAccountCommands);

}  // namespace
}  // namespace quillory::host
