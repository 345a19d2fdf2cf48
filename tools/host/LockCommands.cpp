// quillory-host lock|unlock: the device's lock state, as the user locking the phone would change
// it.
#include <CLI/CLI.hpp>
#include <boost/json/object.hpp>

#include "platform/foundation/ProtectedData.h"
#include "tools/host/Commands.h"

namespace quillory::host {
namespace {

// Stores the state first and prints only on success. The output gives the state's raw name and
// whether protected data is available afterwards, as read back from the platform.
void setState(platform::DeviceLockState state) {
  if (auto stored = platform::setDeviceLockState(state); !stored.ok()) {
    throw CommandError("lockStateNotStored",
                       "cannot change the lock state: " + stored.error().localizedDescription());
  }
  boost::json::object out;
  out["lockState"] = std::string(platform::rawValue(state));
  out["protectedDataAvailable"] = platform::isProtectedDataAvailable();
  printJSON(out);
}

void registerLockCommands(CLI::App& app) {
  // static because the flag's storage must outlive this function: CLI11 writes it while parsing
  // and the callback reads it later.
  static bool beforeFirstUnlock = false;
  auto* lock = app.add_subcommand(
      "lock", "Lock the device: protected data becomes unavailable to every running process");
  lock->add_flag("--before-first-unlock", beforeFirstUnlock,
                 "As after a restart: files protected until first unlock cannot be opened either");
  lock->callback([] {
    // Without --before-first-unlock, lock gives the plain locked state.
    setState(beforeFirstUnlock ? platform::DeviceLockState::lockedBeforeFirstUnlock
                               : platform::DeviceLockState::locked);
  });
  app.add_subcommand("unlock", "Unlock the device: protected data becomes available again")
      ->callback([] { setState(platform::DeviceLockState::unlocked); });
}

const CommandGroup group("lock", &registerLockCommands);

}  // namespace
}  // namespace quillory::host
