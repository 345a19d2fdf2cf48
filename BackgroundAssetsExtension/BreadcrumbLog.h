// The downloader's breadcrumb log "Logs/BackgroundAssets/background-assets.log" in the app-group
// container: one UTF-8 line per event, "[" + the time as ISO 8601 (UTC, whole seconds, "Z") +
// "] " + the message. The brand service copies its last lines into the app's log and the log
// archive takes it along, so it stays short: after an append to an existing file that then holds
// more than 100 non-empty lines, the file is rewritten with its last 90 non-empty lines.
//
// Writing a breadcrumb never fails outward: a log that cannot be written loses the line and keeps
// its earlier lines. Appends are not locked against each other (each is one open, write, close).
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/foundation/DateFormatter.h"

namespace quillory {

// Appends one line to the log of `container`, creating the log's folder and file as needed.
void appendBreadcrumb(std::string_view message, const std::filesystem::path& container,
                      platform::Date now);

// Cuts the log at `file` to its last 90 non-empty lines when it holds more than 100; leaves it
// alone (empty lines included) otherwise, or when it cannot be read or is not UTF-8.
void trimBreadcrumbLog(const std::filesystem::path& file);

// "2026-03-05T08:09:10Z".
[[nodiscard]] std::string breadcrumbTime(platform::Date date);

}  // namespace quillory
