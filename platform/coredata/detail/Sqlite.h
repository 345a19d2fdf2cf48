// Thin RAII helpers over the SQLite C interface for the object store and the search index.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/coredata/Model.h"
#include "platform/foundation/Error.h"

namespace platform::coredata_detail {

inline constexpr const char* kSQLiteErrorDomain = "NSSQLiteErrorDomain";
// How long a statement waits for another connection's lock before it gives up.
inline constexpr int kBusyTimeoutMilliseconds = 10000;

// Whether an SQLite result code (extended or not) says another connection holds a lock.
[[nodiscard]] inline bool isBusy(int code) {
  return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

// One prepared statement, reset (not finalized) when the guard ends so it can be reused.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Statement() {
    if (stmt_ != nullptr) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind(int index, const AttributeValue& value);
  void bindText(int index, std::string_view text);
  void bindInt(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  void bindDouble(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
  void bindNull(int index) { sqlite3_bind_null(stmt_, index); }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return sqlite3_step(stmt_); }

  [[nodiscard]] bool isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
  }
  [[nodiscard]] std::int64_t intColumn(int column) const {
    return sqlite3_column_int64(stmt_, column);
  }
  [[nodiscard]] double doubleColumn(int column) const {
    return sqlite3_column_double(stmt_, column);
  }
  [[nodiscard]] std::string textColumn(int column) const;
  [[nodiscard]] AttributeValue valueColumn(int column, AttributeType type) const;
  [[nodiscard]] sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
};

// One database connection with a cache of prepared statements. Used by one thread at a time (its
// owner's lock says which).
class Connection {
 public:
  // Opens `path` (":memory:" for a private in-memory database) with SQLite's `flags`.
  static Result<std::unique_ptr<Connection>> open(const std::string& path, int flags);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] sqlite3* db() const { return db_; }
  // A cached statement for `sql`; an error when it does not compile.
  Result<sqlite3_stmt*> prepare(const std::string& sql);
  // Runs statements without results.
  Status exec(const std::string& sql);
  // The connection's last error as an Error naming `what`.
  [[nodiscard]] Error error(std::string_view what) const;
  [[nodiscard]] Error error(std::string_view what, int code) const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

// Quotes an identifier that the model has already checked ([A-Za-z_][A-Za-z0-9_]*).
[[nodiscard]] inline std::string sqlName(std::string_view identifier) {
  return "\"" + std::string(identifier) + "\"";
}

[[nodiscard]] const char* columnType(AttributeType type);

}  // namespace platform::coredata_detail
