// A stand-in for the unified system log: messages of one subsystem and category, written as
// lines to the standard error stream ("<subsystem>[<category>] <type>: <message>").
//
// Thread-safe; messages are written at once, unbuffered. Nothing of it reaches the log files of
// the log back end.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class OSLogType { debug, info, defaultType, error, fault };

class OSLog {
 public:
  OSLog(std::string subsystem, std::string category);
  [[nodiscard]] static const OSLog& standard();  // subsystem and category empty

  void log(OSLogType type, std::string_view message) const;

 private:
  std::string subsystem_;
  std::string category_;
};

}  // namespace platform
