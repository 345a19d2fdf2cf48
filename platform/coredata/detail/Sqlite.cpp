/*
 * Implements the statement guard and the connection. Attribute values are converted to and from
 * SQLite values by model type. Connections open with extended result codes and a busy timeout.
 * Each connection keeps a cache of prepared statements keyed by SQL text and owns them until it is
 * destroyed; callers wrap a handle from `prepare` in a Statement so it is reset after use. Errors
 * are built from SQLite's codes and messages.
 */
#include "platform/coredata/detail/Sqlite.h"

namespace platform::coredata_detail {

void Statement::bind(int index, const AttributeValue& value) {
  // SQLITE_TRANSIENT makes SQLite copy text and blobs, so `value` need not outlive the bind. bool
  // binds as 1 or 0.
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          sqlite3_bind_null(stmt_, index);
        } else if constexpr (std::is_same_v<T, std::string>) {
          sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if constexpr (std::is_same_v<T, Data>) {
          // An empty blob must stay a blob, not become NULL.
          static const std::uint8_t kEmpty = 0;
          // An empty vector's data() may be null, and a null pointer binds NULL, so a static byte
          // is passed with length 0.
          sqlite3_bind_blob64(stmt_, index, v.empty() ? &kEmpty : v.data(), v.size(),
                              SQLITE_TRANSIENT);
        } else if constexpr (std::is_same_v<T, bool>) {
          sqlite3_bind_int64(stmt_, index, v ? 1 : 0);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          sqlite3_bind_int64(stmt_, index, v);
        } else if constexpr (std::is_same_v<T, double>) {
          sqlite3_bind_double(stmt_, index, v);
        } else if constexpr (std::is_same_v<T, Instant>) {
          // A date binds as its seconds since the reference date; `valueColumn` rebuilds the
          // Instant from that double.
          sqlite3_bind_double(stmt_, index, v.sinceReferenceDate);
        } else {
          sqlite3_bind_blob64(stmt_, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
        }
      },
      value);
}

void Statement::bindText(int index, std::string_view text) {
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

std::string Statement::textColumn(int column) const {
  // NULL gives an empty string, so callers tell NULL from "" with `isNull`. The text is fetched
  // before its byte count, and the explicit length keeps embedded NUL bytes.
  const auto* text = sqlite3_column_text(stmt_, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

AttributeValue Statement::valueColumn(int column, AttributeType type) const {
  if (isNull(column)) return std::monostate{};
  switch (type) {
    case AttributeType::string:
      return textColumn(column);
    case AttributeType::binaryData: {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
      const int n = sqlite3_column_bytes(stmt_, column);
      return Data(bytes, bytes + n);
    }
    case AttributeType::boolean:
      return intColumn(column) != 0;
    case AttributeType::integer16:
    case AttributeType::integer32:
    case AttributeType::integer64:
      return intColumn(column);
    case AttributeType::doubleType:
      return doubleColumn(column);
    case AttributeType::date:
      return Instant{doubleColumn(column)};
    case AttributeType::uuid: {
      UUID uuid;
      const int n = sqlite3_column_bytes(stmt_, column);
      // A blob of any length other than 16 becomes nil instead of a partial UUID.
      if (n != 16) return std::monostate{};
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
      std::copy(bytes, bytes + 16, uuid.bytes.begin());
      return uuid;
    }
  }
  return std::monostate{};
}

Result<std::unique_ptr<Connection>> Connection::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error e{kSQLiteErrorDomain, rc,
            "The store file " + path + " couldn't be opened: " +
                (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc))};
    // `sqlite3_open_v2` can return a handle even on failure, which must be closed. Closing a null
    // handle is harmless.
    sqlite3_close_v2(db);
    return e;
  }
  // Extended codes give finer errors; `isBusy` masks the low byte to recognise busy and locked
  // codes.
  sqlite3_extended_result_codes(db, 1);
  // Other processes write the same file; wait for their transactions rather than fail.
  sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
  return std::unique_ptr<Connection>(new Connection(db));
}

Connection::~Connection() {
  // Cached statements are finalized first; otherwise `sqlite3_close_v2` would leave the connection
  // open until they were.
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

Result<sqlite3_stmt*> Connection::prepare(const std::string& sql) {
  // The same SQL text always returns the same handle, so two guards on one SQL text must not be
  // live at once. A statement that fails to compile is not cached and is compiled again next time.
  if (auto it = statements_.find(sql); it != statements_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) return error("prepare", rc);
  statements_.emplace(sql, stmt);
  return stmt;
}

Status Connection::exec(const std::string& sql) {
  char* message = nullptr;
  // Runs every semicolon-separated statement in `sql`. SQLite allocates the message, which is
  // copied and then freed.
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  Error e{kSQLiteErrorDomain, rc, std::string(message != nullptr ? message : sqlite3_errstr(rc))};
  sqlite3_free(message);
  return e;
}

Error Connection::error(std::string_view what) const {
  // Reads the code of the last failing call on this connection, so it must be called before
  // another call replaces it.
  return error(what, sqlite3_extended_errcode(db_));
}

Error Connection::error(std::string_view what, int code) const {
  return Error{kSQLiteErrorDomain, code, std::string(what) + ": " + sqlite3_errmsg(db_)};
}

// Booleans and integers are stored as INTEGER, and dates as REAL to match the double that `bind`
// writes. The BLOB after the switch covers values outside the enum.
const char* columnType(AttributeType type) {
  switch (type) {
    case AttributeType::string:
      return "TEXT";
    case AttributeType::binaryData:
      return "BLOB";
    case AttributeType::boolean:
    case AttributeType::integer16:
    case AttributeType::integer32:
    case AttributeType::integer64:
      return "INTEGER";
    case AttributeType::doubleType:
    case AttributeType::date:
      return "REAL";
    case AttributeType::uuid:
      return "BLOB";
  }
  return "BLOB";
}

}  // namespace platform::coredata_detail
