// The monitor and its loops, with the main actor driven by the test and the world passed in: a
// notification centre of the test, a path source and an account status query that the test
// answers, and a clock that ticks once per change.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "iCloudSyncMonitor/SyncMonitor.h"
#include "iCloudSyncMonitor/detail/SyncMonitorCore.h"
#include "platform/concurrency/AsyncStream.h"
#include "platform/concurrency/MainActor.h"
#include "platform/coredata/PersistentCloudKitContainerEvent.h"
#include "tests/support/LogCapture.h"

namespace quillory {
namespace {

using namespace std::chrono_literals;
using platform::CKAccountStatus;
using platform::Error;
using platform::LogLevel;
using platform::MainActor;
using platform::NWPath;
using platform::Result;
using EventType = platform::PersistentCloudKitContainerEventType;

// Fixed start instant for every test. The fixture's clock begins here, and each read through the
// environment advances it by one second before returning it. So a monitor's first change is
// stamped t0 + 1s, and later ones t0 + 2s, t0 + 3s and so on.
const Date t0 = Date(std::chrono::sys_days(std::chrono::year(2026) / 12 / 17)) + 8h;

// Every test error shares one domain and code and differs only by description. Several cases build
// errors with another domain and code but the same description, to show the monitor treats them as
// the same error.
Error error(const char* description) { return Error{"Test", 1, description}; }

// Builds a core event with a raw integer type, as applyEvent receives it. The cases below use 0, 1
// and 2 for setup, import and export, and 5 for a type the core does not know.
detail::SyncEvent syncEvent(std::int64_t type, std::optional<Date> start, std::optional<Date> end,
                            bool succeeded, const char* eventError = nullptr) {
  detail::SyncEvent event;
  event.type = type;
  event.startDate = start;
  event.endDate = end;
  event.succeeded = succeeded;
  // Without a description the event keeps no error, which the cases that fail without an error
  // depend on.
  if (eventError != nullptr) event.error = error(eventError);
  return event;
}

// A snapshot stamped t0, so the updatedAt checks start from a known point earlier than anything
// the clock produces.
SyncMonitorSnapshot freshSnapshot() {
  SyncMonitorSnapshot snapshot;
  snapshot.updatedAt = t0;
  return snapshot;
}

// A path source the test drives.
class ManualSource final : public platform::PathSource {
 public:
  // Each start replaces the callback, so only the most recent starter receives paths. Send does
  // nothing before start or after stop, so paths sent to an idle or dropped monitor vanish.
  void start(std::function<void(NWPath)> deliver) override { deliver_ = std::move(deliver); }
  void stop() override {
    // Counted so tests can check that dropping a monitor stops its path source exactly once.
    ++stops;
    deliver_ = nullptr;
  }
  void send(NWPath::Status status) {
    NWPath path;
    path.status = status;
    if (deliver_) deliver_(path);
  }
  int stops = 0;

 private:
  std::function<void(NWPath)> deliver_;
};

// Account status queries that wait until the test answers them.
struct AccountStub {
  // Answers the test yields are taken by waiting queries in the order the queries were asked. A
  // query blocks on next() until an answer is there.
  platform::AsyncStream<Result<CKAccountStatus>>::Pair channel =
      platform::AsyncStream<Result<CKAccountStatus>>::makeStream();
  // Counts queries as they begin, including those still waiting for an answer.
  int queries = 0;
  void answer(Result<CKAccountStatus> result) { channel.continuation.yield(std::move(result)); }
};

platform::awaitable<Result<CKAccountStatus>> ask(std::shared_ptr<AccountStub> stub) {
  ++stub->queries;
  auto answer = co_await stub->channel.stream.next();
  // An empty next() means the stream ended, so the query returns an error of its own instead of a
  // status.
  if (!answer) co_return Error{"Test", 2, "query abandoned"};
  co_return std::move(*answer);
}

// Only level and message are compared. Tests that care about a log entry's function or file check
// those separately on the captured entries.
struct Entry {
  LogLevel level;
  std::string message;
  friend bool operator==(const Entry&, const Entry&) = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& entry) {
  return out << platform::logLevelName(entry.level) << " \"" << entry.message << '"';
}

// Keeps only entries labelled for the monitor, in capture order, so logging from other components
// cannot disturb the expected lists.
std::vector<Entry> monitorEntries() {
  std::vector<Entry> out;
  for (const auto& captured : testing::capturedEntries()) {
    if (captured.label == "iCloudSyncMonitor") out.push_back({captured.level, captured.message});
  }
  return out;
}

class SyncMonitorTest : public ::testing::Test {
 protected:
  // Captured entries outlive a test, so each test starts from an empty capture.
  void SetUp() override { testing::clearCapturedEntries(); }
  // The monitors of the test are gone; their cancelled tasks end while this fixture, whose clock
  // and sources they use, still exists.
  void TearDown() override { settle(); }

  // The source and stub pointers are copied when the environment is built, so replacing `source`
  // or `account` later affects only monitors made afterwards. Each call of now() advances the
  // shared clock, so successive timestamps strictly increase.
  SyncMonitorEnvironment environment() {
    SyncMonitorEnvironment environment;
    environment.notificationCenter = &center;
    environment.pathSource = [source = source] { return source; };
    environment.accountStatus = [stub = account] { return ask(stub); };
    environment.now = [this] { return clock += 1s; };
    return environment;
  }

  // A monitor whose every publication lands in `published`.
  std::shared_ptr<SyncMonitor> make(bool start, SyncMonitorSnapshot initial = freshSnapshot()) {
    // Following begins before the monitor can change, so even its first publication is recorded.
    auto monitor = SyncMonitor::make(std::move(initial), start, environment());
    follow(monitor);
    return monitor;
  }

  // Reads the snapshot to register interest. After each change the handler records the new
  // snapshot and registers again for the next one. The weak pointer keeps the handler from holding
  // the monitor alive; once the monitor is gone the chain stops and nothing more is recorded.
  void follow(const std::shared_ptr<SyncMonitor>& monitor) {
    std::weak_ptr<SyncMonitor> weak = monitor;
    platform::withObservationTracking([&] { return monitor->snapshot(); },
                                      [this, weak] {
                                        if (auto alive = weak.lock()) {
                                          published.push_back(alive->snapshot());
                                          follow(alive);
                                        }
                                      },
                                      platform::ObservationPhase::didSet);
  }

  void waitForPublications(std::size_t count) {
    // Drives the main actor until enough snapshots are recorded. The count runs from the last
    // clear of `published`, not from this call.
    MainActor::runUntil([&] { return published.size() >= count; });
  }

  // Lets every step that is ready run, so the loops wait at their sources.
  static void settle() { MainActor::poll(); }

  void postEvent(EventType type, Date start, std::optional<Date> end, bool succeeded,
                 std::optional<Error> eventError = std::nullopt) {
    // The event gets a fresh random identifier and the store name "private", and the notification
    // carries no sender object.
    center.post(platform::makeEventChangedNotification(
        {platform::UUID::random(), "private", type, start, end, succeeded, std::move(eventError)},
        nullptr));
  }

  // A running monitor whose account is available and whose network is up.
  std::shared_ptr<SyncMonitor> runningMonitor() {
    auto monitor = make(true);
    // The first account answer produces publication one.
    account->answer(CKAccountStatus::available);
    waitForPublications(1);
    // Lets the network loop reach its source, so the path sent next is delivered instead of
    // dropped for lack of a callback.
    settle();
    source->send(NWPath::Status::satisfied);
    waitForPublications(2);
    // Clearing both here means tests count publications and log entries from the running state
    // only.
    published.clear();
    testing::clearCapturedEntries();
    return monitor;
  }

  platform::NotificationCenter center;
  std::shared_ptr<ManualSource> source = std::make_shared<ManualSource>();
  std::shared_ptr<AccountStub> account = std::make_shared<AccountStub>();
  Date clock = t0;
  // Every snapshot published by followed monitors, in publication order.
  std::vector<SyncMonitorSnapshot> published;
};

TEST_F(SyncMonitorTest, OneMonitoringTaskHoweverOftenStartedAndNothingBeforeTheStart) {
  // A monitor made without starting does nothing, whatever is posted or sent: no queries, no
  // publications, no clock read and no network value.
  auto idle = make(false);
  center.post(platform::kCKAccountChangedNotification);
  postEvent(EventType::setup, t0, std::nullopt, false);
  source->send(NWPath::Status::satisfied);
  settle();
  EXPECT_FALSE(idle->monitoringTask().isValid());
  EXPECT_EQ(account->queries, 0);
  EXPECT_TRUE(published.empty());
  // The clock was never read, so the snapshot keeps its initial time.
  EXPECT_EQ(idle->snapshot().updatedAt, t0);
  EXPECT_FALSE(idle->networkAvailable().has_value());

  idle->startMonitoring();
  const auto task = idle->monitoringTask();
  // A second start keeps the first task and begins no second query.
  idle->startMonitoring();
  EXPECT_TRUE(task == idle->monitoringTask());
  settle();
  EXPECT_EQ(account->queries, 1);

  // Switched on at creation, then started again: still one task, one query.
  account = std::make_shared<AccountStub>();
  // The fresh stub is assigned before making the monitor, so its environment captures it and its
  // query count starts from zero.
  auto eager = make(true);
  const auto eagerTask = eager->monitoringTask();
  ASSERT_TRUE(eagerTask.isValid());
  eager->startMonitoring();
  EXPECT_TRUE(eagerTask == eager->monitoringTask());
  settle();
  EXPECT_EQ(account->queries, 1);
}

TEST_F(SyncMonitorTest, FirstChangeIsTheAccountRefresh) {
  auto monitor = make(true);
  // The account query is still waiting, so no change has been published yet.
  settle();
  EXPECT_TRUE(published.empty());
  account->answer(CKAccountStatus::noAccount);
  waitForPublications(1);
  EXPECT_EQ(published[0].iCloudAccountStatus, CKAccountStatus::noAccount);
  // The first read of the clock, one second after t0.
  EXPECT_EQ(published[0].updatedAt, t0 + 1s);
  EXPECT_EQ(monitor->syncStateSummary(), SyncSummaryStatus::accountNotAvailable);
  // For the same change, the summary line comes before the account line.
  EXPECT_EQ(
      monitorEntries(),
      (std::vector<Entry>{{LogLevel::notice, "Sync summary changed to Account not available"},
                          {LogLevel::notice, "iCloud account status changed to No account"}}));
  const auto captured = testing::capturedEntries();
  ASSERT_FALSE(captured.empty());
  // Log entries carry the core's function and file, not the test's.
  EXPECT_EQ(captured[0].function, "logChanges(from:to:)");
  EXPECT_EQ(captured[0].file, "iCloudSyncMonitor/SyncMonitorCore.cpp");
}

TEST_F(SyncMonitorTest, ContainerEventsMoveThePhases) {
  auto monitor = runningMonitor();

  // Notifications without a usable event are skipped: the first publication is the setup start.
  center.post(platform::kPersistentCloudKitContainerEventChangedNotification);
  center.post(platform::kPersistentCloudKitContainerEventChangedNotification, nullptr,
              platform::UserInfo{{"other", 1}});
  center.post(platform::kPersistentCloudKitContainerEventChangedNotification, nullptr,
              platform::UserInfo{{platform::kPersistentCloudKitContainerEventUserInfoKey, 1}});
  // Of the notifications posted so far, only this one carries an event, so it alone publishes.
  postEvent(EventType::setup, t0, std::nullopt, false);
  waitForPublications(1);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_TRUE(published[0].setupState == SyncState::inProgress(t0));
  EXPECT_EQ(monitor->syncStateSummary(), SyncSummaryStatus::inProgress);

  // Three events are posted before waiting. Each gives its own publication in posting order, at
  // indices 1 to 3.
  postEvent(EventType::setup, t0, t0 + 2s, true);
  postEvent(EventType::import_, t0 + 3s, std::nullopt, false);
  postEvent(EventType::import_, t0 + 3s, t0 + 4s, false, error("Zone not found"));
  waitForPublications(4);
  EXPECT_TRUE(published[1].setupState == SyncState::succeeded(t0, t0 + 2s));
  // With setup finished and no phase active, the summary falls back to not syncing.
  EXPECT_EQ(published[1].syncStateSummary(), SyncSummaryStatus::notSyncing);
  EXPECT_TRUE(published[2].importState == SyncState::inProgress(t0 + 3s));
  EXPECT_TRUE(published[3].importState ==
              SyncState::failed(t0 + 3s, t0 + 4s, error("Zone not found")));
  // A failed import turns the summary into an error, and the event's error becomes the last sync
  // error.
  EXPECT_EQ(monitor->syncStateSummary(), SyncSummaryStatus::error);
  EXPECT_EQ(monitor->lastSyncError()->description, "Zone not found");

  const std::string failedDetail = published[3].importState.detail();
  // For each change the summary line comes first, then the phase line. The error line follows the
  // phase change that brought it.
  EXPECT_EQ(monitorEntries(),
            (std::vector<Entry>{
                {LogLevel::notice, "Sync summary changed to In progress"},
                {LogLevel::notice, "Setup state changed to " + published[0].setupState.detail()},
                {LogLevel::notice, "Sync summary changed to Not syncing"},
                {LogLevel::notice, "Setup state changed to " + published[1].setupState.detail()},
                {LogLevel::notice, "Sync summary changed to In progress"},
                {LogLevel::notice, "Import state changed to " + published[2].importState.detail()},
                {LogLevel::notice, "Sync summary changed to Sync error"},
                {LogLevel::notice, "Import state changed to " + failedDetail},
                {LogLevel::error, "Last sync error updated: Zone not found"},
            }));

  // An event of an unknown type with an error of the same text: no phase moves, no error entry,
  // but a new publication; then an export without error keeps the last error.
  testing::clearCapturedEntries();
  // Type 7 is not a known phase, and its error matches the last one by description, so only
  // updatedAt moves.
  center.post(platform::makeEventChangedNotification(
      {platform::UUID::random(), "private", static_cast<EventType>(7), t0, t0 + 5s, false,
       Error{"Other", 9, "Zone not found"}},
      nullptr));
  // Publications 4 and 5 come from the unknown event and this export.
  postEvent(EventType::export_, t0 + 6s, t0 + 7s, true);
  waitForPublications(6);
  EXPECT_TRUE(published[4].setupState == published[3].setupState);
  EXPECT_TRUE(published[4].importState == published[3].importState);
  EXPECT_TRUE(published[4].exportState == SyncState::notStarted());
  EXPECT_GT(published[4].updatedAt, published[3].updatedAt);
  EXPECT_TRUE(published[5].exportState == SyncState::succeeded(t0 + 6s, t0 + 7s));
  // A successful export carries no error, so the last error stays.
  EXPECT_EQ(published[5].lastError->description, "Zone not found");
  EXPECT_EQ(monitorEntries(),
            (std::vector<Entry>{{LogLevel::notice,
                                 "Export state changed to " + published[5].exportState.detail()}}));
}

TEST_F(SyncMonitorTest, EveryPathIsPublishedButOnlyChangesAreLogged) {
  auto monitor = runningMonitor();
  EXPECT_EQ(monitor->networkAvailable(), true);

  // The same status again gives a new publication with a later time. The logged values are
  // unchanged, so nothing is written.
  source->send(NWPath::Status::satisfied);
  waitForPublications(1);
  EXPECT_TRUE(monitorEntries().empty());
  // Losing the network also changes the summary, and that line is logged before the network line.
  source->send(NWPath::Status::requiresConnection);
  waitForPublications(2);
  EXPECT_GT(published[1].updatedAt, published[0].updatedAt);
  EXPECT_EQ(published[1].networkAvailable, false);
  EXPECT_EQ(monitorEntries(),
            (std::vector<Entry>{{LogLevel::notice, "Sync summary changed to No network"},
                                {LogLevel::notice, "Network availability changed to false"}}));
}

TEST_F(SyncMonitorTest, AccountChangesQueryAgainOneAtATime) {
  auto monitor = runningMonitor();
  // runningMonitor already made one query. Of these two changes only one starts a query now; the
  // other waits.
  center.post(platform::kCKAccountChangedNotification);
  center.post(platform::kCKAccountChangedNotification);
  settle();
  EXPECT_EQ(account->queries, 2);  // the second change waits for the first query's answer

  // The failure publishes. Settling then lets the waiting change begin the third query.
  account->answer(error("Offline"));
  waitForPublications(1);
  settle();
  EXPECT_EQ(account->queries, 3);
  // A failure with another domain but the same description publishes again without a second log
  // line.
  account->answer(Error{"Other", 3, "Offline"});
  waitForPublications(2);
  // A failed query keeps the status last known, here the one from runningMonitor, and records the
  // error beside it.
  EXPECT_EQ(monitor->iCloudAccountStatus(), CKAccountStatus::available);  // the last known
  EXPECT_EQ(monitor->iCloudAccountStatusError()->description, "Offline");
  EXPECT_EQ(
      monitorEntries(),
      (std::vector<Entry>{{LogLevel::error, "iCloud account status update failed: Offline"}}));

  // A successful answer replaces the status and clears the error.
  center.post(platform::kCKAccountChangedNotification);
  settle();
  account->answer(CKAccountStatus::restricted);
  waitForPublications(3);
  EXPECT_EQ(monitor->iCloudAccountStatus(), CKAccountStatus::restricted);
  EXPECT_FALSE(monitor->iCloudAccountStatusError().has_value());
}

TEST_F(SyncMonitorTest, DroppingTheMonitorEndsItsLoops) {
  auto monitor = runningMonitor();
  const auto task = monitor->monitoringTask();
  // Dropping the only strong reference ends the monitor; wait returns once its loops have
  // finished.
  monitor.reset();
  task.wait();
  EXPECT_EQ(source->stops, 1);
  // After the end nothing listens: the query count stays at the one from the start, and nothing is
  // published.
  postEvent(EventType::setup, t0, std::nullopt, false);
  center.post(platform::kCKAccountChangedNotification);
  source->send(NWPath::Status::unsatisfied);
  settle();
  EXPECT_EQ(account->queries, 1);
  EXPECT_TRUE(published.empty());

  // Dropped while its first account query is still out: the loops start cancelled and end.
  account = std::make_shared<AccountStub>();
  // A fresh source too, so its stop count starts at zero for the early monitor.
  source = std::make_shared<ManualSource>();
  auto early = make(true);
  // Settling sends the first account query, which stays unanswered.
  settle();
  const auto earlyTask = early->monitoringTask();
  early.reset();
  earlyTask.wait();
  EXPECT_EQ(source->stops, 1);
  EXPECT_TRUE(published.empty());
}

TEST_F(SyncMonitorTest, LogDiagnosticsWritesTheReport) {
  auto monitor = runningMonitor();
  monitor->logDiagnostics();
  const auto captured = testing::capturedEntries();
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].level, LogLevel::notice);
  // The report is written as a single notice whose message is a newline followed by the report.
  EXPECT_EQ(captured[0].message, "\n" + monitor->diagnosticReport());
  EXPECT_EQ(captured[0].function, "logDiagnostics()");
  // The report shows the network state that runningMonitor set.
  EXPECT_NE(captured[0].message.find("\nNetwork available: Yes\n"), std::string::npos);
}

TEST_F(SyncMonitorTest, EventsBecomePhaseStates) {
  // Drives the core directly, without loops or publications.
  detail::SyncMonitorCore core(freshSnapshot(), environment());
  const Date end = t0 + 1s;
  struct Case {
    const char* name;
    detail::SyncEvent event;
    SyncState setup;
    SyncState import;
    SyncState exportState;
    std::optional<std::string> lastError;
  };
  const auto fresh = SyncState::notStarted();
  // The cases run in order on one core, so each expectation includes what earlier cases left. An
  // event without a start date resets its phase to not started, even with an end date. An unknown
  // type moves no phase but still sets the last error. A succeeded event with an error still
  // succeeds while setting the last error.
  const std::vector<Case> cases = {
      {"setup started", syncEvent(0, t0, std::nullopt, false), SyncState::inProgress(t0), fresh,
       fresh, std::nullopt},
      {"setup succeeded", syncEvent(0, t0, end, true), SyncState::succeeded(t0, end), fresh, fresh,
       std::nullopt},
      {"import failed without error", syncEvent(1, t0, end, false), SyncState::succeeded(t0, end),
       SyncState::failed(t0, end, std::nullopt), fresh, std::nullopt},
      {"export failed with error", syncEvent(2, t0, end, false, "Quota"),
       SyncState::succeeded(t0, end), SyncState::failed(t0, end, std::nullopt),
       SyncState::failed(t0, end, error("Quota")), "Quota"},
      {"succeeded event with an error", syncEvent(2, t0, end, true, "Partial"),
       SyncState::succeeded(t0, end), SyncState::failed(t0, end, std::nullopt),
       SyncState::succeeded(t0, end), "Partial"},
      {"no start date", syncEvent(1, std::nullopt, end, true), SyncState::succeeded(t0, end), fresh,
       SyncState::succeeded(t0, end), "Partial"},
      {"no dates at all", syncEvent(0, std::nullopt, std::nullopt, false), fresh, fresh,
       SyncState::succeeded(t0, end), "Partial"},
      {"unknown type", syncEvent(5, t0, end, false, "Odd"), fresh, fresh,
       SyncState::succeeded(t0, end), "Odd"},
  };
  Date lastUpdate = core.snapshot().updatedAt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every event stamps a new updatedAt from the clock, even one that moves no phase; the check
    // below requires it to be strictly later.
    core.applyEvent(c.event);
    EXPECT_TRUE(core.snapshot().setupState == c.setup);
    EXPECT_TRUE(core.snapshot().importState == c.import);
    EXPECT_TRUE(core.snapshot().exportState == c.exportState);
    if (c.lastError) {
      ASSERT_TRUE(core.snapshot().lastError);
      EXPECT_EQ(core.snapshot().lastError->description, *c.lastError);
    } else {
      EXPECT_FALSE(core.snapshot().lastError);
    }
    EXPECT_GT(core.snapshot().updatedAt, lastUpdate);
    lastUpdate = core.snapshot().updatedAt;
  }
}

TEST_F(SyncMonitorTest, ChangeLogChecksTheirLevelsAndTexts) {
  // Each case passes both snapshots to logChanges explicitly.
  detail::SyncMonitorCore core(freshSnapshot(), environment());
  const SyncMonitorSnapshot base = freshSnapshot();
  // Copies base and applies one edit, so each snapshot differs from base only where its case says.
  auto with = [&](auto edit) {
    SyncMonitorSnapshot s = base;
    edit(s);
    return s;
  };
  auto networkUp = [](SyncMonitorSnapshot& s) { s.networkAvailable = true; };
  const std::string inProgress = SyncState::inProgress(t0).detail();
  struct Case {
    const char* name;
    SyncMonitorSnapshot old;
    SyncMonitorSnapshot now;
    std::vector<Entry> entries;
  };
  const std::vector<Case> cases = {
      {"only the time changed", base, with([](auto& s) { s.updatedAt += 1h; }), {}},
      {"network becomes known",
       base,
       with(networkUp),
       {{LogLevel::notice, "Network availability changed to true"}}},
      {"network goes down",
       with(networkUp),
       with([](auto& s) { s.networkAvailable = false; }),
       {{LogLevel::notice, "Sync summary changed to No network"},
        {LogLevel::notice, "Network availability changed to false"}}},
      {"network becomes unknown",
       with(networkUp),
       base,
       {{LogLevel::notice, "Network availability changed to unknown"}}},
      {"account becomes known",
       base,
       with([](auto& s) { s.iCloudAccountStatus = CKAccountStatus::available; }),
       {{LogLevel::notice, "iCloud account status changed to Available"}}},
      {"account becomes unknown",
       with([](auto& s) { s.iCloudAccountStatus = CKAccountStatus::available; }),
       base,
       {{LogLevel::notice, "iCloud account status changed to Unknown"}}},
      {"phases change",
       base,
       with([](auto& s) {
         // All three phases move to the same state: one summary line, then setup, import and
         // export, in that order.
         s.setupState = SyncState::inProgress(t0);
         s.importState = SyncState::inProgress(t0);
         s.exportState = SyncState::inProgress(t0);
       }),
       {{LogLevel::notice, "Sync summary changed to In progress"},
        {LogLevel::notice, "Setup state changed to " + inProgress},
        {LogLevel::notice, "Import state changed to " + inProgress},
        {LogLevel::notice, "Export state changed to " + inProgress}}},
      {"failures with errors of the same text are the same state",
       with([](auto& s) {
         // Different domain and code, same description: the two failed states compare equal, so
         // nothing is logged.
         s.importState = SyncState::failed(t0, t0, Error{"A", 1, "x"});
       }),
       with([](auto& s) {
         s.importState = SyncState::failed(t0, t0, Error{"B", 2, "x"});
       }),
       {}},
      {"last error appears",
       base,
       with([](auto& s) { s.lastError = error("Quota"); }),
       {{LogLevel::error, "Last sync error updated: Quota"}}},
      {"last error of the same text",
       with([](auto& s) { s.lastError = error("Quota"); }),
       with([](auto& s) {
         // Replacing the last error with one of the same description is not logged either.
         s.lastError = Error{"Other", 7, "Quota"};
       }),
       {}},
      {"last error of another text",
       with([](auto& s) { s.lastError = error("Quota"); }),
       with([](auto& s) { s.lastError = error("Zone"); }),
       {{LogLevel::error, "Last sync error updated: Zone"}}},
      {"errors that go away write nothing",
       with([](auto& s) {
         // Errors that disappear are not logged, although errors that appear are.
         s.lastError = error("Quota");
         s.iCloudAccountStatusError = error("Offline");
       }),
       base,
       {}},
      {"account error appears",
       base,
       with([](auto& s) { s.iCloudAccountStatusError = error("Offline"); }),
       {{LogLevel::error, "iCloud account status update failed: Offline"}}},
      {"every check at once, in order",
       base,
       with([](auto& s) {
         // Touching every field fixes the order of the checks: summary, network, account status,
         // phases, last error, account error.
         s.networkAvailable = true;
         s.iCloudAccountStatus = CKAccountStatus::available;
         s.setupState = SyncState::failed(t0, t0, error("Setup broke"));
         s.lastError = error("Setup broke");
         s.iCloudAccountStatusError = error("Offline");
       }),
       {{LogLevel::notice, "Sync summary changed to Sync error"},
        {LogLevel::notice, "Network availability changed to true"},
        {LogLevel::notice, "iCloud account status changed to Available"},
        {LogLevel::notice,
         "Setup state changed to " + SyncState::failed(t0, t0, error("Setup broke")).detail()},
        {LogLevel::error, "Last sync error updated: Setup broke"},
        {LogLevel::error, "iCloud account status update failed: Offline"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Entries are cleared per case, so each case compares only its own output.
    testing::clearCapturedEntries();
    core.logChanges(c.old, c.now);
    EXPECT_EQ(monitorEntries(), c.entries);
  }
}

}  // namespace
}  // namespace quillory
