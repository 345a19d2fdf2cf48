// A stand-in for the unified system log: loggers of one subsystem and category, entries of five
// types (debug to fault) formatted from a fixed format text, so a person can read them later with
// the system's tools or in a file.
//
//   static const platform::OSLog logger("app.quillory", "Quillory");
//   if (logger.isEnabled(platform::OSLogType::info)) {
//     logger.log(platform::OSLogType::info, "🌱 %{public}s", {message});
//   }
//
// Where entries go is decided when the logger is made:
// - into the system journal when one runs (its socket exists; the journal's client library is
//   loaded then, and an entry it cannot take is dropped), with the fields MESSAGE,
//   PRIORITY, SYSLOG_IDENTIFIER (the program's name), SUBSYSTEM and CATEGORY, so
//   `journalctl SUBSYSTEM=app.quillory` shows them;
// - else one line per entry appended to `UnifiedLog/<subsystem>.log` of the device root:
//   "2026-03-05 14:02:11.123456+0000 Program[pid] Info [subsystem:category] message".
// The device setting `unifiedLogDestination` ("journal" or "file") overrides the choice.
//
// Which types are enabled comes from the device setting `unifiedLogLevel`, also read when the
// logger is made: "debug" enables every type, "info" (the default, and for an unknown value)
// every type but debug, "default" only default, error and fault, "off" none.
//
// Format texts: "%{public}s" is replaced by the next argument as it stands; "%s" and
// "%{private}s" by "<private>", as the system log hides dynamic texts that are not marked public;
// "%%" by "%". Anything else is copied. Missing arguments give empty text.
//
// Loggers are immutable and safe to use from any thread; each entry is one write, so entries of
// several threads or processes never interleave. Logging never fails in the caller: a file that
// cannot be written is reported once on the standard error stream and the entry is dropped.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// In increasing severity.
enum class OSLogType { debug, info, defaultType, error, fault };

class OSLog {
 public:
  enum class Destination { journal, file };

  OSLog(std::string subsystem, std::string category);

  [[nodiscard]] const std::string& subsystem() const { return subsystem_; }
  [[nodiscard]] const std::string& category() const { return category_; }
  [[nodiscard]] Destination destination() const { return destination_; }

  [[nodiscard]] bool isEnabled(OSLogType type) const;

  // Writes one entry when the type is enabled.
  void log(OSLogType type, std::string_view format,
           std::initializer_list<std::string_view> arguments = {}) const;

 private:
  std::string subsystem_;
  std::string category_;
  OSLogType lowestEnabled_;
  bool enabled_;
  Destination destination_;
};

// The message of an entry: `format` with its specifiers replaced (see above).
[[nodiscard]] std::string formatOSLogMessage(std::string_view format,
                                             std::span<const std::string_view> arguments);

// The name of the file that entries of `subsystem` go to when they are not sent to the journal:
// the subsystem and ".log", with "/" replaced by "_"; "default.log" for "", "." and "..", so a
// subsystem never names a file outside the folder.
[[nodiscard]] std::string unifiedLogFileName(std::string_view subsystem);

}  // namespace platform
