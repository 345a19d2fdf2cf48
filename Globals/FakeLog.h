// The watch extension's module log facade: the level calls of `LogWrapper` (Singletons.h), written
// to the unified system log instead of log files.
//
//   FakeLog::info([&] { return "Performing intent for card named: " + name; });
//
// Every call goes to one process-wide unified-log logger, made on first use (or by `setUp`), with
// the containing app's bundle identifier as subsystem and the category "Quillory". An entry is
// written only when its type is enabled for that logger, as "🌱 " and the message (a public
// argument); the message is evaluated only then. No file, function or line is added. The levels
// map to the log's types: verbose to debug, info to info, warning to default, error to error.
//
// Safe from any thread. It links nothing of the rotating logs, so the watch extension can use it.
#pragma once

#include <string>
#include <utility>

#include "platform/logging/LogMessage.h"
#include "platform/logging/OSLog.h"

namespace quillory {

class FakeLog {
 public:
  FakeLog() = delete;

  // Makes the logger now; later calls do nothing.
  static void setUp();
  [[nodiscard]] static const platform::OSLog& logger();

  template <class M>
  static void verbose(M&& message) {
    write(platform::OSLogType::debug, std::forward<M>(message));
  }
  template <class M>
  static void warning(M&& message) {
    write(platform::OSLogType::defaultType, std::forward<M>(message));
  }
  template <class M>
  static void error(M&& message) {
    write(platform::OSLogType::error, std::forward<M>(message));
  }
  template <class M>
  static void info(M&& message) {
    write(platform::OSLogType::info, std::forward<M>(message));
  }

 private:
  template <class M>
  static void write(platform::OSLogType type, M&& message) {
    if (!logger().isEnabled(type)) return;
    emit(type, platform::describeLogMessage(std::forward<M>(message)));
  }
  static void emit(platform::OSLogType type, const std::string& text);
};

}  // namespace quillory
