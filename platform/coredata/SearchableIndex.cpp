/*
 * Keeps a program's searchable items in an SQLite FTS5 table `items`, with a side table
 * `item_keys` that maps each unique identifier to the FTS row holding it, and a `bookmarks` table
 * of indexer positions. `open` prepares the file, schema and FTS settings. Every public call takes
 * `mutex_`, and writes go through `transaction`. That helper wraps the work in its own BEGIN
 * IMMEDIATE/COMMIT, or, while a batch opened by `beginBatch` is active, runs it inside that batch
 * and marks the batch spoiled on failure; `endBatch` then commits or rolls back. `search` turns
 * free text into a quoted prefix query with `searchQueryFor`.
 */
#include "platform/coredata/SearchableIndex.h"

#include "platform/coredata/detail/Sqlite.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"

namespace platform {

using coredata_detail::Connection;
using coredata_detail::Statement;

namespace {

// UNINDEXED columns are stored and returned but never matched. `prefix = '1 2 3'` keeps extra
// indexes for token prefixes of one to three characters. The column order of `items` is the one
// `search` reads back as columns 0 to 3.
constexpr const char* kSchema =
    "CREATE VIRTUAL TABLE IF NOT EXISTS items USING fts5(uniqueIdentifier UNINDEXED, "
    "identifier UNINDEXED, displayName, contentDescription, keywords, title, "
    "tokenize = 'unicode61 remove_diacritics 2', prefix = '1 2 3');"
    "CREATE TABLE IF NOT EXISTS item_keys (uniqueIdentifier TEXT PRIMARY KEY, domain TEXT, "
    "docid INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS bookmarks (key TEXT PRIMARY KEY, value INTEGER NOT NULL);";

// The full-text index gathers this many bytes of new entries in memory before writing them out as
// a segment (the default is 1 MB): a large catch-up writes, and later merges, a few large
// segments instead of many small ones. Stored with the index; set once (a write at every opening
// would wait for any other process writing the index).
constexpr const char* kHashSize = "INSERT INTO items(items, rank) VALUES ('hashsize', 8388608)";

// Keywords share one FTS column, separated by single spaces: {"red", "car"} gives "red car". An
// empty list gives "", which is bound as empty text, not NULL.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// An absent attribute becomes monostate, which `Statement::bind` stores as SQL NULL, so `search`
// can return it as nullopt rather than as an empty string.
AttributeValue optionalText(const std::optional<std::string>& text) {
  if (text) return *text;
  return std::monostate{};
}

}  // namespace

// Example: "Café au-lait" splits into Café, au and lait and becomes "Café"* "au"* "lait"*. FTS5
// reads the space-separated phrases as AND, so every word must match as a prefix.
std::string searchQueryFor(std::string_view text) {
  // Words split at blanks and at the ASCII marks the tokenizer also splits at; letters of any
  // script stay in their word, and the tokenizer folds case and diacritics inside the quotes.
  std::string query;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    // Quoting makes FTS5 read the word as a string, so a word such as NOT or a name followed by a
    // colon is matched as text rather than read as an operator or a column filter.
    std::string quotedWord = "\"";
    for (char c : word) {
      quotedWord += c;
      if (c == '"') quotedWord += '"';
    }
    quotedWord += "\"*";
    if (!query.empty()) query += ' ';
    query += quotedWord;
    word.clear();
  };
  for (char c : text) {
    // The cast to unsigned char keeps `isalnum` within its defined range. Bytes of 0x80 and above
    // (UTF-8 sequences) always stay in the word, so "é" never splits one.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && !std::isalnum(u)) {
      flush();
    } else {
      word += c;
    }
  }
  // Emits the last word, which no separator follows. Text with no word, such as " -- ", leaves the
  // query empty.
  flush();
  return query;
}

std::filesystem::path SearchableIndex::defaultIndexPath() {
  return deviceRoot() / "Spotlight" / (Bundle::main().bundleIdentifier + ".sqlite");
}

Result<std::shared_ptr<SearchableIndex>> SearchableIndex::open(const std::filesystem::path& path) {
  // SQLITE_OPEN_CREATE creates the file but not its directories, so the parent directory must
  // exist first.
  if (auto status = FileManager::createDirectory(path.parent_path()); !status.ok())
    return status.error();
  auto connection = Connection::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!connection) return connection.error();
  // WAL lets readers in other processes go on while one connection writes.
  if (auto status = (*connection)->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
      !status.ok()) {
    return status.error();
  }
  // Every CREATE in the schema has IF NOT EXISTS, so reopening an existing index changes nothing.
  if (auto status = (*connection)->exec(kSchema); !status.ok()) return status.error();
  // `items_config` is the configuration table FTS5 keeps for `items`. The hashsize write happens
  // only when its row is missing, so a normal opening takes no write lock.
  auto hashSize = (*connection)->prepare("SELECT 1 FROM items_config WHERE k = 'hashsize'");
  if (!hashSize) return hashSize.error();
  if (Statement(*hashSize).step() != SQLITE_ROW) {
    if (auto status = (*connection)->exec(kHashSize); !status.ok()) return status.error();
  }
  // The constructor is private, so `std::make_shared` cannot reach it and `new` is used here.
  return std::shared_ptr<SearchableIndex>(new SearchableIndex(std::move(*connection)));
}

SearchableIndex::SearchableIndex(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

SearchableIndex::~SearchableIndex() = default;

Status SearchableIndex::remove(const std::string& uniqueIdentifier) {
  // Looked up first: most items of a large catch-up are new, and a delete that finds nothing
  // costs nearly as much as one that does.
  auto find = connection_->prepare("SELECT docid FROM item_keys WHERE uniqueIdentifier = ?");
  if (!find) return find.error();
  std::optional<std::int64_t> docid;
  {
    Statement query(*find);
    query.bindText(1, uniqueIdentifier);
    const int rc = query.step();
    if (rc == SQLITE_ROW) {
      docid = query.intColumn(0);
    } else if (rc != SQLITE_DONE) {
      return connection_->error("index delete", rc);
    }
  }
  if (!docid) return {};
  // The key row goes first, then the FTS row. All callers run this inside a transaction or batch,
  // so both deletes land together or not at all.
  auto forget = connection_->prepare("DELETE FROM item_keys WHERE uniqueIdentifier = ?");
  if (!forget) return forget.error();
  {
    Statement query(*forget);
    query.bindText(1, uniqueIdentifier);
    if (query.step() != SQLITE_DONE) return connection_->error("index delete");
  }
  auto erase = connection_->prepare("DELETE FROM items WHERE rowid = ?");
  if (!erase) return erase.error();
  Statement query(*erase);
  query.bindInt(1, *docid);
  if (query.step() != SQLITE_DONE) return connection_->error("index delete");
  return {};
}

Status SearchableIndex::upsert(const SearchableItem& item) {
  // Removing first keeps one `item_keys` row per identifier, which the PRIMARY KEY requires
  // anyway. It also takes the old text out of the full-text index.
  if (auto status = remove(item.uniqueIdentifier); !status.ok()) return status;
  auto insert = connection_->prepare(
      "INSERT INTO items (uniqueIdentifier, identifier, displayName, contentDescription, keywords, "
      "title) VALUES (?, ?, ?, ?, ?, ?)");
  if (!insert) return insert.error();
  {
    Statement query(*insert);
    const auto& a = item.attributeSet;
    query.bindText(1, item.uniqueIdentifier);
    query.bind(2, optionalText(a.identifier));
    query.bind(3, optionalText(a.displayName));
    query.bind(4, optionalText(a.contentDescription));
    query.bindText(5, joined(a.keywords));
    query.bind(6, optionalText(a.title));
    if (query.step() != SQLITE_DONE) return connection_->error("index insert");
  }
  // This must be read before the `item_keys` insert, which would replace the connection's last
  // insert rowid with its own.
  const std::int64_t docid = sqlite3_last_insert_rowid(connection_->db());
  auto key = connection_->prepare(
      "INSERT INTO item_keys (uniqueIdentifier, domain, docid) VALUES (?, ?, ?)");
  if (!key) return key.error();
  Statement query(*key);
  query.bindText(1, item.uniqueIdentifier);
  query.bindText(2, item.domainIdentifier);
  query.bindInt(3, docid);
  if (query.step() != SQLITE_DONE) return connection_->error("index insert");
  return {};
}

// Callers must already hold `mutex_`: each public method locks before calling it. A failed body
// rolls back, and the ROLLBACK's own status is dropped in favour of the body's error.
Status SearchableIndex::transaction(const std::function<Status()>& body) {
  // Inside a batch no savepoint: the full-text index writes out what it gathered at each one.
  // A failed call spoils the batch instead, which then commits nothing.
  if (inBatch_) {
    auto status = body();
    if (!status.ok()) batchFailed_ = true;
    return status;
  }
  // IMMEDIATE takes the write lock at the start, so waiting for another process happens here under
  // the busy timeout rather than midway through the body.
  if (auto status = connection_->exec("BEGIN IMMEDIATE"); !status.ok()) return status;
  if (auto status = body(); !status.ok()) {
    (void)connection_->exec("ROLLBACK");
    return status;
  }
  return connection_->exec("COMMIT");
}

Status SearchableIndex::beginBatch() {
  std::lock_guard lock(mutex_);
  // A second `beginBatch` joins the open batch, and one `endBatch` closes it.
  if (inBatch_) return {};
  if (auto status = connection_->exec("BEGIN IMMEDIATE"); !status.ok()) return status;
  inBatch_ = true;
  batchFailed_ = false;
  return {};
}

Status SearchableIndex::endBatch(bool commit) {
  std::lock_guard lock(mutex_);
  if (!inBatch_) return {};
  // Cleared before any SQL runs, so the index leaves batch mode whichever way this ends. Commit on
  // a spoiled batch: ROLLBACK, then the abort error. Commit that fails: ROLLBACK, then the COMMIT
  // error. No commit: the ROLLBACK's status.
  inBatch_ = false;
  Status status;
  if (commit && batchFailed_) {
    status = Error{coredata_detail::kSQLiteErrorDomain, SQLITE_ABORT,
                   "index batch: a change in it failed, so it is discarded"};
  } else if (commit) {
    status = connection_->exec("COMMIT");
    if (status.ok()) return status;
  }
  auto rolledBack = connection_->exec("ROLLBACK");
  return commit ? status : rolledBack;
}

Status SearchableIndex::indexSearchableItems(const std::vector<SearchableItem>& items) {
  std::lock_guard lock(mutex_);
  // Stops at the first failing item. Outside a batch the whole call rolls back; inside one, the
  // batch is marked failed.
  return transaction([&]() -> Status {
    for (const auto& item : items) {
      if (auto status = upsert(item); !status.ok()) return status;
    }
    return {};
  });
}

Status SearchableIndex::deleteSearchableItems(const std::vector<std::string>& uniqueIdentifiers) {
  std::lock_guard lock(mutex_);
  return transaction([&]() -> Status {
    for (const auto& id : uniqueIdentifiers) {
      if (auto status = remove(id); !status.ok()) return status;
    }
    return {};
  });
}

Status SearchableIndex::deleteAllSearchableItems() {
  std::lock_guard lock(mutex_);
  return transaction([&] {
    // Bookmarks are cleared too, so `bookmark` returns nullopt for every key afterwards.
    return connection_->exec("DELETE FROM items; DELETE FROM item_keys; DELETE FROM bookmarks");
  });
}

Result<std::vector<SearchResult>> SearchableIndex::search(std::string_view text,
                                                          std::size_t limit) {
  const std::string query = searchQueryFor(text);
  std::vector<SearchResult> results;
  // Returns before taking the lock or touching the database.
  if (query.empty() || limit == 0) return results;
  std::lock_guard lock(mutex_);
  auto stmt = connection_->prepare(
      // Matches come in index order: ranking them (bm25) tripled the cost of a query over a large
      // index, and a card list has no document worth more than another.
      "SELECT uniqueIdentifier, identifier, displayName, contentDescription FROM items "
      "WHERE items MATCH ?1 LIMIT ?2");
  if (!stmt) return stmt.error();
  Statement search(*stmt);
  search.bindText(1, query);
  search.bindInt(2, static_cast<std::int64_t>(limit));
  int rc;
  while ((rc = search.step()) == SQLITE_ROW) {
    SearchResult r;
    r.uniqueIdentifier = search.textColumn(0);
    // Columns stored as NULL (attributes the program left absent) stay nullopt.
    if (!search.isNull(1)) r.identifier = search.textColumn(1);
    if (!search.isNull(2)) r.displayName = search.textColumn(2);
    if (!search.isNull(3)) r.contentDescription = search.textColumn(3);
    results.push_back(std::move(r));
  }
  // A step error discards the rows gathered so far.
  if (rc != SQLITE_DONE) return connection_->error("search", rc);
  return results;
}

Result<std::size_t> SearchableIndex::count() {
  std::lock_guard lock(mutex_);
  // Counts `item_keys`, which has one row per indexed identifier.
  auto stmt = connection_->prepare("SELECT count(*) FROM item_keys");
  if (!stmt) return stmt.error();
  Statement query(*stmt);
  if (query.step() != SQLITE_ROW) return connection_->error("count");
  return static_cast<std::size_t>(query.intColumn(0));
}

std::optional<std::int64_t> SearchableIndex::bookmark(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto stmt = connection_->prepare("SELECT value FROM bookmarks WHERE key = ?");
  // A failed prepare and a missing key both give nullopt.
  if (!stmt) return std::nullopt;
  Statement query(*stmt);
  query.bindText(1, key);
  if (query.step() != SQLITE_ROW) return std::nullopt;
  return query.intColumn(0);
}

Status SearchableIndex::setBookmark(const std::string& key, std::int64_t value) {
  std::lock_guard lock(mutex_);
  // Overwrites the value of an existing key. Inside a batch this runs in the batch's open
  // transaction; otherwise it commits on its own.
  auto stmt = connection_->prepare("INSERT OR REPLACE INTO bookmarks (key, value) VALUES (?, ?)");
  if (!stmt) return stmt.error();
  Statement query(*stmt);
  query.bindText(1, key);
  query.bindInt(2, value);
  if (query.step() != SQLITE_DONE) return connection_->error("bookmark");
  return {};
}

}  // namespace platform
