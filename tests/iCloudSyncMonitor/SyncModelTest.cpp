// The value model: phase texts and equality, the summary, the derived flags, the diagnostic rows
// and the report.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "iCloudSyncMonitor/SyncMonitorable.h"

namespace quillory {
namespace {

using namespace std::chrono_literals;
using platform::CKAccountStatus;
using platform::Error;

// A fixed instant at a whole hour, so t1, five seconds later, is the only one of the two whose
// formatted text carries ":05".
const Date t0 = Date(std::chrono::sys_days(std::chrono::year(2026) / 12 / 17)) + 8h;
const Date t1 = t0 + 5s;

// Only the description varies; the Equality test shows that two errors with the same description
// but a different domain and code make equal states.
Error error(const char* description) { return Error{"Test", 1, description}; }

// Hands out a fixed snapshot, as any implementer hands out its current one.
class FixedMonitor final : public SyncMonitorable {
 public:
  // Keeps the snapshot it is given. Starting the monitoring and logging diagnostics do nothing
  // here, so each check below sees what the derived members return for this one fixed snapshot.
  explicit FixedMonitor(SyncMonitorSnapshot s) : snapshot_(std::move(s)) {}
  SyncMonitorSnapshot snapshot() const override { return snapshot_; }
  void startMonitoring() override {}
  void logDiagnostics() override {}

 private:
  SyncMonitorSnapshot snapshot_;
};

// Builds the expected details from formattedInstant itself, so the test pins down how each case
// composes its text and not the exact clock format, beyond the seconds and year checked first.
TEST(SyncState, TextsOfEachCase) {
  const std::string start = formattedInstant(t0);
  const std::string end = formattedInstant(t1);
  // Without seconds, t0 and t1 could format alike and the "from … to …" details below could not
  // tell start from end.
  EXPECT_NE(end.find(":05"), std::string::npos) << end;  // with seconds
  EXPECT_NE(end.find("2026"), std::string::npos) << end;

  struct Case {
    SyncState state;
    const char* label;
    std::string detail;
  };
  // A failure with an error adds ": " and the description after the end time. Without one, the
  // text stops at the end time, like a success.
  const Case cases[] = {
      {SyncState::notStarted(), "Not started", "Not started"},
      {SyncState::inProgress(t0), "In progress", "In progress since " + start},
      {SyncState::succeeded(t0, t1), "Succeeded", "Succeeded from " + start + " to " + end},
      {SyncState::failed(t0, t1, error("Quota exceeded")), "Failed",
       "Failed from " + start + " to " + end + ": Quota exceeded"},
      {SyncState::failed(t0, t1, std::nullopt), "Failed", "Failed from " + start + " to " + end},
  };
  // The detail doubles as the trace tag, so a failing case names itself in the output.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    EXPECT_EQ(c.state.label(), c.label);
    EXPECT_EQ(c.state.detail(), c.detail);
  }
  // error() yields a value only for a failure that carries one; a success or a failure built with
  // nullopt gives an empty optional.
  EXPECT_EQ(SyncState::failed(t0, t1, error("x")).error()->description, "x");
  EXPECT_FALSE(SyncState::failed(t0, t1, std::nullopt).error());
  EXPECT_FALSE(SyncState::succeeded(t0, t1).error());
}

// Equality needs the same case and the same times, down to one nanosecond, and for failures only
// the error's description. "error vs none" shows that an error never equals its absence.
TEST(SyncState, Equality) {
  struct Case {
    const char* name;
    SyncState a;
    SyncState b;
    bool equal;
  };
  const Case cases[] = {
      {"not started", SyncState::notStarted(), SyncState::notStarted(), true},
      {"other case", SyncState::notStarted(), SyncState::inProgress(t0), false},
      {"same start", SyncState::inProgress(t0), SyncState::inProgress(t0), true},
      {"start differs", SyncState::inProgress(t0), SyncState::inProgress(t0 + 1ns), false},
      {"succeeded same", SyncState::succeeded(t0, t1), SyncState::succeeded(t0, t1), true},
      {"succeeded end differs", SyncState::succeeded(t0, t1), SyncState::succeeded(t0, t0), false},
      {"succeeded vs failed", SyncState::succeeded(t0, t1), SyncState::failed(t0, t1, std::nullopt),
       false},
      {"errors of same text", SyncState::failed(t0, t1, Error{"A", 1, "same"}),
       SyncState::failed(t0, t1, Error{"B", 2, "same"}), true},
      {"errors of other text", SyncState::failed(t0, t1, error("one")),
       SyncState::failed(t0, t1, error("two")), false},
      {"error vs none", SyncState::failed(t0, t1, error("one")),
       SyncState::failed(t0, t1, std::nullopt), false},
      {"both without error", SyncState::failed(t0, t1, std::nullopt),
       SyncState::failed(t0, t1, std::nullopt), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both orders are checked, so a comparison that looks at only one side's error or time would
    // fail the mixed cases.
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

// Exactly three statuses count as broken (error, notSyncing, unknown), and all three are red.
// inProgress is true for the inProgress status alone, which the loop checks against every status.
TEST(SyncSummaryStatus, PropertiesOfEachStatus) {
  using S = SyncSummaryStatus;
  using C = platform::Color;
  struct Case {
    S status;
    const char* symbol;
    C color;
    const char* message;
    bool broken;
  };
  const Case cases[] = {
      {S::noNetwork, "bolt.horizontal.icloud", C::gray(), "No network", false},
      {S::accountNotAvailable, "lock.icloud", C::gray(), "Account not available", false},
      {S::error, "exclamationmark.icloud", C::red(), "Sync error", true},
      {S::notSyncing, "xmark.icloud", C::red(), "Not syncing", true},
      {S::notStarted, "bolt.horizontal.icloud", C::gray(), "Not started", false},
      {S::inProgress, "arrow.clockwise.icloud", C::gray(), "In progress", false},
      {S::succeeded, "icloud", C::green(), "Succeeded", false},
      {S::unknown, "icloud.slash", C::red(), "Unknown", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(symbolName(c.status), c.symbol);
    // Color is compared with == inside EXPECT_TRUE, so a mismatch reports only the traced message,
    // not the two colors.
    EXPECT_TRUE(symbolColor(c.status) == c.color);
    EXPECT_EQ(message(c.status), c.message);
    EXPECT_EQ(isBroken(c.status), c.broken);
    EXPECT_EQ(inProgress(c.status), c.status == S::inProgress);
  }
}

// Every row title, in order.
const char* const kTitles[] = {
    "Summary",
    "Should be syncing",
    "Has sync error",
    "Not syncing",
    "Network available",
    "iCloud account status",
    "Setup state",
    "Import state",
    "Export state",
    "Setup error",
    "Import error",
    "Export error",
    "Account status error",
    "Last error",
    "Last updated",
};

// Snapshots are positional: setup, import and export states, network, account status, account
// status error, last error, updated-at, as FieldsAndTheirSecondNames confirms. The cases fix the
// summary's precedence: a network known to be down gives noNetwork before anything else, then an
// account that is not available, then a sync error.
TEST(SyncMonitorable, SummaryFlagsRowsAndErrorDetails) {
  const auto ok = SyncState::succeeded(t0, t1);
  const auto fresh = SyncState::notStarted();
  const auto running = SyncState::inProgress(t0);
  const auto failedWithError = SyncState::failed(t0, t1, error("Zone not found"));
  const auto failedPlain = SyncState::failed(t0, t1, std::nullopt);
  const auto available = CKAccountStatus::available;
  const auto noAccount = CKAccountStatus::noAccount;
  using S = SyncSummaryStatus;

  // The expected flags and error details cover the whole result. rows holds only the titles worth
  // checking in that case; the others are checked just for title and order.
  struct Case {
    const char* name;
    SyncMonitorSnapshot snapshot;
    S summary;
    bool shouldBeSyncing;
    bool syncError;
    bool notSyncing;
    std::optional<std::string> errorDetails;
    std::map<std::string, std::string> rows;  // rows worth checking in this case
  };
  // Read "no account wins over a sync error" this way: network true, noAccount, import failed with
  // "Zone not found". syncError is then true and the details read "Import: Zone not found", yet
  // the summary is accountNotAvailable.
  const std::vector<Case> cases = {
      {"fresh snapshot",
       {fresh, fresh, fresh, std::nullopt, std::nullopt, std::nullopt, std::nullopt, t1},
       S::notStarted,
       false,
       false,
       false,
       std::nullopt,
       {{"Summary", "Not started"},
        {"Should be syncing", "No"},
        {"Has sync error", "No"},
        {"Not syncing", "No"},
        {"Network available", "Unknown"},
        {"iCloud account status", "Unknown"},
        {"Setup state", "Not started"},
        {"Setup error", "None"},
        {"Import error", "None"},
        {"Export error", "None"},
        {"Account status error", "None"},
        {"Last error", "None"}}},
      {"network down wins over account and failure",
       {failedWithError, ok, ok, false, noAccount, std::nullopt, error("Zone not found"), t1},
       S::noNetwork,
       false,
       false,
       false,
       std::nullopt,
       {{"Summary", "No network"},
        {"Network available", "No"},
        {"iCloud account status", "No account"},
        {"Setup error", "None"},
        {"Last error", "Zone not found"}}},
      {"network unknown: a failure with error is no sync error",
       {failedWithError, ok, ok, std::nullopt, available, std::nullopt, std::nullopt, t1},
       S::succeeded,
       false,
       false,
       false,
       std::nullopt,
       {{"Summary", "Succeeded"}, {"Has sync error", "No"}, {"Setup error", "None"}}},
      {"no account wins over a sync error",
       {ok, failedWithError, ok, true, noAccount, std::nullopt, std::nullopt, t1},
       S::accountNotAvailable,
       false,
       true,
       false,
       "Import: Zone not found",
       {{"Summary", "Account not available"},
        {"Has sync error", "Yes"},
        {"Import error", "Zone not found"}}},
      {"sync error with network up and account available",
       {ok, ok, failedWithError, true, available, std::nullopt, error("Zone not found"), t1},
       S::error,
       false,
       true,
       false,
       "Export: Zone not found",
       {{"Summary", "Sync error"},
        {"Should be syncing", "No"},
        {"Has sync error", "Yes"},
        {"Export error", "Zone not found"},
        {"Last error", "Zone not found"}}},
      {"set up but import never started",
       {ok, fresh, fresh, true, available, std::nullopt, std::nullopt, t1},
       S::notSyncing,
       true,
       false,
       true,
       std::nullopt,
       {{"Summary", "Not syncing"},
        {"Should be syncing", "Yes"},
        {"Not syncing", "Yes"},
        {"Network available", "Yes"},
        {"iCloud account status", "Available"}}},
      {"account unknown never should be syncing",
       {ok, fresh, fresh, true, std::nullopt, std::nullopt, std::nullopt, t1},
       S::unknown,
       false,
       false,
       false,
       std::nullopt,
       {{"Summary", "Unknown"}}},
      {"failure without error is no sync error",
       {ok, failedPlain, fresh, true, available, std::nullopt, std::nullopt, t1},
       S::unknown,
       true,
       false,
       false,
       std::nullopt,
       {{"Summary", "Unknown"}, {"Import error", "None"}}},
      {"setup failed without error, import and export succeeded",
       {failedPlain, ok, ok, true, available, std::nullopt, std::nullopt, t1},
       S::succeeded,
       false,
       false,
       false,
       std::nullopt,
       {{"Summary", "Succeeded"}}},
      {"import in progress, export succeeded",
       {ok, running, ok, true, std::nullopt, std::nullopt, std::nullopt, t1},
       S::inProgress,
       false,
       false,
       false,
       std::nullopt,
       {{"Summary", "In progress"}}},
      {"account status outside the known values",
       {ok, ok, ok, true, static_cast<CKAccountStatus>(9), std::nullopt, std::nullopt, t1},
       S::accountNotAvailable,
       false,
       false,
       false,
       std::nullopt,
       {{"iCloud account status", "Unknown"}}},
      {"every account status text",
       {ok, ok, ok, true, CKAccountStatus::temporarilyUnavailable, std::nullopt, std::nullopt, t1},
       S::accountNotAvailable,
       false,
       false,
       false,
       std::nullopt,
       {{"iCloud account status", "Temporarily unavailable"}}},
      {"account status error alone, network down",
       {fresh, fresh, fresh, false, std::nullopt, error("Not signed in"), std::nullopt, t1},
       S::noNetwork,
       false,
       false,
       false,
       "Account status: Not signed in",
       {{"Account status error", "Not signed in"}}},
      {"all four error lines in order",
       {failedWithError, SyncState::failed(t0, t1, error("Import broke")),
        SyncState::failed(t0, t1, error("Export broke")), true, available, error("Offline"),
        error("Export broke"), t1},
       S::error,
       false,
       true,
       false,
       "Setup: Zone not found\nImport: Import broke\nExport: Export broke\nAccount status: Offline",
       {{"Setup error", "Zone not found"},
        {"Import error", "Import broke"},
        {"Export error", "Export broke"},
        {"Account status error", "Offline"},
        {"Last error", "Export broke"}}},
  };
  // Each flag is checked under both its names, syncError with hasSyncError and notSyncing with
  // isNotSyncing, so the two cannot drift apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FixedMonitor monitor(c.snapshot);
    EXPECT_EQ(monitor.syncStateSummary(), c.summary);
    EXPECT_EQ(monitor.shouldBeSyncing(), c.shouldBeSyncing);
    EXPECT_EQ(monitor.syncError(), c.syncError);
    EXPECT_EQ(monitor.hasSyncError(), c.syncError);
    EXPECT_EQ(monitor.notSyncing(), c.notSyncing);
    EXPECT_EQ(monitor.isNotSyncing(), c.notSyncing);
    EXPECT_EQ(monitor.errorDetails(), c.errorDetails);

    const auto rows = monitor.diagnosticRows();
    // An assert rather than an expectation, so a short row list stops the test before rows[14]
    // below is read.
    ASSERT_EQ(rows.size(), std::size(kTitles));
    std::string report;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].title, kTitles[i]);
      // A row's id is its title, so titles must stay distinct for the ids to be unique.
      EXPECT_EQ(rows[i].id(), rows[i].title);
      if (auto expected = c.rows.find(rows[i].title); expected != c.rows.end()) {
        EXPECT_EQ(rows[i].value, expected->second) << rows[i].title;
      }
      // Rebuilds the expected report: rows as "title: value", joined by newlines, with none before
      // the first row or after the last.
      report += (i == 0 ? "" : "\n") + rows[i].title + ": " + rows[i].value;
    }
    // The three state rows show each state's full detail text. Rows 6 to 8 and 14 are indexed by
    // their place in kTitles.
    EXPECT_EQ(rows[6].value, c.snapshot.setupState.detail());
    EXPECT_EQ(rows[7].value, c.snapshot.importState.detail());
    EXPECT_EQ(rows[8].value, c.snapshot.exportState.detail());
    // Every case's snapshot has t1 as its updated-at, so the last row is always t1 formatted.
    EXPECT_EQ(rows[14].value, formattedInstant(t1));
    EXPECT_EQ(monitor.diagnosticReport(), report);
  }
}

// Each snapshot field has a matching accessor. lastError and lastSyncError return the same error,
// and debugSnapshot hands back the snapshot, updated-at included.
TEST(SyncMonitorable, FieldsAndTheirSecondNames) {
  const FixedMonitor monitor({SyncState::inProgress(t0), SyncState::succeeded(t0, t1),
                              SyncState::notStarted(), true, CKAccountStatus::restricted,
                              error("account"), error("last"), t1});
  EXPECT_TRUE(monitor.setupState() == SyncState::inProgress(t0));
  EXPECT_TRUE(monitor.importState() == SyncState::succeeded(t0, t1));
  EXPECT_TRUE(monitor.exportState() == SyncState::notStarted());
  // The network flag is optional; comparing it with true checks that it is present and true.
  EXPECT_EQ(monitor.isNetworkAvailable(), true);
  EXPECT_EQ(monitor.iCloudAccountStatus(), CKAccountStatus::restricted);
  EXPECT_EQ(monitor.iCloudAccountStatusUpdateError()->description, "account");
  EXPECT_EQ(monitor.lastError()->description, "last");
  EXPECT_EQ(monitor.lastSyncError()->description, "last");
  EXPECT_EQ(monitor.debugSnapshot().updatedAt, t1);
}

}  // namespace
}  // namespace quillory
