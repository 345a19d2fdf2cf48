/*
 * Keeps the objects of one model in one SQLite file, or an in-memory database, and answers
 * fetches, counts, saves and history queries on it. `open` checks the model's names, opens the
 * file without writing anything unless it already looks like a store, then creates or extends the
 * schema and reads the store identifier from Z_METADATA. Reads run on the store's own connection
 * under `mutex_` or on a snapshot with a connection of its own; a save holds `mutex_` through its
 * PendingSave until commit, when objects take their new keys and versions. After each commit the
 * file is touched, and a watcher thread started by `startWatching` reads new Z_TRANSACTION rows
 * and reports those another coordinator wrote.
 */
#include "platform/coredata/PersistentStore.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <unordered_map>

#include "platform/coredata/CoreDataErrors.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/detail/Sqlite.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileProtection.h"
#include "platform/foundation/ProtectedData.h"
#include "platform/foundation/UUID.h"

namespace platform {

using coredata_detail::Connection;
using coredata_detail::sqlName;
using coredata_detail::Statement;

namespace {

std::string fileName(const std::filesystem::path& path) { return path.filename().string(); }

// Columns read for one row: Z_PK, Z_OPT, the attributes, the to-one relationships.
std::string selectColumns(const EntityDescription& entity) {
  // The order here is the order `queryRows` reads by position: an entity with attributes title and
  // date, a to-one folder and a to-many tags selects Z_PK, Z_OPT, title, date, folder, and tags
  // gets no column.
  std::string sql = "Z_PK, Z_OPT";
  for (const auto& a : entity.attributes) sql += ", " + sqlName(a.name);
  for (const auto& r : entity.relationships) {
    if (!r.toMany) sql += ", " + sqlName(r.name);
  }
  return sql;
}

bool isIdentifier(const std::string& name) {
  // Names become table and column names, so an empty name or one starting with a digit is refused;
  // "2x" fails and "title_2" passes.
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  // Names starting with "Z_" would collide with the store's own Z_PK and Z_OPT columns and Z_
  // tables.
  if (name.rfind("Z_", 0) == 0) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

// The process number as decimal text, written into each history transaction's processID column.
std::string currentProcessID() { return std::to_string(::getpid()); }

// WHERE clause of a predicate over `columns` (name to attribute type), with the bound values.
Status predicateSQL(const EntityDescription& entity, const std::optional<Predicate>& predicate,
                    std::string& sql, std::vector<AttributeValue>& arguments) {
  // Without a predicate the SQL and the arguments stay as they are.
  if (!predicate) return {};
  std::string where;
  for (const auto& c : predicate->comparisons()) {
    // Only attributes can be compared; a relationship or unknown key fails before any SQL is built
    // or run.
    const int index = entity.attributeIndex(c.key);
    if (index < 0) {
      return Error{kCocoaErrorDomain, kCoreDataError,
                   "keypath " + c.key + " not found in entity " + entity.name};
    }
    if (!where.empty()) where += " AND ";
    const std::string column = sqlName(c.key);
    switch (c.op) {
      // IS, unlike =, is true for two NULLs, so comparing with nil matches rows without a value;
      // only the first value of the comparison is used.
      case Predicate::Operator::equal:
        where += column + " IS ?";
        arguments.push_back(c.values.front());
        break;
      case Predicate::Operator::notEqual:
        where += column + " IS NOT ?";
        arguments.push_back(c.values.front());
        break;
      // IN never matches NULL, so nil values are split out: values {1, nil, 3} give "(col IN (?,
      // ?) OR col IS NULL)" with arguments 1 and 3, and a list with no values gives "(0)", which
      // matches nothing.
      case Predicate::Operator::in: {
        std::string list;
        bool withNil = false;
        for (const auto& v : c.values) {
          if (isNil(v)) {
            withNil = true;
            continue;
          }
          list += list.empty() ? "?" : ", ?";
          arguments.push_back(v);
        }
        where += "(" + (list.empty() ? std::string("0") : column + " IN (" + list + ")") +
                 (withNil ? " OR " + column + " IS NULL" : "") + ")";
        break;
      }
    }
  }
  // All comparisons are joined with AND; callers append further conditions after this clause.
  sql += " WHERE " + where;
  return {};
}

}  // namespace

// A read snapshot or a write transaction: an open SQLite transaction, rolled back unless it was
// committed. Usually on a connection of its own; a write transaction of an in-memory store borrows
// the store's connection (and its lock).
class PersistentStore::Snapshot {
 public:
  // Used for read snapshots and for write transactions of file stores; `writing` decides whether a
  // commit or save will accept it.
  Snapshot(std::unique_ptr<Connection> connection, bool writing)
      : owned_(std::move(connection)), connection_(owned_.get()), writing_(writing) {}
  // The in-memory store has a single connection, so its write transaction shares it and keeps a
  // pointer to the store mutex for the rollback.
  Snapshot(Connection& borrowed, std::mutex& lock)
      : connection_(&borrowed), lock_(&lock), writing_(true) {}
  // Only a transaction still open is rolled back; a commit, successful or not, marks it ended
  // first.
  ~Snapshot() {
    if (!open_) return;
    // The borrowed connection is the store's own, so the rollback takes the store mutex like every
    // other use of it.
    if (lock_ != nullptr) {
      std::lock_guard lock(*lock_);
      (void)connection_->exec("ROLLBACK");
    } else {
      (void)connection_->exec("ROLLBACK");
    }
  }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  Connection& connection() { return *connection_; }
  [[nodiscard]] bool writing() const { return writing_; }
  [[nodiscard]] bool open() const { return open_; }
  void ended() { open_ = false; }

 private:
  // Empty when the connection is borrowed; the owned connection closes with the snapshot.
  std::unique_ptr<Connection> owned_;
  Connection* connection_;
  std::mutex* lock_ = nullptr;
  const bool writing_;
  bool open_ = true;
};

namespace {

// A write-ahead log past this size is checkpointed and truncated after the write that grew it.
constexpr std::uintmax_t kLargeLogBytes = 4u << 20;
// A writer that keeps the lock across a long import makes other writers wait for all of it.
constexpr int kWriteTransactionPatienceMilliseconds = 120000;

// Runs `sql`, trying again while another process holds the lock that it needs: switching a new
// file to write-ahead logging answers "busy" at once, without waiting as statements do.
Status execWaitingForLocks(Connection& db, const std::string& sql) {
  // Retries every 2 ms until the busy timeout has passed, then returns the last status, whether
  // success, another error or busy.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(coredata_detail::kBusyTimeoutMilliseconds);
  for (;;) {
    Status status = db.exec(sql);
    if (status.ok() || !coredata_detail::isBusy(status.error().code) ||
        std::chrono::steady_clock::now() > deadline) {
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Whether the file already holds every table, column, index and metadata key that the schema
// below would create, so that opening it needs no write (and never waits for a writer).
bool holdsSchema(Connection& db, const ManagedObjectModel& model) {
  std::set<std::string> names;
  {
    // Tables and indexes share `sqlite_schema`, so one set of names serves both checks below.
    auto stmt = db.prepare("SELECT name FROM sqlite_schema");
    if (!stmt) return false;
    Statement query(*stmt);
    while (query.step() == SQLITE_ROW) names.insert(query.textColumn(0));
  }
  // The history tables and their index must be there whether or not this store tracks history,
  // since the schema always creates them.
  for (const char* name :
       {"Z_METADATA", "Z_PRIMARYKEY", "Z_TRANSACTION", "Z_CHANGE", "Z_CHANGE_TRANSACTION"}) {
    if (!names.count(name)) return false;
  }
  for (const auto& entity : model.entities()) {
    if (!names.count(entity.name)) return false;
    std::set<std::string> columns;
    {
      auto stmt = db.prepare("SELECT name FROM pragma_table_info(?)");
      if (!stmt) return false;
      Statement info(*stmt);
      info.bindText(1, entity.name);
      while (info.step() == SQLITE_ROW) columns.insert(info.textColumn(0));
    }
    for (const auto& a : entity.attributes) {
      if (!columns.count(a.name)) return false;
      // Every uuid attribute needs its index, named entity_attribute.
      if (a.type == AttributeType::uuid && !names.count(entity.name + "_" + a.name)) return false;
    }
    for (const auto& r : entity.relationships) {
      if (r.toMany) continue;
      // A to-one relationship needs both its column and its index; a to-many one has none.
      if (!columns.count(r.name) || !names.count(entity.name + "_" + r.name)) return false;
    }
  }
  auto stmt = db.prepare(
      "SELECT count(*) FROM Z_METADATA WHERE key IN ('NSStoreUUID', 'NSStoreModelName', "
      "'format')");
  if (!stmt) return false;
  Statement query(*stmt);
  // All three metadata keys must be present; with any missing, `createSchema` writes and inserts
  // the absent ones.
  return query.step() == SQLITE_ROW && query.intColumn(0) == 3;
}

}  // namespace

PersistentStore::PersistentStore(PersistentStoreDescription description,
                                 const ManagedObjectModel& model, std::string coordinatorID)
    : description_(std::move(description)),
      model_(model),
      coordinatorID_(std::move(coordinatorID)),
      inMemory_(description_.isInMemory()) {
  // The column lists are built once per entity of the model, keyed by address, so `model_` must
  // outlive the store.
  for (const auto& entity : model_.entities())
    selectColumns_.emplace(&entity, selectColumns(entity));
}

std::string PersistentStore::selectColumnsOf(const EntityDescription& entity) const {
  auto it = selectColumns_.find(&entity);
  // An entity not from this model still gets its column list, built on each call.
  return it != selectColumns_.end() ? it->second : selectColumns(entity);
}

PersistentStore::~PersistentStore() {
  // A byte on the stop pipe makes the watcher's poll return with its first descriptor set, so the
  // loop ends and the join returns.
  if (watcher_.joinable()) {
    const char stop = 1;
    (void)!::write(stopPipe_[1], &stop, 1);
    watcher_.join();
  }
  // Only descriptors that were opened are closed, after the watcher has stopped reading them.
  for (int fd : stopPipe_) {
    if (fd >= 0) ::close(fd);
  }
}

Result<std::unique_ptr<PersistentStore>> PersistentStore::open(
    const PersistentStoreDescription& description, const ManagedObjectModel& model,
    std::string coordinatorID) {
  // A description without URL fails before anything is created or opened.
  if (!description.url) {
    return Error{kCocoaErrorDomain, kFileReadCorruptFileError, "The store description has no URL."};
  }
  // Every entity, attribute and relationship name must pass `isIdentifier`; one bad name refuses
  // the whole model.
  for (const auto& entity : model.entities()) {
    bool ok = isIdentifier(entity.name);
    for (const auto& a : entity.attributes) ok = ok && isIdentifier(a.name);
    for (const auto& r : entity.relationships) ok = ok && isIdentifier(r.name);
    if (!ok) {
      return Error{kCocoaErrorDomain, kPersistentStoreIncompatibleSchemaError,
                   "The model " + model.name() + " has names a store cannot hold."};
    }
  }
  std::unique_ptr<PersistentStore> store(
      new PersistentStore(description, model, std::move(coordinatorID)));
  // On failure the store is destroyed here, closing whatever connection it had opened.
  if (auto status = store->openDatabase(); !status.ok()) return status.error();
  if (auto status = store->createSchema(); !status.ok()) return status.error();
  return store;
}

Status PersistentStore::openDatabase() {
  // An in-memory store skips the file checks and write-ahead logging; each gets a database of its
  // own.
  if (inMemory_) {
    auto connection = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!connection) return connection.error();
    connection_ = std::move(*connection);
    return {};
  }
  const std::filesystem::path& path = *description_.url;
  // Read before opening, since opening with CREATE makes the file.
  const bool exists = FileManager::fileExists(path);
  if (exists) {
    auto protection = fileProtection(path);
    // A file without readable protection is treated as protected until first unlock.
    const FileProtectionType type =
        protection ? *protection : FileProtectionType::completeUntilFirstUserAuthentication;
    // A file the locked device cannot read fails with a permission error before SQLite touches it.
    if (!canOpenFileWithProtection(type)) {
      return Error{kCocoaErrorDomain, kFileReadNoPermissionError,
                   "The file \"" + fileName(path) +
                       "\" couldn't be opened because the device is locked and the file is "
                       "protected."};
    }
  }
  // Read-only opens without CREATE, so a missing file fails to open rather than being made.
  const bool readOnly = description_.option(NSReadOnlyPersistentStoreOption);
  auto connection = Connection::open(
      path.string(), readOnly ? SQLITE_OPEN_READONLY
                              : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  if (!connection) return connection.error();
  Connection& db = **connection;

  // Look before writing anything: a file that is not a sound store stays exactly as it is. The
  // header and the schema are read here; the whole file is checked only once it failed to open,
  // to say what is wrong with it.
  auto corrupt = [&](std::string why) {
    // quick_check(1) reports at most one problem; its text replaces the reason given whenever it
    // is not "ok".
    if (auto stmt = db.prepare("PRAGMA quick_check(1)")) {
      Statement check(*stmt);
      if (check.step() == SQLITE_ROW && check.textColumn(0) != "ok") why = check.textColumn(0);
    }
    return Error{kCocoaErrorDomain, kFileReadCorruptFileError,
                 "The store file \"" + path.string() + "\" is damaged or not a store (" + why +
                     "); it was left as it is."};
  };
  {
    // Counts every schema entry and the Z_METADATA table: an empty database, as a new file is,
    // passes; one with tables but no Z_METADATA is refused; a file that is not SQLite fails to
    // prepare or step.
    auto stmt = db.prepare(
        "SELECT (SELECT count(*) FROM sqlite_schema), "
        "(SELECT count(*) FROM sqlite_schema WHERE name = 'Z_METADATA')");
    if (!stmt) return corrupt(stmt.error().description);
    Statement check(*stmt);
    if (check.step() != SQLITE_ROW) return corrupt(db.error("schema").description);
    if (check.intColumn(0) > 0 && check.intColumn(1) == 0) {
      return corrupt("a database of another kind");
    }
  }
  if (!readOnly) {
    // The first write to the file comes only after the check above, and only for writable stores.
    if (auto status = execWaitingForLocks(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
        !status.ok()) {
      return status.error();
    }
  }
  // Protection is set only on a file this call created; a failure to set it is ignored.
  if (!exists) {
    // New stores get the platform's default protection.
    (void)setFileProtection(path, FileProtectionType::completeUntilFirstUserAuthentication);
  }
  connection_ = std::move(*connection);
  return {};
}

Status PersistentStore::createSchema() {
  // The store mutex is held through schema creation and the metadata read.
  std::lock_guard lock(mutex_);
  Connection& db = *connection_;
  const bool readOnly = description_.option(NSReadOnlyPersistentStoreOption);
  // A file already holding the schema skips all writing; a read-only store never writes and goes
  // straight to reading metadata.
  if (!readOnly && !holdsSchema(db, model_)) {
    // BEGIN IMMEDIATE takes the write lock at once, so two processes creating the schema run one
    // after the other, and with IF NOT EXISTS and INSERT OR IGNORE the second changes nothing.
    if (auto status = db.exec("BEGIN IMMEDIATE"); !status.ok()) return status;
    std::string sql =
        "CREATE TABLE IF NOT EXISTS Z_METADATA (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS Z_PRIMARYKEY (entity TEXT PRIMARY KEY, max INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS Z_TRANSACTION (Z_PK INTEGER PRIMARY KEY AUTOINCREMENT, "
        "timestamp REAL NOT NULL, author TEXT, contextName TEXT, bundleID TEXT, processID TEXT, "
        "coordinator TEXT);"
        "CREATE TABLE IF NOT EXISTS Z_CHANGE (Z_PK INTEGER PRIMARY KEY, transactionID INTEGER "
        "NOT NULL, entity TEXT NOT NULL, objectPK INTEGER NOT NULL, changeType INTEGER NOT NULL, "
        "updatedProperties TEXT);"
        "CREATE INDEX IF NOT EXISTS Z_CHANGE_TRANSACTION ON Z_CHANGE (transactionID);";
    // Entity tables start with only Z_PK and Z_OPT; every other column is added by ALTER below,
    // the same path for new files and for files of an older model.
    for (const auto& entity : model_.entities()) {
      sql += "CREATE TABLE IF NOT EXISTS " + sqlName(entity.name) +
             " (Z_PK INTEGER PRIMARY KEY, Z_OPT INTEGER NOT NULL);";
    }
    Status status = db.exec(sql);
    // Columns the model gained since the file was made are added; none is ever dropped.
    for (const auto& entity : model_.entities()) {
      // `status` keeps the first failure, and the remaining entities are skipped.
      if (!status.ok()) break;
      std::set<std::string> existing;
      auto stmt = db.prepare("SELECT name FROM pragma_table_info(?)");
      if (!stmt) {
        status = stmt.error();
        break;
      }
      {
        Statement info(*stmt);
        info.bindText(1, entity.name);
        while (info.step() == SQLITE_ROW) existing.insert(info.textColumn(0));
      }
      std::string alter;
      for (const auto& a : entity.attributes) {
        if (!existing.count(a.name)) {
          alter += "ALTER TABLE " + sqlName(entity.name) + " ADD COLUMN " + sqlName(a.name) + " " +
                   coredata_detail::columnType(a.type) + ";";
        }
        if (a.type == AttributeType::uuid) {
          alter += "CREATE INDEX IF NOT EXISTS " + sqlName(entity.name + "_" + a.name) + " ON " +
                   sqlName(entity.name) + " (" + sqlName(a.name) + ");";
        }
      }
      for (const auto& r : entity.relationships) {
        // A to-many relationship has no column; the rows of its to-one side hold the key.
        if (r.toMany) continue;
        if (!existing.count(r.name)) {
          alter += "ALTER TABLE " + sqlName(entity.name) + " ADD COLUMN " + sqlName(r.name) +
                   " INTEGER;";
        }
        // The index on each to-one column serves the lookups by related key and the clearing of
        // references when a row is deleted.
        alter += "CREATE INDEX IF NOT EXISTS " + sqlName(entity.name + "_" + r.name) + " ON " +
                 sqlName(entity.name) + " (" + sqlName(r.name) + ");";
      }
      if (!alter.empty()) status = db.exec(alter);
    }
    if (status.ok()) {
      auto stmt = db.prepare("INSERT OR IGNORE INTO Z_METADATA (key, value) VALUES (?, ?)");
      if (!stmt) {
        status = stmt.error();
      } else {
        // INSERT OR IGNORE keeps existing values: a fresh UUID is made on every pass, but only a
        // file without NSStoreUUID stores it, so an extended older file keeps its identifier.
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"NSStoreUUID", UUID::random().uuidString()},
              {"NSStoreModelName", model_.name()},
              {"format", "1"}}) {
          Statement insert(*stmt);
          insert.bindText(1, key);
          insert.bindText(2, value);
          if (insert.step() != SQLITE_DONE) {
            status = db.error("metadata");
            break;
          }
        }
      }
    }
    // Any failure rolls back every change of this pass, leaving the file's schema as it was.
    if (!status.ok()) {
      (void)db.exec("ROLLBACK");
      return status;
    }
    if (auto commit = db.exec("COMMIT"); !commit.ok()) {
      (void)db.exec("ROLLBACK");
      return commit;
    }
  }
  // The metadata is read on every open, whether or not the schema was written above.
  auto stmt = db.prepare("SELECT key, value FROM Z_METADATA");
  if (!stmt) return stmt.error();
  Statement read(*stmt);
  while (read.step() == SQLITE_ROW) {
    const std::string key = read.textColumn(0);
    if (key == "NSStoreUUID") identifier_ = read.textColumn(1);
    // A store made for a model of another name is refused.
    if (key == "NSStoreModelName" && read.textColumn(1) != model_.name()) {
      return Error{kCocoaErrorDomain, kPersistentStoreIncompatibleSchemaError,
                   "The store was made for the model " + read.textColumn(1) + ", not " +
                       model_.name() + "."};
    }
  }
  // Reached by a read-only file that lacks its metadata.
  if (identifier_.empty()) {
    return Error{kCocoaErrorDomain, kFileReadCorruptFileError, "The store has no identifier."};
  }
  return {};
}

Result<std::shared_ptr<PersistentStore::Snapshot>> PersistentStore::openSnapshot() {
  // In memory there is no second connection; the empty pointer reaches readers as null, so they
  // read the store's own connection.
  if (inMemory_) return std::shared_ptr<Snapshot>();
  auto connection = Connection::open(description_.url->string(), SQLITE_OPEN_READONLY);
  if (!connection) return connection.error();
  if (auto status = (*connection)->exec("BEGIN"); !status.ok()) return status.error();
  // The snapshot starts with the first read.
  if (auto status = (*connection)->exec("SELECT count(*) FROM Z_METADATA"); !status.ok())
    return status.error();
  // Marked not writing, so `commitWriteTransaction` and `beginSave` refuse it.
  return std::make_shared<Snapshot>(std::move(*connection), false);
}

Result<std::shared_ptr<PersistentStore::Snapshot>> PersistentStore::beginWriteTransaction() {
  // A read-only store refuses before any connection is opened.
  if (description_.option(NSReadOnlyPersistentStoreOption)) {
    return Error{kCocoaErrorDomain, kPersistentStoreSaveError, "The store is read-only."};
  }
  if (inMemory_) {
    // The mutex is held only while BEGIN runs; the snapshot keeps a pointer to it for its
    // rollback.
    std::lock_guard lock(mutex_);
    if (auto status = connection_->exec("BEGIN IMMEDIATE"); !status.ok()) return status.error();
    return std::make_shared<Snapshot>(*connection_, mutex_);
  }
  auto connection =
      Connection::open(description_.url->string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!connection) return connection.error();
  // 120000 ms, two minutes, so this writer waits out another's long import instead of failing
  // after the usual busy timeout.
  sqlite3_busy_timeout((*connection)->db(), kWriteTransactionPatienceMilliseconds);
  // BEGIN IMMEDIATE takes the write lock now, so the saves inside never wait for it.
  if (auto status = (*connection)->exec("PRAGMA synchronous=NORMAL; BEGIN IMMEDIATE");
      !status.ok()) {
    return status.error();
  }
  return std::make_shared<Snapshot>(std::move(*connection), true);
}

Status PersistentStore::commitWriteTransaction(Snapshot& transaction) {
  // Only an open write transaction can commit; a read snapshot or one already ended is refused.
  if (!transaction.writing() || !transaction.open()) {
    return Error{kCocoaErrorDomain, kPersistentStoreSaveError, "The write transaction has ended."};
  }
  {
    // The mutex covers the commit because an in-memory transaction uses the store's own
    // connection.
    std::lock_guard lock(mutex_);
    Status status = transaction.connection().exec("COMMIT");
    // A failed COMMIT is rolled back and marked ended, so the destructor does not roll back again.
    if (!status.ok()) {
      (void)transaction.connection().exec("ROLLBACK");
      transaction.ended();
      return status;
    }
    transaction.ended();
  }
  // Announced after the mutex is released, since the checkpoint in `announceCommit` takes the same
  // non-recursive mutex.
  announceCommit();
  return {};
}

void PersistentStore::announceCommit() {
  // An in-memory store has no file and no other process to tell.
  if (inMemory_) return;
  // The commit reaches other processes through the shared memory index, which file watches do not
  // see; touching the file tells their watchers that there is a committed change to read.
  (void)::utimensat(AT_FDCWD, description_.url->c_str(), nullptr, 0);
  checkpointIfLarge();
}

// Runs only when the log file has reached 4 MiB: a 3 MiB log is left alone, a 5 MiB log is
// checkpointed.
void PersistentStore::checkpointIfLarge(std::chrono::milliseconds patience) {
  if (inMemory_ || description_.option(NSReadOnlyPersistentStoreOption)) return;
  std::error_code error;
  // A missing log file sets `error` and nothing is done.
  const auto size = std::filesystem::file_size(description_.url->string() + "-wal", error);
  if (error || size < kLargeLogBytes) return;
  std::lock_guard lock(mutex_);
  sqlite3* db = connection_->db();
  // Truncating waits for readers through the busy handler; without patience it copies what it can
  // and leaves the rest for a later write.
  sqlite3_busy_timeout(db, static_cast<int>(patience.count()));
  (void)sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  // The store connection gets back its usual busy timeout.
  sqlite3_busy_timeout(db, coredata_detail::kBusyTimeoutMilliseconds);
}

Connection& PersistentStore::readConnection(Snapshot* snapshot) {
  // Callers hold the store mutex while they use the returned connection.
  return snapshot != nullptr ? snapshot->connection() : *connection_;
}

// Reads columns in the order `selectColumns` writes them. Each to-one slot takes the column's key,
// with NULL read as 0, and each to-many slot stays 0; for relationships [tags (to-many), folder
// (to-one)] a row gets {0, folder's key}.
Result<std::vector<PersistentStore::Row>> PersistentStore::queryRows(
    Connection& connection, const EntityDescription& entity, const std::string& sql,
    const std::vector<AttributeValue>& arguments) {
  auto stmt = connection.prepare(sql);
  if (!stmt) return stmt.error();
  Statement query(*stmt);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    query.bind(static_cast<int>(i + 1), arguments[i]);
  }
  std::vector<Row> rows;
  int rc;
  // Any step that ends other than in DONE returns an error and drops the rows read so far.
  while ((rc = query.step()) == SQLITE_ROW) {
    Row row;
    row.primaryKey = query.intColumn(0);
    row.version = query.intColumn(1);
    int column = 2;
    row.values.reserve(entity.attributes.size());
    for (const auto& a : entity.attributes)
      row.values.push_back(query.valueColumn(column++, a.type));
    row.toOneKeys.assign(entity.relationships.size(), 0);
    for (std::size_t r = 0; r < entity.relationships.size(); ++r) {
      if (entity.relationships[r].toMany) continue;
      row.toOneKeys[r] = query.isNull(column) ? 0 : query.intColumn(column);
      ++column;
    }
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) return connection.error("fetch " + entity.name, rc);
  return rows;
}

Result<std::vector<PersistentStore::Row>> PersistentStore::fetchRows(
    const EntityDescription& entity, const FetchRequest& request, Snapshot* snapshot) {
  // Rows come ordered by the sort keys and then by Z_PK, so rows with equal sort values always
  // come in the same order.
  std::string sql = "SELECT " + selectColumnsOf(entity) + " FROM " + sqlName(entity.name);
  std::vector<AttributeValue> arguments;
  if (auto status = predicateSQL(entity, request.predicate, sql, arguments); !status.ok())
    return status.error();
  std::string order;
  for (const auto& sort : request.sortDescriptors) {
    // Sort keys must be attributes; anything else fails before the query runs.
    if (entity.attributeIndex(sort.key) < 0) {
      return Error{kCocoaErrorDomain, kCoreDataError,
                   "keypath " + sort.key + " not found in entity " + entity.name};
    }
    order += sqlName(sort.key) + (sort.ascending ? " ASC, " : " DESC, ");
  }
  sql += " ORDER BY " + order + "Z_PK";
  // A limit of 0 adds no LIMIT.
  if (request.fetchLimit > 0) sql += " LIMIT " + std::to_string(request.fetchLimit);
  // The SQL is built without the lock, which is held only while the query runs.
  std::lock_guard lock(mutex_);
  return queryRows(readConnection(snapshot), entity, sql, arguments);
}

Result<std::vector<PersistentStore::Row>> PersistentStore::fetchRowsByKey(
    const EntityDescription& entity, const std::vector<std::int64_t>& keys, Snapshot* snapshot) {
  std::vector<AttributeValue> arguments(keys.begin(), keys.end());
  std::string list;
  // One placeholder per key; rows come ordered by key, not in the order of `keys`, and a key with
  // no row is simply absent.
  for (std::size_t i = 0; i < keys.size(); ++i) list += i == 0 ? "?" : ", ?";
  const std::string sql = "SELECT " + selectColumnsOf(entity) + " FROM " + sqlName(entity.name) +
                          " WHERE Z_PK IN (" + list + ") ORDER BY Z_PK";
  std::lock_guard lock(mutex_);
  return queryRows(readConnection(snapshot), entity, sql, arguments);
}

Result<std::vector<PersistentStore::Row>> PersistentStore::fetchRowsRelatedTo(
    const EntityDescription& entity, std::string_view relationship, std::int64_t key,
    Snapshot* snapshot) {
  // The relationship must be a to-one column of `entity`; the rows whose column holds `key` are
  // the members of the to-many inverse of the object with that key.
  const std::string sql = "SELECT " + selectColumnsOf(entity) + " FROM " + sqlName(entity.name) +
                          " WHERE " + sqlName(relationship) + " = ? ORDER BY Z_PK";
  std::lock_guard lock(mutex_);
  return queryRows(readConnection(snapshot), entity, sql, {AttributeValue(key)});
}

Result<std::int64_t> PersistentStore::count(const EntityDescription& entity,
                                            const FetchRequest& request, Snapshot* snapshot) {
  // Uses the same WHERE clause as `fetchRows`; sort descriptors and fetch limit do not affect the
  // count.
  std::string sql = "SELECT count(*) FROM " + sqlName(entity.name);
  std::vector<AttributeValue> arguments;
  if (auto status = predicateSQL(entity, request.predicate, sql, arguments); !status.ok())
    return status.error();
  std::lock_guard lock(mutex_);
  Connection& connection = readConnection(snapshot);
  auto stmt = connection.prepare(sql);
  if (!stmt) return stmt.error();
  Statement query(*stmt);
  for (std::size_t i = 0; i < arguments.size(); ++i)
    query.bind(static_cast<int>(i + 1), arguments[i]);
  const int rc = query.step();
  if (rc != SQLITE_ROW) return connection.error("count " + entity.name, rc);
  return query.intColumn(0);
}

Status PersistentStore::save(const SaveRequest& request, Snapshot* transaction) {
  // A save that fails before commit leaves its PendingSave to the destructor, which rolls it back.
  auto pending = beginSave(request, transaction);
  if (!pending) return pending.error();
  return (*pending)->commit();
}

Result<std::unique_ptr<PersistentStore::PendingSave>> PersistentStore::beginSave(
    const SaveRequest& request, Snapshot* transaction) {
  if (description_.option(NSReadOnlyPersistentStoreOption)) {
    return Error{kCocoaErrorDomain, kPersistentStoreSaveError, "The store is read-only."};
  }
  // A read snapshot or an ended transaction cannot carry a save.
  if (transaction != nullptr && (!transaction->writing() || !transaction->open())) {
    return Error{kCocoaErrorDomain, kPersistentStoreSaveError, "The write transaction has ended."};
  }
  // The lock moves into PendingSave, so the store mutex stays held until commit or until the
  // pending save is destroyed, and no other read or save on this store runs between.
  std::unique_lock lock(mutex_);
  Connection& db = transaction != nullptr ? transaction->connection() : *connection_;
  // Inside a write transaction a save is a savepoint: one that fails leaves the earlier ones.
  const bool nested = transaction != nullptr;
  if (auto status = db.exec(nested ? "SAVEPOINT save" : "BEGIN IMMEDIATE"); !status.ok())
    return status.error();
  // Made before `writeChanges`, so a failure there rolls back through its destructor.
  std::unique_ptr<PendingSave> pending(new PendingSave(*this, std::move(lock), db, nested));
  if (auto status = writeChanges(db, request, pending->newKeys_, pending->newVersions_);
      !status.ok()) {
    return status.error();
  }
  return pending;
}

PersistentStore::PendingSave::~PendingSave() {
  // ROLLBACK TO and RELEASE remove only this save's savepoint; the enclosing write transaction
  // stays open with the saves before it.
  if (open_) (void)db_.exec(nested_ ? "ROLLBACK TO save; RELEASE save" : "ROLLBACK");
}

Status PersistentStore::PendingSave::commit() {
  if (!open_) return Error{kCocoaErrorDomain, kPersistentStoreSaveError, "The save is over."};
  // Cleared before the commit runs, so a commit can be tried once and a failure is not rolled back
  // again by the destructor.
  open_ = false;
  if (auto status = db_.exec(nested_ ? "RELEASE save" : "COMMIT"); !status.ok()) {
    (void)db_.exec(nested_ ? "ROLLBACK TO save; RELEASE save" : "ROLLBACK");
    return status;
  }
  // Released before `announceCommit`, whose checkpoint takes the same mutex.
  lock_.unlock();
  // Inside a write transaction nothing is visible yet; the transaction's commit announces it.
  if (!nested_) store_.announceCommit();
  // Committed: only now do the objects take their new identity and versions.
  for (auto& [object, key] : newKeys_) {
    object->id_.primaryKey = key;
    object->id_.storeIdentifier = store_.identifier_;
    object->store_ = &store_;
  }
  for (auto& [object, version] : newVersions_) object->version_ = version;
  return {};
}

Status PersistentStore::writeChanges(
    Connection& db, const SaveRequest& request,
    std::vector<std::pair<ManagedObject*, std::int64_t>>& newKeys,
    std::vector<std::pair<ManagedObject*, std::int64_t>>& newVersions) {
  // The new key of each inserted object, used for relationships between objects inserted by the
  // same save and for the history rows.
  std::unordered_map<const ManagedObject*, std::int64_t> keyOf;

  // Row numbers for the new objects, per entity, never reusing one that was ever given out.
  std::unordered_map<std::string, std::int64_t> lastKey;
  for (ManagedObject* object : request.inserted) {
    const std::string& name = object->entity().name;
    auto it = lastKey.find(name);
    if (it == lastKey.end()) {
      // The last key is the larger of the entity's Z_PRIMARYKEY record and the table's largest
      // Z_PK, read once per entity per save. With a record of 7 and a largest Z_PK of 5 (rows 6
      // and 7 deleted), three new notes get 8, 9 and 10.
      std::int64_t last = 0;
      auto stmt = db.prepare(
          "SELECT max((SELECT coalesce(max(max), 0) FROM Z_PRIMARYKEY WHERE "
          "entity = ?1), (SELECT coalesce(max(Z_PK), 0) FROM " +
          sqlName(name) + "))");
      if (!stmt) return stmt.error();
      Statement query(*stmt);
      query.bindText(1, name);
      if (query.step() != SQLITE_ROW) return db.error("primary key");
      last = query.intColumn(0);
      it = lastKey.emplace(name, last).first;
    }
    keyOf[object] = ++it->second;
    newKeys.emplace_back(object, it->second);
  }
  // The highest key handed out is written back per entity, 10 in that example, so the keys of
  // deleted rows are never reused.
  for (const auto& [name, last] : lastKey) {
    auto stmt = db.prepare("INSERT OR REPLACE INTO Z_PRIMARYKEY (entity, max) VALUES (?, ?)");
    if (!stmt) return stmt.error();
    Statement update(*stmt);
    update.bindText(1, name);
    update.bindInt(2, last);
    if (update.step() != SQLITE_DONE) return db.error("primary key");
  }

  // Finds the key to store for to-one relationship `r`: an unloaded slot keeps its stored key (0
  // stores NULL); a loaded target that is gone or deleted stores NULL; an inserted target gives
  // its key from this save; an existing target gives its own key if it lives in this store.
  auto targetKey = [&](const ManagedObject& object, std::size_t r,
                       std::optional<std::int64_t>& key) -> Status {
    const auto& slot = object.relationships_[r];
    key.reset();
    if (!slot.oneLoaded) {
      if (slot.storedPrimaryKey != 0) key = slot.storedPrimaryKey;
      return {};
    }
    auto target = slot.one.lock();
    if (!target || target->deleted_) return {};
    if (target->inserted_) {
      // An inserted target that this request does not insert has no key here and fails the save.
      auto it = keyOf.find(target.get());
      if (it == keyOf.end()) {
        return Error{kCocoaErrorDomain, kPersistentStoreSaveError,
                     "A relationship of " + object.entity().name +
                         " reaches an object of "
                         "another store."};
      }
      key = it->second;
    } else {
      if (target->store_ != this) {
        return Error{kCocoaErrorDomain, kPersistentStoreSaveError,
                     "A relationship of " + object.entity().name +
                         " reaches an object of "
                         "another store."};
      }
      key = target->id_.primaryKey;
    }
    return {};
  };

  // The insert of each entity, made once per save rather than once per object.
  std::unordered_map<const EntityDescription*, sqlite3_stmt*> inserts;
  // Each entity's INSERT is prepared on its first object and reused for the rest of this save.
  for (ManagedObject* object : request.inserted) {
    const EntityDescription& entity = object->entity();
    auto made = inserts.find(&entity);
    if (made == inserts.end()) {
      std::string columns = "Z_PK, Z_OPT";
      // A new row starts at version 1, the version recorded for the object below.
      std::string marks = "?, 1";
      for (const auto& a : entity.attributes) {
        columns += ", " + sqlName(a.name);
        marks += ", ?";
      }
      for (const auto& r : entity.relationships) {
        if (r.toMany) continue;
        columns += ", " + sqlName(r.name);
        marks += ", ?";
      }
      auto stmt = db.prepare("INSERT INTO " + sqlName(entity.name) + " (" + columns + ") VALUES (" +
                             marks + ")");
      if (!stmt) return stmt.error();
      made = inserts.emplace(&entity, *stmt).first;
    }
    Statement insert(made->second);
    // Binding order follows the columns: key, one value per attribute in entity order, then one
    // key or NULL per to-one relationship.
    int at = 1;
    insert.bindInt(at++, keyOf[object]);
    for (const auto& value : object->values_) insert.bind(at++, value);
    for (std::size_t r = 0; r < entity.relationships.size(); ++r) {
      if (entity.relationships[r].toMany) continue;
      std::optional<std::int64_t> key;
      if (auto status = targetKey(*object, r, key); !status.ok()) return status;
      if (key) {
        insert.bindInt(at++, *key);
      } else {
        insert.bindNull(at++);
      }
    }
    if (insert.step() != SQLITE_DONE) return db.error("insert " + entity.name);
    newVersions.emplace_back(object, 1);
  }

  // Only changed attributes and changed to-one relationships are written, but Z_OPT is raised on
  // every updated row.
  for (ManagedObject* object : request.updated) {
    const EntityDescription& entity = object->entity();
    std::string assignments;
    std::vector<AttributeValue> values;
    for (std::size_t a = 0; a < entity.attributes.size(); ++a) {
      if (!object->changedAttributes_[a]) continue;
      assignments += sqlName(entity.attributes[a].name) + " = ?, ";
      values.push_back(object->values_[a]);
    }
    for (std::size_t r = 0; r < entity.relationships.size(); ++r) {
      if (entity.relationships[r].toMany || !object->relationships_[r].changed) continue;
      std::optional<std::int64_t> key;
      if (auto status = targetKey(*object, r, key); !status.ok()) return status;
      assignments += sqlName(entity.relationships[r].name) + " = ?, ";
      if (key) {
        values.emplace_back(*key);
      } else {
        values.emplace_back(std::monostate{});
      }
    }
    // Under the error policy the row must still carry the version the object read. An object read
    // at version 3 whose row another context moved to 4 matches nothing and fails the save;
    // without the condition the changed columns are written, the others keep the store's values,
    // and the row goes to 5.
    const bool strict = request.mergePolicy == MergePolicy::error;
    std::string sql = "UPDATE " + sqlName(entity.name) + " SET " + assignments +
                      "Z_OPT = Z_OPT + 1 WHERE Z_PK = ?" + (strict ? " AND Z_OPT = ?" : "") +
                      " RETURNING Z_OPT";
    auto stmt = db.prepare(sql);
    if (!stmt) return stmt.error();
    Statement update(*stmt);
    int at = 1;
    for (const auto& v : values) update.bind(at++, v);
    update.bindInt(at++, object->id_.primaryKey);
    if (strict) update.bindInt(at++, object->version_);
    const int rc = update.step();
    // RETURNING gives the row's new version; Z_PK is unique, so the drain below finds nothing
    // more.
    if (rc == SQLITE_ROW) {
      newVersions.emplace_back(object, update.intColumn(0));
      while (update.step() == SQLITE_ROW) {
      }
    } else if (rc == SQLITE_DONE) {
      if (strict) {
        return Error{kCocoaErrorDomain, kManagedObjectMergeError,
                     "Could not merge changes: " + entity.name + " " +
                         object->id_.uriRepresentation() + " changed in the store."};
      }
      // Deleted elsewhere: what the context changed has no row left to win over.
    } else {
      return db.error("update " + entity.name, rc);
    }
  }

  for (ManagedObject* object : request.deleted) {
    const EntityDescription& entity = object->entity();
    auto stmt = db.prepare("DELETE FROM " + sqlName(entity.name) + " WHERE Z_PK = ?");
    if (!stmt) return stmt.error();
    Statement erase(*stmt);
    erase.bindInt(1, object->id_.primaryKey);
    if (erase.step() != SQLITE_DONE) return db.error("delete " + entity.name);
    // Rows of other entities that still point here (ones the context never loaded) let go.
    for (const auto& r : entity.relationships) {
      // Relationships without inverse have no column elsewhere pointing here.
      if (r.inverseName.empty()) continue;
      const EntityDescription* destination = model_.entity(r.destinationEntity);
      // The model constructor has checked that the destination and inverse exist, so neither
      // lookup is checked here.
      const auto& inverse = destination->relationships[static_cast<std::size_t>(
          destination->relationshipIndex(r.inverseName))];
      // When the inverse is to-many, the key lived in this deleted row and went with it. Deleting
      // Folder 4, whose notes' inverse is the to-one Note.folder, sets folder to NULL in every
      // Note row holding 4.
      if (inverse.toMany) continue;
      auto nullify =
          db.prepare("UPDATE " + sqlName(destination->name) + " SET " + sqlName(inverse.name) +
                     " = NULL, Z_OPT = Z_OPT + 1 WHERE " + sqlName(inverse.name) + " = ?");
      if (!nullify) return nullify.error();
      Statement let(*nullify);
      let.bindInt(1, object->id_.primaryKey);
      if (let.step() != SQLITE_DONE) return db.error("nullify " + destination->name);
    }
  }

  // History is written only with history tracking on, in the same transaction as the data.
  if (!description_.option(NSPersistentHistoryTrackingKey)) return {};
  auto stmt = db.prepare(
      "INSERT INTO Z_TRANSACTION (timestamp, author, contextName, bundleID, processID, "
      "coordinator) VALUES (?, ?, ?, ?, ?, ?)");
  if (!stmt) return stmt.error();
  std::int64_t transaction = 0;
  {
    Statement insert(*stmt);
    // Stored as seconds since the reference date and read back the same way by `history`.
    insert.bindDouble(1, timeIntervalSinceReferenceDate(std::chrono::system_clock::now()));
    insert.bind(2, request.author ? AttributeValue(*request.author) : AttributeValue());
    insert.bind(3, request.contextName ? AttributeValue(*request.contextName) : AttributeValue());
    insert.bindText(4, Bundle::main().bundleIdentifier);
    insert.bindText(5, currentProcessID());
    // The coordinator identifier lets the watcher tell this coordinator's transactions from
    // others'.
    insert.bindText(6, coordinatorID_);
    if (insert.step() != SQLITE_DONE) return db.error("history");
    // The new transaction row's Z_PK, which AUTOINCREMENT never hands out twice.
    transaction = sqlite3_last_insert_rowid(db.db());
  }
  auto change = db.prepare(
      "INSERT INTO Z_CHANGE (transactionID, entity, objectPK, changeType, updatedProperties) "
      "VALUES (?, ?, ?, ?, ?)");
  if (!change) return change.error();
  // Updates list their changed property names joined by commas, such as "title,date"; inserts and
  // deletes store NULL there.
  auto record = [&](ManagedObject* object, std::int64_t key, PersistentHistoryChangeType type) {
    Statement insert(*change);
    insert.bindInt(1, transaction);
    insert.bindText(2, object->entity().name);
    insert.bindInt(3, key);
    insert.bindInt(4, static_cast<int>(type));
    if (type == PersistentHistoryChangeType::update) {
      std::string properties;
      for (const auto& name : object->changedKeys()) {
        properties += properties.empty() ? name : "," + name;
      }
      insert.bindText(5, properties);
    } else {
      insert.bindNull(5);
    }
    return insert.step() == SQLITE_DONE;
  };
  // Changes are written inserts first, then updates, then deletes, so their change IDs ascend in
  // that order.
  for (ManagedObject* object : request.inserted) {
    if (!record(object, keyOf[object], PersistentHistoryChangeType::insert))
      return db.error("history");
  }
  for (ManagedObject* object : request.updated) {
    if (!record(object, object->id_.primaryKey, PersistentHistoryChangeType::update)) {
      return db.error("history");
    }
  }
  for (ManagedObject* object : request.deleted) {
    if (!record(object, object->id_.primaryKey, PersistentHistoryChangeType::deleteType)) {
      return db.error("history");
    }
  }
  return {};
}

Result<std::vector<PersistentHistoryTransaction>> PersistentStore::history(
    const PersistentHistoryChangeRequest& request, Snapshot* snapshot) {
  // Describes the transaction table as an entity so `predicateSQL` checks predicate keys against
  // its four text columns.
  static const EntityDescription kTransactionEntity{"Z_TRANSACTION",
                                                    {{"author", AttributeType::string, {}},
                                                     {"contextName", AttributeType::string, {}},
                                                     {"bundleID", AttributeType::string, {}},
                                                     {"processID", AttributeType::string, {}}},
                                                    {},
                                                    {}};
  // Without a token, or with a token of another store, history is read from the beginning.
  std::int64_t after = 0;
  // A token of another store says nothing about this one.
  if (request.afterToken && request.afterToken->storeIdentifier == identifier_) {
    after = request.afterToken->transactionNumber;
  }
  std::string sql =
      "SELECT Z_PK, timestamp, author, contextName, bundleID, processID FROM Z_TRANSACTION";
  std::vector<AttributeValue> arguments;
  if (auto status = predicateSQL(kTransactionEntity, request.transactionPredicate, sql, arguments);
      !status.ok()) {
    return status.error();
  }
  // The bound on Z_PK joins the predicate's clause with AND, or forms the WHERE clause alone.
  sql += request.transactionPredicate ? " AND Z_PK > ?" : " WHERE Z_PK > ?";
  sql += " ORDER BY Z_PK";
  arguments.emplace_back(after);

  std::lock_guard lock(mutex_);
  Connection& connection = readConnection(snapshot);
  auto transactionStmt = connection.prepare(sql);
  if (!transactionStmt) return transactionStmt.error();
  auto changeStmt = connection.prepare(
      "SELECT Z_PK, entity, objectPK, changeType, updatedProperties FROM Z_CHANGE "
      "WHERE transactionID = ? AND Z_PK > ? ORDER BY Z_PK LIMIT ?");
  if (!changeStmt) return changeStmt.error();
  Statement query(*transactionStmt);
  for (std::size_t i = 0; i < arguments.size(); ++i)
    query.bind(static_cast<int>(i + 1), arguments[i]);
  // A page stops once it holds its limit of changes, inside a transaction if need be.
  std::size_t room =
      request.fetchLimit > 0 ? request.fetchLimit : std::numeric_limits<std::size_t>::max();
  // Each transaction fetches at most what is left of the page. With a limit of 5 and transactions
  // of 3 and 4 changes, the first gives 3, the second 2, and the page ends; the next request then
  // starts at the second transaction after its second change.
  std::vector<PersistentHistoryTransaction> transactions;
  int rc = SQLITE_DONE;
  while (room > 0 && (rc = query.step()) == SQLITE_ROW) {
    PersistentHistoryTransaction t;
    t.transactionNumber = query.intColumn(0);
    t.timestamp = dateWithTimeIntervalSinceReferenceDate(query.doubleColumn(1));
    if (!query.isNull(2)) t.author = query.textColumn(2);
    if (!query.isNull(3)) t.contextName = query.textColumn(3);
    t.bundleID = query.textColumn(4);
    t.processID = query.textColumn(5);
    t.storeID = identifier_;
    t.token = {identifier_, t.transactionNumber};
    Statement changes(*changeStmt);
    changes.bindInt(1, t.transactionNumber);
    // `afterChangeID` applies to every transaction, but change rows are numbered as they are
    // inserted, so in practice it cuts only the transaction the previous page ended in.
    changes.bindInt(2, request.afterChangeID);
    // An unbounded page's room is larger than any int64, so -1 is bound, which SQLite's LIMIT
    // reads as no limit.
    changes.bindInt(3, room > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())
                           ? -1
                           : static_cast<std::int64_t>(room));
    int crc;
    while ((crc = changes.step()) == SQLITE_ROW) {
      PersistentHistoryChange c;
      c.changeID = changes.intColumn(0);
      c.changedObjectID.entityName = changes.textColumn(1);
      c.changedObjectID.storeIdentifier = identifier_;
      c.changedObjectID.primaryKey = changes.intColumn(2);
      c.changeType = static_cast<PersistentHistoryChangeType>(changes.intColumn(3));
      if (!changes.isNull(4)) {
        std::string properties = changes.textColumn(4);
        std::size_t start = 0;
        // Splits the comma list: "title,date" gives {"title", "date"}; an empty text gives none.
        while (!properties.empty()) {
          const auto comma = properties.find(',', start);
          c.updatedProperties.push_back(properties.substr(start, comma - start));
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
      }
      t.changes.push_back(std::move(c));
    }
    if (crc != SQLITE_DONE) return connection.error("history", crc);
    // The rest of a transaction that the previous page cut, when nothing was left of it.
    if (t.changes.empty() && request.afterChangeID > 0) continue;
    // `min` keeps room from wrapping below zero.
    room -= std::min(room, t.changes.size());
    transactions.push_back(std::move(t));
  }
  // A page that filled up stops without stepping again, so only a loop ended by a failed step
  // returns an error.
  if (room > 0 && rc != SQLITE_DONE) return connection.error("history", rc);
  return transactions;
}

// The newest transaction number, read on the store's connection; nullopt when there is no history
// or the query fails.
std::optional<PersistentHistoryToken> PersistentStore::currentHistoryToken() {
  std::lock_guard lock(mutex_);
  auto stmt = connection_->prepare("SELECT max(Z_PK) FROM Z_TRANSACTION");
  if (!stmt) return std::nullopt;
  Statement query(*stmt);
  if (query.step() != SQLITE_ROW || query.isNull(0)) return std::nullopt;
  return PersistentHistoryToken{identifier_, query.intColumn(0)};
}

// Reads a store file without opening it as a store: nullopt when the file is missing, the device
// is locked for it, it cannot be opened, or it has no identifier or no history.
std::optional<PersistentHistoryToken> PersistentStore::newestHistoryTokenOfFile(
    const std::filesystem::path& url) {
  if (!FileManager::fileExists(url)) return std::nullopt;
  auto protection = fileProtection(url);
  if (!canOpenFileWithProtection(
          protection ? *protection : FileProtectionType::completeUntilFirstUserAuthentication)) {
    return std::nullopt;
  }
  auto connection = Connection::open(url.string(), SQLITE_OPEN_READONLY);
  if (!connection) return std::nullopt;
  auto stmt = (*connection)
                  ->prepare(
                      "SELECT (SELECT value FROM Z_METADATA WHERE key = 'NSStoreUUID'), "
                      "(SELECT max(Z_PK) FROM Z_TRANSACTION)");
  if (!stmt) return std::nullopt;
  Statement query(*stmt);
  if (query.step() != SQLITE_ROW || query.isNull(0) || query.isNull(1)) return std::nullopt;
  return PersistentHistoryToken{query.textColumn(0), query.intColumn(1)};
}

Status PersistentStore::startWatching(
    std::function<void(const PersistentHistoryToken&)> onRemoteChange) {
  // Watching runs only for file stores and only once; a second call changes nothing.
  if (inMemory_ || watcher_.joinable()) return {};
  auto connection = Connection::open(description_.url->string(), SQLITE_OPEN_READONLY);
  if (!connection) return connection.error();
  // Opening the watch connection and the stop pipe are the only failures reported; without inotify
  // the watcher still looks once a second.
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) return posixError(errno, "pipe2", *description_.url);
  watchConnection_ = std::move(*connection);
  onRemoteChange_ = std::move(onRemoteChange);
  // Starting from the newest transaction now, history written before watching began is never
  // reported.
  if (auto token = currentHistoryToken()) lastSeenTransaction_ = token->transactionNumber;
  // Watch before returning, so no change made after the store loaded slips by.
  inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify_ >= 0) {
    // The folder, not the file: the write-ahead log comes and goes with the connections.
    (void)::inotify_add_watch(inotify_, description_.url->parent_path().c_str(),
                              IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ATTRIB);
  }
  // The thread runs `watch` until the destructor writes to the stop pipe.
  watcher_ = std::thread([this] { watch(); });
  return {};
}

void PersistentStore::watch() {
  const int inotify = inotify_;
  // Events are matched by name prefix, so "Notes.sqlite" also matches "Notes.sqlite-wal" and
  // "Notes.sqlite-shm".
  const std::string name = fileName(*description_.url);
  std::array<pollfd, 2> fds{pollfd{stopPipe_[0], POLLIN, 0}, pollfd{inotify, POLLIN, 0}};
  alignas(inotify_event) std::array<char, 8192> buffer{};
  for (;;) {
    // Events can be lost (queue overflow, a file system without them); a slow look each second
    // catches what they missed.
    const int ready = ::poll(fds.data(), inotify >= 0 ? 2 : 1, 1000);
    // An interrupted poll goes round again; any other failure ends the watcher.
    if (ready < 0 && errno != EINTR) break;
    // Any event on the stop pipe, a byte or its closing, ends the loop.
    if (fds[0].revents != 0) break;
    bool relevant = ready == 0;
    if (inotify >= 0 && (fds[1].revents & POLLIN) != 0) {
      // The inotify descriptor is non-blocking, so reads go on until the queue is empty and `read`
      // returns -1.
      for (;;) {
        const ssize_t n = ::read(inotify, buffer.data(), buffer.size());
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
          if (event->len > 0 && std::string_view(event->name).rfind(name, 0) == 0) relevant = true;
          // Each record is the fixed header followed by `len` bytes of name.
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
    }
    if (relevant) checkForeignHistory();
  }
  if (inotify >= 0) ::close(inotify);
}

// Runs on the watcher thread with the watch connection, the only code shown that reads or changes
// `lastSeenTransaction_` once watching has begun.
void PersistentStore::checkForeignHistory() {
  auto stmt = watchConnection_->prepare(
      "SELECT Z_PK, coordinator FROM Z_TRANSACTION WHERE Z_PK > ? ORDER BY Z_PK");
  // A failed prepare skips this round; the next event or tick tries again.
  if (!stmt) return;
  bool foreign = false;
  std::int64_t newest = lastSeenTransaction_;
  {
    Statement query(*stmt);
    query.bindInt(1, lastSeenTransaction_);
    while (query.step() == SQLITE_ROW) {
      newest = query.intColumn(0);
      // One callback per round, with the newest number, and only if some new transaction came from
      // another coordinator: rows 12 (own) and 13 (another) report 13, while a round holding only
      // row 14 (own) moves the mark to 14 without a call.
      if (query.textColumn(1) != coordinatorID_) foreign = true;
    }
  }
  lastSeenTransaction_ = newest;
  if (foreign && onRemoteChange_) onRemoteChange_(PersistentHistoryToken{identifier_, newest});
}

}  // namespace platform
