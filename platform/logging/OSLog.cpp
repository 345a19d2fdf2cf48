#include "platform/logging/OSLog.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "platform/foundation/Device.h"
#include "platform/logging/detail/UnifiedLogSink.h"

namespace platform {
namespace {

struct Level {
  bool enabled;
  OSLogType lowest;
};

Level levelSetting() {
  const std::string level = deviceSetting("unifiedLogLevel").value_or("info");
  if (level == "debug") return {true, OSLogType::debug};
  if (level == "default") return {true, OSLogType::defaultType};
  // "off" sets enabled to false, so isEnabled refuses every type whatever lowest holds.
  if (level == "off") return {false, OSLogType::fault};
  return {true, OSLogType::info};
}

OSLog::Destination destinationSetting() {
  const auto chosen = deviceSetting("unifiedLogDestination");
  if (chosen == "file") return OSLog::Destination::file;
  if (chosen == "journal") return OSLog::Destination::journal;
  // An unset or unrecognised setting falls back to the journal whenever one runs, else the file.
  return detail::systemJournalRuns() ? OSLog::Destination::journal : OSLog::Destination::file;
}

// Once per process: a log that cannot be written must not flood the console.
void reportFailureOnce(const std::string& what) {
  static std::atomic<bool> reported{false};
  // exchange returns the previous value, so only the first failing caller of the process prints.
  if (reported.exchange(true)) return;
  std::fprintf(stderr, "unified log: cannot write %s; further entries are dropped\n", what.c_str());
}

}  // namespace

OSLog::OSLog(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {
  const Level level = levelSetting();
  enabled_ = level.enabled;
  lowestEnabled_ = level.lowest;
  destination_ = destinationSetting();
}

bool OSLog::isEnabled(OSLogType type) const { return enabled_ && type >= lowestEnabled_; }

void OSLog::log(OSLogType type, std::string_view format,
                std::initializer_list<std::string_view> arguments) const {
  if (!isEnabled(type)) return;
  const std::string message = formatOSLogMessage(
      format, std::span<const std::string_view>(arguments.begin(), arguments.size()));
  const detail::UnifiedLogEntry entry{type, subsystem_, category_, message};
  if (destination_ == Destination::journal) {
    if (!detail::sendToJournal(entry)) reportFailureOnce("to the system journal");
    return;
  }
  const std::filesystem::path folder = deviceRoot() / "UnifiedLog";
  if (!detail::appendToFile(entry, folder)) {
    reportFailureOnce((folder / unifiedLogFileName(subsystem_)).string());
  }
}

std::string formatOSLogMessage(std::string_view format,
                               std::span<const std::string_view> arguments) {
  static constexpr std::string_view kPublic = "%{public}s";
  static constexpr std::string_view kPrivate = "%{private}s";
  static constexpr std::string_view kPlain = "%s";
  std::string out;
  out.reserve(format.size());
  std::size_t next = 0;
  auto argument = [&] { return next < arguments.size() ? arguments[next++] : std::string_view(); };
  for (std::size_t i = 0; i < format.size();) {
    const std::string_view rest = format.substr(i);
    // Every specifier consumes one argument, private ones too, so later public arguments stay
    // aligned: "%s %{public}s" with {"a", "b"} gives "<private> b".
    if (rest.starts_with(kPublic)) {
      out += argument();
      i += kPublic.size();
    } else if (rest.starts_with(kPrivate) || rest.starts_with(kPlain)) {
      (void)argument();
      out += "<private>";
      i += rest.starts_with(kPlain) ? kPlain.size() : kPrivate.size();
    } else if (rest.starts_with("%%")) {
      out += '%';
      i += 2;
    } else {
      // Any other character, including a lone "%" that starts no known specifier, is copied.
      out += format[i];
      ++i;
    }
  }
  return out;
}

std::string unifiedLogFileName(std::string_view subsystem) {
  if (subsystem.empty() || subsystem == "." || subsystem == "..") return "default.log";
  std::string name(subsystem);
  for (char& c : name) {
    // "a/b" becomes "a_b.log", which keeps the file inside the folder.
    if (c == '/' || c == '\0') c = '_';
  }
  return name + ".log";
}

}  // namespace platform
