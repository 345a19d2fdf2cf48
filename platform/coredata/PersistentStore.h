// One loaded store: a SQLite database file in WAL mode (or a private in-memory database for a URL
// below "/dev/null").
//
// Layout of a file: one table per entity named after it (Z_PK row number, Z_OPT row version, one
// column per attribute, one column per to-one relationship holding the related row's Z_PK),
// Z_METADATA (the store's identifier and model name), Z_PRIMARYKEY (the last row number per
// entity, never reused), and, with history tracking, Z_TRANSACTION and Z_CHANGE. A save is one
// SQLite transaction holding the rows and their history, so a process killed at any point leaves
// the file with the whole save or without it.
//
// Opening never writes to a file it cannot read as a store: a corrupt file, a foreign database or
// a file locked away by data protection gives an error and stays as it is. Opening reads the
// header, the schema and the metadata, not the whole file (damage elsewhere shows in the query
// that touches it); only a file that fails to open is checked whole, to say what is wrong. An
// open writes nothing when the file already holds the schema, so it never waits for a writer.
//
// Write transactions: `beginWriteTransaction` takes the store's writer lock (waiting for other
// writers, in any process) and keeps it across several saves, so reads through it see the newest
// committed data plus its own saves, and nobody commits in between; `commitWriteTransaction` makes
// all of it visible at once, and dropping the transaction uncommitted discards it. A file store
// runs it on a connection of its own; an in-memory store on its only connection, whose other users
// then see the uncommitted rows. After a large write the write-ahead log is checkpointed and
// truncated as far as readers allow, so later processes have no long log to replay.
//
// Thread-safety: every operation takes the store's lock; the contexts call it from their own
// threads. The remote-change watcher runs on a thread of its own, stopped and joined by the
// destructor.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/coredata/MergePolicy.h"
#include "platform/coredata/PersistentHistory.h"
#include "platform/coredata/PersistentStoreDescription.h"
#include "platform/coredata/Predicate.h"
#include "platform/foundation/Error.h"

namespace platform {

namespace coredata_detail {
class Connection;
}

class ManagedObject;

class PersistentStore {
 public:
  // Opens or creates the store of `description` for `model`. `coordinatorID` marks the history
  // this coordinator writes, so its own saves do not come back as remote changes.
  [[nodiscard]] static Result<std::unique_ptr<PersistentStore>> open(
      const PersistentStoreDescription& description, const ManagedObjectModel& model,
      std::string coordinatorID);
  ~PersistentStore();
  PersistentStore(const PersistentStore&) = delete;
  PersistentStore& operator=(const PersistentStore&) = delete;

  [[nodiscard]] const std::string& identifier() const { return identifier_; }
  [[nodiscard]] const std::optional<std::filesystem::path>& url() const { return description_.url; }
  [[nodiscard]] const PersistentStoreDescription& description() const { return description_; }
  [[nodiscard]] bool isInMemory() const { return inMemory_; }

  // ---- Used by contexts
  struct Row {
    std::int64_t primaryKey = 0;
    std::int64_t version = 0;
    std::vector<AttributeValue> values;   // by attribute index
    std::vector<std::int64_t> toOneKeys;  // by relationship index; 0: none or to-many
  };

  // A read snapshot: the store as it was when the snapshot was taken (a query generation).
  class Snapshot;
  [[nodiscard]] Result<std::shared_ptr<Snapshot>> openSnapshot();

  // Rows of `entity` matching `request` (predicate, sort, limit); nullptr snapshot: the newest
  // data.
  [[nodiscard]] Result<std::vector<Row>> fetchRows(const EntityDescription& entity,
                                                   const FetchRequest& request, Snapshot* snapshot);
  [[nodiscard]] Result<std::vector<Row>> fetchRowsByKey(const EntityDescription& entity,
                                                        const std::vector<std::int64_t>& keys,
                                                        Snapshot* snapshot);
  // Rows of `entity` whose to-one relationship `relationship` holds row `key`.
  [[nodiscard]] Result<std::vector<Row>> fetchRowsRelatedTo(const EntityDescription& entity,
                                                            std::string_view relationship,
                                                            std::int64_t key, Snapshot* snapshot);
  [[nodiscard]] Result<std::int64_t> count(const EntityDescription& entity,
                                           const FetchRequest& request, Snapshot* snapshot);

  struct SaveRequest {
    std::vector<ManagedObject*> inserted;
    std::vector<ManagedObject*> updated;
    std::vector<ManagedObject*> deleted;
    std::optional<std::string> author;
    std::optional<std::string> contextName;
    MergePolicy mergePolicy = MergePolicy::error;
  };
  // A save in two steps, so that one save over several stores commits in all of them or in none:
  // `beginSave` writes the changes inside a write transaction that nobody else sees yet; `commit`
  // makes them visible and only then gives the inserted objects their permanent identity and every
  // object its new row version. Dropped uncommitted (or after a failed commit), it rolls back and
  // nothing changed, in the file or in the objects. While open it holds the store's connection, so
  // a save over several stores begins them in one fixed order (by identifier).
  class PendingSave {
   public:
    ~PendingSave();
    PendingSave(const PendingSave&) = delete;
    PendingSave& operator=(const PendingSave&) = delete;
    [[nodiscard]] Status commit();

   private:
    friend class PersistentStore;
    PendingSave(PersistentStore& store, std::unique_lock<std::mutex> lock,
                coredata_detail::Connection& db, bool nested)
        : store_(store), lock_(std::move(lock)), db_(db), nested_(nested) {}

    PersistentStore& store_;
    std::unique_lock<std::mutex> lock_;
    coredata_detail::Connection& db_;  // the store's, or the write transaction's it is part of
    const bool nested_;                // a savepoint inside a write transaction
    std::vector<std::pair<ManagedObject*, std::int64_t>> newKeys_;
    std::vector<std::pair<ManagedObject*, std::int64_t>> newVersions_;
    bool open_ = true;
  };
  // Inside `transaction` when given: written there, to become visible when it commits.
  [[nodiscard]] Result<std::unique_ptr<PendingSave>> beginSave(const SaveRequest& request,
                                                               Snapshot* transaction = nullptr);
  // Both steps at once: the changes in one transaction, all or nothing.
  [[nodiscard]] Status save(const SaveRequest& request, Snapshot* transaction = nullptr);

  // See "Write transactions" above. A transaction is also a snapshot: fetches given it read
  // through it.
  [[nodiscard]] Result<std::shared_ptr<Snapshot>> beginWriteTransaction();
  [[nodiscard]] Status commitWriteTransaction(Snapshot& transaction);
  // Copies the write-ahead log into the file and truncates it, waiting at most `patience` for
  // readers; what readers still need stays. Nothing to do for a small log.
  void checkpointIfLarge(std::chrono::milliseconds patience = std::chrono::milliseconds(0));

  [[nodiscard]] Result<std::vector<PersistentHistoryTransaction>> history(
      const PersistentHistoryChangeRequest& request, Snapshot* snapshot);
  // Token of the newest transaction; nullopt without history.
  [[nodiscard]] std::optional<PersistentHistoryToken> currentHistoryToken();

  // The identifier and newest history token of the store file at `url`, read without loading
  // the store (no schema work, no watcher); nullopt when the file is missing, protected, damaged
  // or without history.
  [[nodiscard]] static std::optional<PersistentHistoryToken> newestHistoryTokenOfFile(
      const std::filesystem::path& url);

  // Calls `onRemoteChange` (on the watcher thread) with the newest token whenever history written
  // by another coordinator appears. Only for file stores (an in-memory store succeeds without a
  // watcher); once. Fails when the watch cannot be set up; the store works on without it.
  [[nodiscard]] Status startWatching(
      std::function<void(const PersistentHistoryToken&)> onRemoteChange);

 private:
  PersistentStore(PersistentStoreDescription description, const ManagedObjectModel& model,
                  std::string coordinatorID);
  Status openDatabase();
  Status createSchema();
  Result<std::vector<Row>> queryRows(coredata_detail::Connection& connection,
                                     const EntityDescription& entity, const std::string& sql,
                                     const std::vector<AttributeValue>& arguments);
  coredata_detail::Connection& readConnection(Snapshot* snapshot);
  Status writeChanges(coredata_detail::Connection& db, const SaveRequest& request,
                      std::vector<std::pair<ManagedObject*, std::int64_t>>& newKeys,
                      std::vector<std::pair<ManagedObject*, std::int64_t>>& newVersions);
  // After a commit: tells other processes' watchers, and keeps the write-ahead log short.
  void announceCommit();
  [[nodiscard]] std::string selectColumnsOf(const EntityDescription& entity) const;
  void watch();
  void checkForeignHistory();

  // Set once at creation.
  const PersistentStoreDescription description_;
  const ManagedObjectModel& model_;
  const std::string coordinatorID_;
  const bool inMemory_;
  // The columns a query of each of the model's entities reads, spelled out once: a look-up by id
  // is asked once per imported object.
  std::unordered_map<const EntityDescription*, std::string> selectColumns_;
  std::string identifier_;

  std::mutex mutex_;  // guards connection_
  std::unique_ptr<coredata_detail::Connection> connection_;

  // Watcher thread only (after start).
  std::unique_ptr<coredata_detail::Connection> watchConnection_;
  std::int64_t lastSeenTransaction_ = 0;
  std::function<void(const PersistentHistoryToken&)> onRemoteChange_;
  std::thread watcher_;
  int stopPipe_[2] = {-1, -1};
  int inotify_ = -1;
};

}  // namespace platform
