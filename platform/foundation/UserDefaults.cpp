/*
 * Stores each suite's settings in one SQLite table with a row per key, recording the value's kind
 * as a letter beside it. Opening goes through openDatabase, which creates the folder and the
 * table; open and standard only choose the path. Reads and writes take mutex_ and run one freshly
 * prepared statement per call, so each call reaches the database anew. The typed getters go
 * through objectForKey, which falls back to the in-memory registered map when no row exists, and
 * convert the variant with a visitor.
 */
#include "platform/foundation/UserDefaults.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/detail/SettingsProblems.h"

namespace platform {
namespace {

// This is how long, ten seconds, a statement waits on another connection's lock before failing
// with SQLITE_BUSY.
constexpr int kBusyTimeoutMilliseconds = 10000;

// The value column has no declared type, so it keeps each kind as bound. The kind column holds one
// letter (b, i, d, s or x), which storedValue reads back to choose the variant alternative.
constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS defaults("
    "  key TEXT PRIMARY KEY NOT NULL,"
    "  kind TEXT NOT NULL,"
    "  value) WITHOUT ROWID;";

// Statement with automatic finalisation.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  Statement(sqlite3* db, const char* sql) {
    // On failure stmt stays null and callers test for it; sqlite3_finalize accepts null, so the
    // destructor needs no test.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) stmt = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
};

bool isGroupSuiteName(std::string_view name) {
  // Any name with the "group." prefix counts as a group, even when the bundle does not declare it.
  if (name.starts_with("group.")) return true;
  const auto groups = Bundle::main().applicationGroups;
  return std::find(groups.begin(), groups.end(), name) != groups.end();
}

sqlite3* openDatabase(const std::filesystem::path& path) {
  // ":memory:" names SQLite's in-memory database, so no folder is made for it. A failure to create
  // folders is ignored here and surfaces when the file is opened.
  if (path != ":memory:") {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
  }
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  // SQLite leaves a file it cannot read as it is; the person who can mend it must hear of it.
  auto fail = [&] {
    if (path != ":memory:") {
      detail::reportSettingsProblem(path.string() + ": cannot open the settings suite (" +
                                    (db != nullptr ? sqlite3_errmsg(db) : "out of memory") +
                                    "); its settings are not used");
    }
    // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed here;
    // closing null does nothing.
    sqlite3_close(db);
    return nullptr;
  };
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) return fail();
  sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
  // Running the schema is the first real read of the file, so a file that is not a database fails
  // here.
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
  return db;
}

// The platform's reading of a text as a flag: leading white space skipped, then "Y", "y", "T",
// "t" or a number other than zero.
bool textAsBool(std::string_view text) {
  // For example, with "  -007" the spaces are skipped, the sign is passed, the zeros are skipped
  // and '7' gives true. "0.5" stops at '.' and gives false, and "no" gives false.
  std::size_t i = text.find_first_not_of(" \t\n\r");
  if (i == std::string_view::npos) return false;
  const char c = text[i];
  if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
  if (c == '+' || c == '-') ++i;
  while (i < text.size() && text[i] == '0') ++i;
  return i < text.size() && text[i] >= '1' && text[i] <= '9';
}

double textAsDouble(std::string_view text) {
  const std::size_t i = text.find_first_not_of(" \t\n\r");
  if (i == std::string_view::npos) return 0;
  text.remove_prefix(i);
  // from_chars accepts '-' but not a leading '+' or white space, so both are removed first. It
  // stops at the first character it cannot use, so "3.5kg" reads as 3.5, and an unparsable or
  // out-of-range text gives 0.
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() ? value : 0;
}

std::int64_t doubleAsInteger(double value) {
  if (std::isnan(value)) return 0;
  // The bound is 2^63, one past the largest int64; at or beyond it the result is clamped, because
  // the cast is undefined there. Inside the range the cast truncates toward zero: 2.9 gives 2 and
  // -2.9 gives -2.
  if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::string numberText(double value) {
  char buffer[32];
  // to_chars with no format writes the shortest text that reads back as the same double: 0.1 gives
  // "0.1" and 1e21 gives "1e+21". 32 characters hold any such output.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

UserDefaults::UserDefaults(sqlite3* db, std::filesystem::path path)
    : path_(std::move(path)), db_(db) {}

UserDefaults::~UserDefaults() { sqlite3_close(db_); }

std::shared_ptr<UserDefaults> UserDefaults::openFile(const std::filesystem::path& path) {
  sqlite3* db = openDatabase(path);
  if (db == nullptr) return nullptr;
  // An in-memory suite keeps an empty path, which path() then reports.
  return std::shared_ptr<UserDefaults>(new UserDefaults(db, path == ":memory:" ? "" : path));
}

std::shared_ptr<UserDefaults> UserDefaults::open(std::string_view suiteName) {
  if (suiteName.empty()) return nullptr;
  const std::string name(suiteName);
  // Group suites live in the shared container and fail when it cannot be had; every other name
  // goes to the program's own Preferences folder.
  if (isGroupSuiteName(suiteName)) {
    auto container = FileManager::containerURL(suiteName);
    if (!container) return nullptr;
    return openFile(*container / "Library" / "Preferences" / (name + ".sqlite"));
  }
  auto preferences = FileManager::preferencesDirectory(true);
  if (!preferences.ok()) return nullptr;
  return openFile(*preferences / (name + ".sqlite"));
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
  static std::mutex mutex;
  static std::shared_ptr<UserDefaults> current;  // Guarded by mutex.
  static std::filesystem::path currentKey;       // Guarded by mutex.

  // The suite stays in memory when no Preferences folder can be had.
  std::filesystem::path path = ":memory:";
  const std::string identifier = Bundle::main().bundleIdentifier;
  if (auto preferences = FileManager::preferencesDirectory(true); preferences.ok()) {
    path = *preferences / (identifier + ".sqlite");
  }
  // The device root and the main bundle are fixed in a program but change between tests; the
  // standard suite follows them.
  const std::filesystem::path key = path == ":memory:" ? deviceRoot() / identifier : path;
  std::lock_guard lock(mutex);
  if (current && currentKey == key) return current;
  current = openFile(path);
  // A file that cannot be opened is replaced by an in-memory suite.
  if (!current) current = openFile(":memory:");
  currentKey = key;
  return current;
}

std::optional<UserDefaults::Value> UserDefaults::storedValue(std::string_view key) const {
  // The caller holds mutex_. A statement prepared for each call reads the latest committed row,
  // including rows written by other processes.
  Statement select(db_, "SELECT kind, value FROM defaults WHERE key = ?1");
  if (select.stmt == nullptr) return std::nullopt;
  // SQLITE_STATIC makes SQLite borrow key's bytes, which stay valid until the statement is
  // finalised on return.
  sqlite3_bind_text(select.stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  // A missing row and a step error both read as absent.
  if (sqlite3_step(select.stmt) != SQLITE_ROW) return std::nullopt;
  const auto* kindText = reinterpret_cast<const char*>(sqlite3_column_text(select.stmt, 0));
  const char kind = kindText != nullptr ? kindText[0] : '\0';
  switch (kind) {
    case 'b':
      return Value(sqlite3_column_int64(select.stmt, 1) != 0);
    case 'i':
      return Value(static_cast<std::int64_t>(sqlite3_column_int64(select.stmt, 1)));
    case 'd':
      return Value(sqlite3_column_double(select.stmt, 1));
    case 's': {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select.stmt, 1));
      const int size = sqlite3_column_bytes(select.stmt, 1);
      // The copy uses the byte count, so zero bytes inside the text survive, and a null pointer
      // becomes "". The copy is made before Statement's destructor frees the column memory.
      return Value(std::string(text != nullptr ? text : "", static_cast<std::size_t>(size)));
    }
    case 'x': {
      const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(select.stmt, 1));
      const int size = sqlite3_column_bytes(select.stmt, 1);
      // A blob column's pointer can be null, and that case reads as empty Data.
      return Value(blob == nullptr ? Data() : Data(blob, blob + size));
    }
    default:
      // An unknown kind letter reads as absent.
      return std::nullopt;
  }
}

std::optional<UserDefaults::Value> UserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  // A stored value wins over a registered default for the same key.
  if (auto value = storedValue(key)) return value;
  // The transparent comparator lets find take the string_view without building a std::string.
  if (auto it = registered_.find(key); it != registered_.end()) return it->second;
  return std::nullopt;
}

bool UserDefaults::boolForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value) return false;
  struct {
    bool operator()(bool v) const { return v; }
    bool operator()(std::int64_t v) const { return v != 0; }
    bool operator()(double v) const { return v != 0; }
    // Texts use the flag reading above: "true" and "12" give true, while "0" and "" give false.
    bool operator()(const std::string& v) const { return textAsBool(v); }
    bool operator()(const Data&) const { return false; }
  } visitor;
  return std::visit(visitor, *value);
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value) return 0;
  struct {
    std::int64_t operator()(bool v) const { return v ? 1 : 0; }
    std::int64_t operator()(std::int64_t v) const { return v; }
    std::int64_t operator()(double v) const { return doubleAsInteger(v); }
    // Texts go through a double first, so "3.9" gives 3 and "1e3" gives 1000.
    std::int64_t operator()(const std::string& v) const { return doubleAsInteger(textAsDouble(v)); }
    std::int64_t operator()(const Data&) const { return 0; }
  } visitor;
  return std::visit(visitor, *value);
}

double UserDefaults::doubleForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value) return 0;
  struct {
    double operator()(bool v) const { return v ? 1 : 0; }
    double operator()(std::int64_t v) const { return static_cast<double>(v); }
    double operator()(double v) const { return v; }
    double operator()(const std::string& v) const { return textAsDouble(v); }
    double operator()(const Data&) const { return 0; }
  } visitor;
  return std::visit(visitor, *value);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value) return std::nullopt;
  struct {
    // Numbers are turned into text, so true gives "1" and 2.5 gives "2.5". Data has no text form,
    // so a blob reads as nullopt here even though a value exists.
    std::optional<std::string> operator()(bool v) const { return v ? "1" : "0"; }
    std::optional<std::string> operator()(std::int64_t v) const { return std::to_string(v); }
    std::optional<std::string> operator()(double v) const { return numberText(v); }
    std::optional<std::string> operator()(const std::string& v) const { return v; }
    std::optional<std::string> operator()(const Data&) const { return std::nullopt; }
  } visitor;
  return std::visit(visitor, *value);
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
  auto value = objectForKey(key);
  // There is no conversion here: only a stored or registered Data value answers.
  if (!value || !std::holds_alternative<Data>(*value)) return std::nullopt;
  return std::get<Data>(std::move(*value));
}

bool UserDefaults::set(std::string_view key, Value value) {
  std::lock_guard lock(mutex_);
  // INSERT OR REPLACE overwrites the row of an existing key, and its kind changes with it.
  Statement upsert(db_, "INSERT OR REPLACE INTO defaults(key, kind, value) VALUES(?1, ?2, ?3)");
  if (upsert.stmt == nullptr) return false;
  sqlite3_bind_text(upsert.stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  struct Binder {
    sqlite3_stmt* s;
    // The length of 1 binds only the letter, without a terminating zero.
    void kind(const char* k) const { sqlite3_bind_text(s, 2, k, 1, SQLITE_STATIC); }
    void operator()(bool v) const {
      kind("b");
      sqlite3_bind_int64(s, 3, v ? 1 : 0);
    }
    void operator()(std::int64_t v) const {
      kind("i");
      sqlite3_bind_int64(s, 3, v);
    }
    void operator()(double v) const {
      kind("d");
      sqlite3_bind_double(s, 3, v);
    }
    void operator()(const std::string& v) const {
      kind("s");
      // The borrowed bytes stay valid because value lives until this call returns, after the step.
      sqlite3_bind_text(s, 3, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    }
    void operator()(const Data& v) const {
      kind("x");
      sqlite3_bind_blob(s, 3, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    }
  };
  std::visit(Binder{upsert.stmt}, value);
  // Only SQLITE_DONE counts as success; any other result, such as SQLITE_BUSY once the timeout has
  // passed, gives false.
  return sqlite3_step(upsert.stmt) == SQLITE_DONE;
}

bool UserDefaults::removeObject(std::string_view key) {
  std::lock_guard lock(mutex_);
  Statement remove(db_, "DELETE FROM defaults WHERE key = ?1");
  if (remove.stmt == nullptr) return false;
  sqlite3_bind_text(remove.stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  // Deleting an absent key still completes, so it returns true.
  return sqlite3_step(remove.stmt) == SQLITE_DONE;
}

void UserDefaults::registerDefaults(const std::map<std::string, Value, std::less<>>& defaults) {
  std::lock_guard lock(mutex_);
  // insert_or_assign replaces an earlier registration of the same key and leaves the other
  // registrations in place.
  for (const auto& [key, value] : defaults) registered_.insert_or_assign(key, value);
}

}  // namespace platform
