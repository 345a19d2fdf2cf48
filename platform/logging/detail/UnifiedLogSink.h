// Where the unified-log stand-in's entries end: the system journal or a file of the device root.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/logging/OSLog.h"

namespace platform::detail {

struct UnifiedLogEntry {
  OSLogType type;
  std::string_view subsystem;
  std::string_view category;
  std::string_view message;
};

// Whether the system journal accepts entries here (its socket exists).
[[nodiscard]] bool systemJournalRuns();

// Sends the entry to the journal; false when the journal refused it.
bool sendToJournal(const UnifiedLogEntry& entry);

// Appends the entry's line to `folder / unifiedLogFileName(subsystem)`, creating the folder;
// false when it cannot be written.
bool appendToFile(const UnifiedLogEntry& entry, const std::filesystem::path& folder);

// The line of an entry in the file, with its line feed. Line breaks and other control characters
// of the message are escaped, so one entry is always one line.
[[nodiscard]] std::string unifiedLogLine(const UnifiedLogEntry& entry);

}  // namespace platform::detail
