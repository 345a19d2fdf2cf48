#include "platform/logging/OSLog.h"

#include <cstdio>

namespace platform {
namespace {

std::string_view typeName(OSLogType type) {
  switch (type) {
    case OSLogType::debug:
      return "debug";
    case OSLogType::info:
      return "info";
    case OSLogType::defaultType:
      return "default";
    case OSLogType::error:
      return "error";
    case OSLogType::fault:
      return "fault";
  }
  return "default";
}

}  // namespace

OSLog::OSLog(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

const OSLog& OSLog::standard() {
  static const OSLog log("", "");
  return log;
}

void OSLog::log(OSLogType type, std::string_view message) const {
  std::string line = subsystem_;
  if (!category_.empty()) line += "[" + category_ + "]";
  if (!line.empty()) line += ' ';
  line += typeName(type);
  line += ": ";
  line += message;
  line += '\n';
  // One fwrite per line: stdio locks the stream, so lines of concurrent callers never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace platform
