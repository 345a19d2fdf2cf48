/*
 * Implements the labelled-logger facade: level names, the text and equality of metadata values,
 * the handler's metadata subscript, the default stream handler and the once-only bootstrap. A
 * Logger copies the installed factory when it is made, keeps the handler the factory returns (or a
 * stream handler), clones that handler on copy, and dispatch packs each call it lets through into
 * one LogEvent. The factory and the default stream are process-wide state shared by every logger.
 */
#include "platform/logging/Logger.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

std::mutex systemMutex;
std::atomic<std::FILE*> defaultHandlerStream{stderr};
LogHandlerFactory installedFactory;  // Guarded by systemMutex; empty until the bootstrap.

}  // namespace

std::string_view logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::trace:
      return "trace";
    case LogLevel::debug:
      return "debug";
    case LogLevel::info:
      return "info";
    case LogLevel::notice:
      return "notice";
    case LogLevel::warning:
      return "warning";
    case LogLevel::error:
      return "error";
    case LogLevel::critical:
      return "critical";
  }
  return "unknown";
}

std::string MetadataValue::description() const {
  if (const auto* text = std::get_if<std::string>(&value_)) return *text;
  std::string out = "[";
  bool first = true;
  if (const auto* array = std::get_if<std::shared_ptr<const Array>>(&value_)) {
    for (const MetadataValue& item : **array) {
      if (!first) out += ", ";
      first = false;
      out += item.description();
    }
  } else {
    const auto& dictionary = *std::get<std::shared_ptr<const Dictionary>>(value_);
    for (const auto& [key, item] : dictionary) {
      if (!first) out += ", ";
      first = false;
      out += key + ": " + item.description();
    }
    // An empty dictionary prints as "[:]" and an empty array as "[]", so the two stay
    // distinguishable; {"a": "1"} prints "[a: 1]".
    if (dictionary.empty()) out += ":";
  }
  return out + "]";
}

bool operator==(const MetadataValue& a, const MetadataValue& b) {
  // Equal indexes mean b holds the same alternative as a, so the std::get calls below cannot
  // throw; lists and dictionaries compare their contents, not the shared pointers.
  if (a.value_.index() != b.value_.index()) return false;
  if (const auto* text = std::get_if<std::string>(&a.value_)) {
    return *text == std::get<std::string>(b.value_);
  }
  if (const auto* array = std::get_if<std::shared_ptr<const MetadataValue::Array>>(&a.value_)) {
    return **array == *std::get<std::shared_ptr<const MetadataValue::Array>>(b.value_);
  }
  return *std::get<std::shared_ptr<const MetadataValue::Dictionary>>(a.value_) ==
         *std::get<std::shared_ptr<const MetadataValue::Dictionary>>(b.value_);
}

std::optional<MetadataValue> LogHandler::metadataValue(const std::string& key) const {
  const LogMetadata& all = metadata();
  auto it = all.find(key);
  if (it == all.end()) return std::nullopt;
  return it->second;
}

void LogHandler::setMetadataValue(const std::string& key, std::optional<MetadataValue> value) {
  // The whole map is copied, edited and handed back through setMetadata, so a handler needs only
  // metadata and setMetadata for the subscript to work.
  LogMetadata all = metadata();
  if (value) {
    all.insert_or_assign(key, std::move(*value));
  } else {
    all.erase(key);
  }
  setMetadata(std::move(all));
}

void StreamLogHandler::log(const LogEvent& event) {
  std::string line = label_;
  line += ' ';
  line += logLevelName(event.level);
  line += ": ";
  line += event.message;
  line += '\n';
  if (std::FILE* stream = defaultHandlerStream.load(); stream != nullptr) {
    std::fwrite(line.data(), 1, line.size(), stream);
  }
}

void LoggingSystem::setDefaultHandlerStream(std::FILE* stream) {
  defaultHandlerStream.store(stream);
}

std::unique_ptr<LogHandler> StreamLogHandler::clone() const {
  return std::make_unique<StreamLogHandler>(*this);
}

void LoggingSystem::bootstrap(LogHandlerFactory factory) {
  std::lock_guard lock(systemMutex);
  if (installedFactory) {
    std::fputs(
        "LoggingSystem::bootstrap: the logging system can be bootstrapped only once per "
        "process\n",
        stderr);
    std::abort();
  }
  // An empty factory is replaced by one that makes stream handlers, so after any bootstrap
  // installedFactory is non-empty: isBootstrapped reports true and a second bootstrap aborts.
  installedFactory = factory ? std::move(factory) : [](std::string_view label) {
    return std::unique_ptr<LogHandler>(std::make_unique<StreamLogHandler>(std::string(label)));
  };
}

bool LoggingSystem::isBootstrapped() {
  std::lock_guard lock(systemMutex);
  return static_cast<bool>(installedFactory);
}

Logger::Logger(std::string label) : label_(std::move(label)) {
  // The factory is copied under the lock and called after the lock is released, so a factory that
  // itself makes a Logger does not lock systemMutex a second time.
  LogHandlerFactory factory;
  {
    std::lock_guard lock(systemMutex);
    factory = installedFactory;
  }
  if (factory) handler_ = factory(label_);
  if (!handler_) handler_ = std::make_unique<StreamLogHandler>(label_);
}

// Cloning gives the copy its own handler, so metadata or a level set on one logger never reaches
// the other.
Logger::Logger(const Logger& other) : label_(other.label_), handler_(other.handler_->clone()) {}

Logger& Logger::operator=(const Logger& other) {
  if (this != &other) {
    label_ = other.label_;
    handler_ = other.handler_->clone();
  }
  return *this;
}

Logger::~Logger() = default;

void Logger::dispatch(LogLevel level, const LogSite& site, std::string_view text,
                      const LogMetadata* metadata, std::optional<std::string_view> source) const {
  LogEvent event;
  event.level = level;
  // These views point into the caller's text and site, so the event is valid only while
  // handler_->log runs.
  event.message = text;
  event.metadata = metadata;
  event.source = source;
  event.file = site.file;
  event.function = site.function;
  event.line = site.line;
  handler_->log(event);
}

}  // namespace platform
