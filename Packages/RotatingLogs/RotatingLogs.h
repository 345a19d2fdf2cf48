// The rotating log files of a program: set-up once per process, retention of the newest entries
// of the log folder, five level calls, an error hook, and one zip archive of all log files.
//
// `RotatingLogs` is a static facade; it has no instances. `rotateLogs(days, bundleID)` picks the
// log folder of the process kind (the widget extension: "Logs/Widget" of the app-group container,
// files "<bundleID> <yyyy-MM-dd>.widget.log"; any other program: "Logs" of its Application
// Support folder, files "<bundleID> <yyyy-MM-dd>.log"), sends every line to the console and to
// the day's file, writes the session lines, routes every labelled logger made afterwards
// (platform/logging/Logger.h) into the same destinations, and deletes the oldest entries of the
// log folder beyond `days`. Set-up happens once per process: a later call only applies retention.
//
// Level calls take the message unevaluated (a callable, or a value turned into text only when a
// line is produced) and the caller's file, function and line. Before set-up (or when the log
// folder's base is missing) lines are dropped. The calls return before their line is written;
// `platform::LogBackend::shared().flush()` waits for it.
//
// All operations are thread-safe and none throws.
#pragma once

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/logging/LogBackend.h"
#include "platform/logging/Logger.h"

namespace quillory {

class RotatingLogs {
 public:
  RotatingLogs() = delete;

  template <class M>
  static void debug(M&& message, std::string_view file, std::string_view function, int line) {
    backend().debug(std::forward<M>(message), file, function, line);
  }
  template <class M>
  static void verbose(M&& message, std::string_view file, std::string_view function, int line) {
    backend().verbose(std::forward<M>(message), file, function, line);
  }
  template <class M>
  static void warning(M&& message, std::string_view file, std::string_view function, int line) {
    backend().warning(std::forward<M>(message), file, function, line);
  }
  // Hands `onError` the function text, the line number and the message's text joined with
  // nothing between them ("save()42Disk full"), then logs the line.
  template <class M>
  static void error(M&& message, std::string_view file, std::string_view function, int line) {
    std::string text(function);
    text += std::to_string(line);
    text += platform::describeLogMessage(message);
    callOnError(text);
    backend().error(std::forward<M>(message), file, function, line);
  }
  template <class M>
  static void info(M&& message, std::string_view file, std::string_view function, int line) {
    backend().info(std::forward<M>(message), file, function, line);
  }

  // Replaces the error hook (initially it does nothing).
  static void setOnError(std::function<void(const std::string&)> function);

  // A one-element list holding the archive's path, or an empty list when none could be made.
  [[nodiscard]] static std::vector<std::any> shareLogs();
  // Builds "logs_<yyyyMMdd>.zip" of every log file in a fresh temporary folder; nullopt when a
  // file cannot be read or the archive cannot be written.
  [[nodiscard]] static std::optional<std::filesystem::path> shareLogsToUrl();

  // Set-up (first call of the process) and retention: keeps the `days` newest entries of the log
  // folder by creation date.
  static void rotateLogs(std::size_t days, const std::string& bundleID);

  // The handler every labelled logger of the process gets once logging is set up: it writes the
  // logger's lines into the log files, prefixed with the caller's module, without metadata.
  class LogHandler final : public platform::LogHandler {
   public:
    LogHandler(std::string label, platform::LogLevel level, platform::LogMetadata metadata)
        : label_(std::move(label)), metadata_(std::move(metadata)), logLevel_(level) {}

    void log(const platform::LogEvent& event) override;
    [[nodiscard]] const std::string& label() const { return label_; }
    [[nodiscard]] const platform::LogMetadata& metadata() const override { return metadata_; }
    void setMetadata(platform::LogMetadata metadata) override { metadata_ = std::move(metadata); }
    [[nodiscard]] platform::LogLevel logLevel() const override { return logLevel_; }
    void setLogLevel(platform::LogLevel level) override { logLevel_ = level; }
    [[nodiscard]] std::unique_ptr<platform::LogHandler> clone() const override {
      return std::make_unique<LogHandler>(*this);
    }

   private:
    std::string label_;
    platform::LogMetadata metadata_;
    platform::LogLevel logLevel_;
  };

  // The factory handed to the labelled-logger facade: the logger's label, level trace, no metadata.
  [[nodiscard]] static std::unique_ptr<platform::LogHandler> makeLogHandler(std::string_view label);

  // Tests only: drops the destinations and forgets that set-up ran, so that the next
  // `rotateLogs` sets up again (the labelled-logger facade stays bootstrapped).
  static void resetForTesting();
  // Tests only: the dates retention orders the log folder's entries by, in place of their
  // creation dates (which a test cannot set); nullptr goes back to the creation dates.
  static void setEntryDatesForTesting(
      std::function<std::optional<platform::Date>(const std::filesystem::path&)> dateOf);

 private:
  static platform::LogBackend& backend() { return platform::LogBackend::shared(); }
  static void callOnError(const std::string& text);
};

}  // namespace quillory
