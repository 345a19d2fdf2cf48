// User-defaults suites: small named stores of settings shared by the processes that open the same
// suite.
//
// Storage. Each suite is one SQLite database in WAL mode:
//   standard defaults            <program's Preferences>/<bundle id>.sqlite
//   an app group's suite         <app-group container>/Library/Preferences/<group id>.sqlite
//   any other suite name         <program's Preferences>/<suite name>.sqlite
// SQLite is used rather than a JSON file with a lock because it already gives what several
// processes writing one suite need: every write is its own atomic transaction, concurrent writers
// wait for each other (busy timeout) instead of losing an update, and a reader always sees the
// latest committed value without re-reading a whole file. Every read therefore asks the database,
// so a value written by another process is seen on the next read.
//
// Registered defaults live in memory only, in this object; they are never written and only answer
// reads of keys that the suite does not hold.
//
// Reads convert between the stored kinds as the platform does: a flag from a number (non-zero)
// or a text ("YES", "true", a non-zero number), numbers from flags and texts, a text from a number.
//
// An object is safe to use from any thread. Opening fails (nullptr) when the suite cannot be had:
// an app-group suite whose container the program has no access to, or a database that cannot be
// opened. A file that is there but cannot be opened (not a database, no permission) is left as it
// is and said once on stderr, naming the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/foundation/Data.h"

struct sqlite3;

namespace platform {

class UserDefaults {
 public:
  using Value = std::variant<bool, std::int64_t, double, std::string, Data>;

  // The suite of that name; nullptr when it cannot be opened. A name that is an app-group
  // identifier (one the main bundle declares, or any name beginning with "group.") names the
  // group's shared suite.
  [[nodiscard]] static std::shared_ptr<UserDefaults> open(std::string_view suiteName);
  // The program's own defaults. Made once per device root and main bundle; when its file cannot
  // be opened the suite is kept in memory, so a program always has one.
  [[nodiscard]] static std::shared_ptr<UserDefaults> standard();
  // A suite stored at an explicit database path (created when missing).
  [[nodiscard]] static std::shared_ptr<UserDefaults> openFile(const std::filesystem::path& path);

  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // ---- Reads: the stored value, else the registered default, else the empty result.
  [[nodiscard]] std::optional<Value> objectForKey(std::string_view key) const;
  [[nodiscard]] bool boolForKey(std::string_view key) const;             // false
  [[nodiscard]] std::int64_t integerForKey(std::string_view key) const;  // 0
  [[nodiscard]] double doubleForKey(std::string_view key) const;         // 0
  [[nodiscard]] std::optional<std::string> stringForKey(std::string_view key) const;
  [[nodiscard]] std::optional<Data> dataForKey(std::string_view key) const;

  // ---- Writes. Each is atomic and visible to every reader of the suite once it returns. A write
  // that fails (disk full, database locked for longer than the busy timeout) returns false and
  // leaves the old value.
  bool set(std::string_view key, Value value);
  bool set(std::string_view key, const char* text) { return set(key, Value(std::string(text))); }
  bool removeObject(std::string_view key);

  // Adds to the in-memory registration domain (never persisted).
  void registerDefaults(const std::map<std::string, Value, std::less<>>& defaults);

  // The database file; empty for an in-memory suite.
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  UserDefaults(sqlite3* db, std::filesystem::path path);
  [[nodiscard]] std::optional<Value> storedValue(std::string_view key) const;

  std::filesystem::path path_;  // Set once at creation.
  mutable std::mutex mutex_;
  sqlite3* db_;                                           // Guarded by mutex_.
  std::map<std::string, Value, std::less<>> registered_;  // Guarded by mutex_.
};

}  // namespace platform
