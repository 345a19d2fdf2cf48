// The mirroring of one store to the cloud account: a stand-in that really carries data between the
// devices of one account.
//
// The account's cloud is a folder that every device of the account names (the device setting
// `cloudRoot`); each mirrored store has its database in it, "<cloudRoot>/<container
// identifier>/<scope>" ("private" or "shared"). A database is one log of entries shared by the
// devices. An entry is one export of one store: the records (objects matched across devices by
// their `id` UUID attribute) that its transactions inserted or changed, each with all of its
// attribute values and to-one relationships and the names of the properties changed. Entries are
// named "<sequence>-<exporting store>-<last exported transaction>.json": the sequence numbers every
// entry of the database, in the order of the log, and is taken by a hard link that fails when the
// name exists, so two devices never take the same number and an entry is never seen half written.
//
// Work runs in the background on the mirror's own serial queue, in this order: setup (the account
// must be available and the network usable, and the database folder writable), then an export and
// an import; after every save of the store, an export; when another device's entry appears in the
// database folder, an import. Each operation posts the container events (start, then end with its
// outcome and error) with the container as sender.
//
// - Export: the store's transactions after the last one an entry of this store holds, except the
//   mirroring's own, go into one new entry. A store's export position is read from the names of
//   its entries, so a process killed before the link exports again and one killed after it does
//   not.
// - Import: every entry of another store after the last one applied goes into the store as one
//   transaction of author `kCloudMirroringImportAuthor` whose context name records the last
//   sequence applied, so the position moves with the data, atomically. Entries apply in log order;
//   a property that a later entry of this store set keeps this store's value, so every device
//   ends with the value of the last entry in the log (the merge is by property: values the other
//   device did not change stay).
// - One process of a device at a time works on a store's mirroring (a lock file beside the store).
//
// The mirror reaches the store only through a context of its own coordinator, so its imports come
// to the container's coordinator as another coordinator's history (remote-change notifications).
// Deletions are not mirrored, nor objects without an `id`.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/Model.h"
#include "platform/coredata/PersistentStoreDescription.h"
#include "platform/foundation/Error.h"

namespace platform {

// The author of the transactions that the mirroring writes.
inline constexpr const char* kCloudMirroringImportAuthor = "NSCloudKitMirroringDelegate.import";

// The device setting that names the account's cloud folder; by default "Cloud" in the device root.
inline constexpr const char* kCloudRootSetting = "cloudRoot";

// What the mirroring asks of the device; tests replace parts of it.
struct CloudMirrorEnvironment {
  // The account's cloud folder.
  std::filesystem::path cloudRoot;
  // Why the account cannot sync, or nullopt when it is available.
  std::function<std::optional<Error>()> accountError;
  // Why the network cannot be used, or nullopt when it can.
  std::function<std::optional<Error>()> networkError;
  // A device root whose settings are followed, to set up again after a failed setup; empty: none.
  std::filesystem::path settingsRoot;

  // The device's: `cloudRoot`, the `iCloudAccount` setting and the device's network path.
  [[nodiscard]] static CloudMirrorEnvironment device();
};

class CloudMirror {
 public:
  // The mirror of the loaded file store of `description` (which has cloud options), with the
  // identifier `storeIdentifier`; events name `container` as their sender.
  CloudMirror(std::shared_ptr<const ManagedObjectModel> model,
              PersistentStoreDescription description, std::string storeIdentifier,
              const void* container, CloudMirrorEnvironment environment);
  // Waits for a running operation to end; queued ones are dropped.
  ~CloudMirror();
  CloudMirror(const CloudMirror&) = delete;
  CloudMirror& operator=(const CloudMirror&) = delete;

  // Starts the background work: setup, export, import. Once.
  void start();
  // The store changed (a save, or another process of this device): export soon. `announce`: post
  // the export's events even when there is nothing to export.
  void storeChanged(bool announce);
  // True when started and no operation is queued or running. Each time the mirror becomes idle it
  // queues an empty step on the main actor, so a caller that runs the main actor until idle wakes.
  [[nodiscard]] bool isIdle() const;

  [[nodiscard]] const std::filesystem::path& databaseFolder() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform
