// The labelled-logger facade: loggers made with a label, seven levels, and one handler factory
// installed once per process.
//
//   static const platform::Logger logger("BrandCatalogStore");
//   logger.info(PLATFORM_LOG_SITE("QuilloryResources"), [&] { return "loaded " + name; });
//
// A logger asks its handler for the threshold (`logLevel`) before it builds an event, so a message
// below the threshold is never evaluated. Each logger owns its own copy of its handler: changing
// one logger's metadata or level affects that logger only.
//
// `LoggingSystem::bootstrap` installs the handler factory for every logger made afterwards; it may
// run once per process, and a second call stops the process. Loggers made before the bootstrap
// (or in a process that never bootstraps) keep the default handler, which writes to the standard
// error stream at info level and above.
//
// Loggers are safe to use from any thread; a logger's metadata and level are not guarded (set
// them where the logger is made, as with any other value).
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/logging/LogMessage.h"

namespace platform {

enum class LogLevel { trace, debug, info, notice, warning, error, critical };

[[nodiscard]] std::string_view logLevelName(LogLevel level);

// A metadata value: a text, a list of values or a dictionary of values.
class MetadataValue {
 public:
  using Array = std::vector<MetadataValue>;
  using Dictionary = std::vector<std::pair<std::string, MetadataValue>>;

  MetadataValue(std::string text) : value_(std::move(text)) {}    // NOLINT: implicit by design
  MetadataValue(const char* text) : value_(std::string(text)) {}  // NOLINT: implicit by design
  MetadataValue(Array array) : value_(std::make_shared<const Array>(std::move(array))) {}  // NOLINT
  MetadataValue(Dictionary dictionary)                                                     // NOLINT
      : value_(std::make_shared<const Dictionary>(std::move(dictionary))) {}

  [[nodiscard]] const std::string* text() const { return std::get_if<std::string>(&value_); }
  [[nodiscard]] std::string description() const;
  friend bool operator==(const MetadataValue& a, const MetadataValue& b);

 private:
  std::variant<std::string, std::shared_ptr<const Array>, std::shared_ptr<const Dictionary>> value_;
};

using LogMetadata = std::map<std::string, MetadataValue>;

// Where a line comes from. `file` is the caller's file identifier, its module, a "/" and the file
// name ("QuilloryResources/BrandCatalogStore.cpp"); `function` is the caller's function text.
// Both must outlive the call (literals, as the macros below give).
struct LogSite {
  std::string_view file;
  std::string_view function;
  unsigned line = 0;
};

// The site of the expansion point, in the named module (a string literal).
#define PLATFORM_LOG_SITE(module) \
  ::platform::LogSite { module "/" __FILE_NAME__, __func__, __LINE__ }

// One event handed to a handler.
struct LogEvent {
  LogLevel level = LogLevel::info;
  std::string_view message;
  const LogMetadata* metadata = nullptr;   // the call's own metadata; nullptr when it had none
  std::optional<std::string_view> source;  // the call's explicit source, if any
  std::string_view file;
  std::string_view function;
  unsigned line = 0;
};

class LogHandler {
 public:
  virtual ~LogHandler() = default;

  virtual void log(const LogEvent& event) = 0;

  // Metadata subscript: reading a missing key gives nothing; setting nothing removes the key.
  [[nodiscard]] virtual std::optional<MetadataValue> metadataValue(const std::string& key) const;
  virtual void setMetadataValue(const std::string& key, std::optional<MetadataValue> value);

  [[nodiscard]] virtual const LogMetadata& metadata() const = 0;
  virtual void setMetadata(LogMetadata metadata) = 0;
  [[nodiscard]] virtual LogLevel logLevel() const = 0;
  virtual void setLogLevel(LogLevel level) = 0;

  // Handlers are values: each logger keeps its own copy.
  [[nodiscard]] virtual std::unique_ptr<LogHandler> clone() const = 0;
};

// The default handler: "<label> <level>: <message>" lines on the standard error stream.
class StreamLogHandler final : public LogHandler {
 public:
  explicit StreamLogHandler(std::string label) : label_(std::move(label)) {}

  void log(const LogEvent& event) override;
  [[nodiscard]] const LogMetadata& metadata() const override { return metadata_; }
  void setMetadata(LogMetadata metadata) override { metadata_ = std::move(metadata); }
  [[nodiscard]] LogLevel logLevel() const override { return logLevel_; }
  void setLogLevel(LogLevel level) override { logLevel_ = level; }
  [[nodiscard]] std::unique_ptr<LogHandler> clone() const override;

 private:
  std::string label_;
  LogMetadata metadata_;
  LogLevel logLevel_ = LogLevel::info;
};

using LogHandlerFactory = std::function<std::unique_ptr<LogHandler>(std::string_view label)>;

class LoggingSystem {
 public:
  // Installs the factory for every logger made from now on. Once per process: a second call
  // writes a message to the standard error stream and aborts.
  static void bootstrap(LogHandlerFactory factory);
  [[nodiscard]] static bool isBootstrapped();
  // Where the default handler writes: the standard error stream unless changed; null discards
  // the lines (a program quiet unless asked).
  static void setDefaultHandlerStream(std::FILE* stream);
};

class Logger {
 public:
  explicit Logger(std::string label);
  Logger(const Logger& other);
  Logger& operator=(const Logger& other);
  Logger(Logger&&) noexcept = default;
  Logger& operator=(Logger&&) noexcept = default;
  ~Logger();

  [[nodiscard]] const std::string& label() const { return label_; }
  [[nodiscard]] LogLevel logLevel() const { return handler_->logLevel(); }
  void setLogLevel(LogLevel level) { handler_->setLogLevel(level); }
  [[nodiscard]] std::optional<MetadataValue> metadataValue(const std::string& key) const {
    return handler_->metadataValue(key);
  }
  void setMetadataValue(const std::string& key, std::optional<MetadataValue> value) {
    handler_->setMetadataValue(key, std::move(value));
  }
  [[nodiscard]] const LogHandler& handler() const { return *handler_; }

  // The message is evaluated only when `level` reaches the handler's threshold.
  template <class M>
  void log(LogLevel level, const LogSite& site, M&& message, const LogMetadata* metadata = nullptr,
           std::optional<std::string_view> source = std::nullopt) const {
    if (level < handler_->logLevel()) return;
    const std::string text = describeLogMessage(std::forward<M>(message));
    dispatch(level, site, text, metadata, source);
  }

  template <class M>
  void trace(const LogSite& site, M&& message) const {
    log(LogLevel::trace, site, std::forward<M>(message));
  }
  template <class M>
  void debug(const LogSite& site, M&& message) const {
    log(LogLevel::debug, site, std::forward<M>(message));
  }
  template <class M>
  void info(const LogSite& site, M&& message) const {
    log(LogLevel::info, site, std::forward<M>(message));
  }
  template <class M>
  void notice(const LogSite& site, M&& message) const {
    log(LogLevel::notice, site, std::forward<M>(message));
  }
  template <class M>
  void warning(const LogSite& site, M&& message) const {
    log(LogLevel::warning, site, std::forward<M>(message));
  }
  template <class M>
  void error(const LogSite& site, M&& message) const {
    log(LogLevel::error, site, std::forward<M>(message));
  }
  template <class M>
  void critical(const LogSite& site, M&& message) const {
    log(LogLevel::critical, site, std::forward<M>(message));
  }

 private:
  void dispatch(LogLevel level, const LogSite& site, std::string_view text,
                const LogMetadata* metadata, std::optional<std::string_view> source) const;

  std::string label_;
  std::unique_ptr<LogHandler> handler_;
};

}  // namespace platform
