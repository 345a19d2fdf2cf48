// quillory-app sync status|diagnostics|watch: the sync monitor as the containing app reads it.
//
// As in the containing app, the card store's controller comes first: it starts the shared monitor
// and, once the monitor listens, the cloud mirroring of its stores. `--without-store` runs the
// monitor alone.
#include <CLI/CLI.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <csignal>
#include <iostream>

#include "iCloudSyncMonitor/SyncMonitor.h"
#include "platform/concurrency/MainActor.h"
#include "platform/foundation/Observation.h"
#include "tools/app/CardStore.h"
#include "tools/app/Commands.h"

namespace quillory::app {
namespace {

namespace json = boost::json;

json::object phase(const SyncState& state) {
  return json::object{{"label", state.label()}, {"detail", state.detail()}};
}

json::value accountStatus(const std::optional<platform::CKAccountStatus>& status) {
  if (!status) return nullptr;
  if (auto name = platform::accountSettingName(*status)) return json::string(*name);
  return static_cast<std::int64_t>(*status);
}

// The monitor's state as one JSON object; `monitor` reads the published snapshot.
json::object describe(const SyncMonitorable& monitor) {
  const SyncMonitorSnapshot snapshot = monitor.snapshot();
  const SyncSummaryStatus summary = snapshot.syncStateSummary();
  json::array rows;
  for (const SyncMonitorDiagnosticRow& row : monitor.diagnosticRows()) {
    rows.push_back(json::object{{"title", row.title}, {"value", row.value}});
  }
  json::object out;
  out["summary"] = json::object{{"status", json::string(caseName(summary))},
                                {"symbol", json::string(symbolName(summary))},
                                {"message", message(summary)}};
  out["phases"] = json::object{{"setup", phase(snapshot.setupState)},
                               {"import", phase(snapshot.importState)},
                               {"export", phase(snapshot.exportState)}};
  if (snapshot.networkAvailable) {
    out["networkAvailable"] = *snapshot.networkAvailable;
  } else {
    out["networkAvailable"] = nullptr;
  }
  out["accountStatus"] = accountStatus(snapshot.iCloudAccountStatus);
  out["rows"] = std::move(rows);
  return out;
}

// Calls `onPublish` on the main actor after every publication of the monitor's snapshot.
void followPublications(SyncMonitor& monitor, std::function<void()> onPublish) {
  platform::withObservationTracking([&monitor] { return monitor.snapshot(); },
                                    [&monitor, onPublish] {
                                      onPublish();
                                      followPublications(monitor, onPublish);
                                    },
                                    platform::ObservationPhase::didSet);
}

// The first setup, import and export have ended, or the setup failed; also true when the stores
// did not load, as nothing will be mirrored then.
bool firstSyncEnded(const SyncMonitorSnapshot& snapshot, const PersistenceController& controller) {
  if (!controller.storesLoaded() || !controller.syncsWithCloudKit) return true;
  const auto ended = [](const SyncState& state) {
    return state.is<SyncState::Succeeded>() || state.is<SyncState::Failed>();
  };
  if (snapshot.setupState.is<SyncState::Failed>()) return true;
  return ended(snapshot.setupState) && ended(snapshot.importState) && ended(snapshot.exportState);
}

// The shared monitor, once its first account status query has been answered and the network path
// is known (the first publication is always the account refresh), and, with the store, once the
// first sync has ended.
SyncMonitor& startedMonitor(bool withStore) {
  PersistenceController* controller = withStore ? &loadedController() : nullptr;
  SyncMonitor& monitor = SyncMonitor::shared();
  auto publications = std::make_shared<int>(0);
  followPublications(monitor, [publications] { ++*publications; });
  platform::MainActor::runUntil([&monitor, publications, controller] {
    const SyncMonitorSnapshot snapshot = monitor.snapshot();
    return *publications > 0 && snapshot.networkAvailable.has_value() &&
           (controller == nullptr ||
            (firstSyncEnded(snapshot, *controller) && controller->isMirrorSettled()));
  });
  return monitor;
}

void registerSyncCommands(CLI::App& app) {
  CLI::App* sync = app.add_subcommand("sync", "The cloud sync monitor");
  sync->require_subcommand(1);
  static bool withoutStore = false;
  const auto addWithoutStore = [](CLI::App* command) {
    command->add_flag("--without-store", withoutStore,
                      "Run the monitor alone, without the card store and its cloud mirroring");
  };

  CLI::App* status = sync->add_subcommand(
      "status",
      "Open the card store, start the monitor, wait for the account status, the network path and "
      "the first setup, import and export, and print the summary, phases and diagnostic rows as "
      "JSON");
  addWithoutStore(status);
  status->callback([] { printJSON(describe(startedMonitor(!withoutStore))); });

  CLI::App* diagnostics = sync->add_subcommand(
      "diagnostics", "Start the monitor like status, log the diagnostic report and print it");
  addWithoutStore(diagnostics);
  diagnostics->callback([] {
    SyncMonitor& monitor = startedMonitor(!withoutStore);
    monitor.logDiagnostics();
    std::cout << monitor.diagnosticReport() << '\n' << std::flush;
  });

  CLI::App* watch = sync->add_subcommand(
      "watch",
      "Open the card store and run the monitor until interrupted, printing one JSON line per "
      "published snapshot");
  addWithoutStore(watch);
  watch->callback([] {
    if (!withoutStore) (void)loadedController();
    SyncMonitor& monitor = SyncMonitor::shared();
    followPublications(monitor, [&monitor] { printJSON(describe(monitor)); });
    bool stop = false;
    boost::asio::signal_set signals(platform::MainActor::executor(), SIGINT, SIGTERM);
    signals.async_wait([&stop](const boost::system::error_code&, int) { stop = true; });
    platform::MainActor::runUntil([&stop] { return stop; });
  });
}

const CommandGroup group("sync", &registerSyncCommands);

}  // namespace
}  // namespace quillory::app
