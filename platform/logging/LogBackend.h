// The log back end: a process-wide service that formats lines with a per-destination template and
// writes them asynchronously to its destinations (the console, files).
//
// Each destination has its own serial queue (one thread, started when the destination is added):
// a level call turns its message into text, hands the line to every destination and returns;
// each destination formats and writes its lines in the order the calls handed them over, on that
// thread. A full queue (8192 lines) makes callers wait rather than lose lines. `flush()` waits
// until every line handed over so far is written. With no destination, level calls drop their
// line without evaluating the message.
//
// Line template tokens (every other character is copied):
//   $C        the destination's level marker (console: a short level letter; file: nothing)
//   $D...$d   the line's time, formatted with the ICU date pattern between the two tokens
//   $N        the file text reduced to its last "/" component, up to its first "."
//   $F        the function text
//   $l        the line number
//   $L        the destination's label of the level
//   $M        the message
//   $c        the end of the level marker (nothing in both destinations)
// White space at the end of a formatted line is removed; a line feed ends every line.
//
// The back end lives until the process ends; at exit it writes what is still queued and stops its
// workers. It never throws into a caller: a destination that cannot write reports it on the
// standard error stream now and then and goes on.
#pragma once

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/DateFormatter.h"
#include "platform/logging/LogMessage.h"
#include "platform/logging/Logger.h"

namespace platform {

enum class LogBackendLevel { verbose, debug, info, warning, error };
inline constexpr std::size_t kLogBackendLevelCount = 5;

namespace detail {
class DestinationWorker;
}

// Configuration of one destination. Set it before the destination is added: the back end takes
// a snapshot when it is added.
class LogDestination {
 public:
  virtual ~LogDestination() = default;

  void setFormat(std::string lineTemplate) { format_ = std::move(lineTemplate); }
  [[nodiscard]] const std::string& format() const { return format_; }
  void setLevelLabel(LogBackendLevel level, std::string label) {
    labels_[static_cast<std::size_t>(level)] = std::move(label);
  }
  [[nodiscard]] const std::string& levelLabel(LogBackendLevel level) const {
    return labels_[static_cast<std::size_t>(level)];
  }
  void setLevelMarker(LogBackendLevel level, std::string marker) {
    markers_[static_cast<std::size_t>(level)] = std::move(marker);
  }
  [[nodiscard]] const std::string& levelMarker(LogBackendLevel level) const {
    return markers_[static_cast<std::size_t>(level)];
  }

 protected:
  LogDestination();

 private:
  std::string format_ = "$DHH:mm:ss.SSS$d $C$L$c $N.$F:$l - $M";
  std::array<std::string, kLogBackendLevelCount> labels_;
  std::array<std::string, kLogBackendLevelCount> markers_;
};

// Writes each line to a stdio stream: the back end's console stream unless one is given; a null
// stream discards the lines.
class ConsoleDestination final : public LogDestination {
 public:
  ConsoleDestination();
  explicit ConsoleDestination(std::FILE* stream);
  [[nodiscard]] std::FILE* stream() const { return stream_; }

 private:
  std::FILE* stream_;
};

// Appends each line to one file, created (with its folder) whenever it is missing at a write.
class FileDestination final : public LogDestination {
 public:
  explicit FileDestination(std::filesystem::path file);
  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

class LogBackend {
 public:
  using Clock = Date (*)();

  [[nodiscard]] static LogBackend& shared();

  LogBackend(const LogBackend&) = delete;
  LogBackend& operator=(const LogBackend&) = delete;

  void addDestination(const LogDestination& destination);
  // Writes what is queued, then stops and drops every destination.
  void removeAllDestinations();
  [[nodiscard]] std::size_t destinationCount() const;

  // Waits until every line handed over before the call is written.
  void flush();

  // The clock that stamps lines (the system clock unless replaced).
  void setClock(Clock clock) { clock_.store(clock); }
  [[nodiscard]] Date now() const { return clock_.load()(); }
  // Locale and time zone of the date tokens of destinations added from now on (ICU names such as
  // "en_US_POSIX" and "UTC"); unset, the device's current locale and time zone apply.
  void setDateLocale(std::optional<std::pair<std::string, std::string>> localeAndTimeZone);
  [[nodiscard]] std::optional<std::pair<std::string, std::string>> dateLocale() const;
  // A formatter for `pattern` in the date locale above.
  [[nodiscard]] DateFormatter dateFormatter(std::string_view pattern) const;
  // The stream of console destinations made from now on (the standard output unless replaced).
  void setConsoleStream(std::FILE* stream) { consoleStream_.store(stream); }
  [[nodiscard]] std::FILE* consoleStream() const { return consoleStream_.load(); }

  // Level entries. `context` is carried for destinations that print it; no template token
  // of ours does.
  template <class M>
  void log(LogBackendLevel level, M&& message, std::string_view file, std::string_view function,
           int line, const LogMetadata* context = nullptr) {
    std::shared_ptr<const Workers> workers = currentWorkers();
    if (!workers || workers->empty()) return;
    const std::string text = describeLogMessage(std::forward<M>(message));
    submit(*workers, level, text, file, function, line, context);
  }
  template <class M>
  void verbose(M&& message, std::string_view file, std::string_view function, int line,
               const LogMetadata* context = nullptr) {
    log(LogBackendLevel::verbose, std::forward<M>(message), file, function, line, context);
  }
  template <class M>
  void debug(M&& message, std::string_view file, std::string_view function, int line,
             const LogMetadata* context = nullptr) {
    log(LogBackendLevel::debug, std::forward<M>(message), file, function, line, context);
  }
  template <class M>
  void info(M&& message, std::string_view file, std::string_view function, int line,
            const LogMetadata* context = nullptr) {
    log(LogBackendLevel::info, std::forward<M>(message), file, function, line, context);
  }
  template <class M>
  void warning(M&& message, std::string_view file, std::string_view function, int line,
               const LogMetadata* context = nullptr) {
    log(LogBackendLevel::warning, std::forward<M>(message), file, function, line, context);
  }
  // A line for the file destinations only, for what the caller has already said on the console.
  void logToFiles(LogBackendLevel level, std::string_view message, std::string_view file,
                  std::string_view function, int line);
  template <class M>
  void error(M&& message, std::string_view file, std::string_view function, int line,
             const LogMetadata* context = nullptr) {
    log(LogBackendLevel::error, std::forward<M>(message), file, function, line, context);
  }

 private:
  using Workers = std::vector<std::shared_ptr<detail::DestinationWorker>>;

  LogBackend();
  ~LogBackend();
  static void shutdownAtExit();

  [[nodiscard]] std::shared_ptr<const Workers> currentWorkers() const;
  void submit(const Workers& workers, LogBackendLevel level, std::string_view text,
              std::string_view file, std::string_view function, int line,
              const LogMetadata* context);

  std::atomic<Clock> clock_;
  std::atomic<std::FILE*> consoleStream_;

  mutable std::mutex mutex_;
  std::shared_ptr<const Workers> workers_;                         // Guarded by mutex_.
  std::optional<std::pair<std::string, std::string>> dateLocale_;  // Guarded by mutex_.
  bool shutDown_ = false;                                          // Guarded by mutex_.
};

}  // namespace platform
