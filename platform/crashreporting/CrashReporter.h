// The crash and error reporting client: whether it runs, breadcrumbs, captured messages.
//
// Only the containing app's stand-in starts the client (`start`); the extensions never do. Once
// started, every breadcrumb and captured message is appended as one JSON line to the client's
// file (by default "CrashReports/events.jsonl" in the program's Application Support folder), the
// stand-in for sending it; like the client's cache of unsent events, the file keeps at most the
// newest 100 and drops older ones. Breadcrumbs added while the client does not run are kept in
// memory only (the newest 100, as the client's scope keeps them) and captured messages are dropped.
// Callers pass only texts about the program's state (store names, error descriptions), never card
// contents. Thread-safe.
#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class BreadcrumbLevel { debug, info, warning, error, fatal };

[[nodiscard]] const char* describe(BreadcrumbLevel level);

struct Breadcrumb {
  std::string type;
  std::string category;
  BreadcrumbLevel level = BreadcrumbLevel::info;
  std::string message;
  boost::json::object data;
  std::chrono::system_clock::time_point timestamp = std::chrono::system_clock::now();
};

class CrashReporter {
 public:
  CrashReporter() = delete;

  // Starts the client; events go to `file`, or to the default file when none is given.
  static void start(std::optional<std::filesystem::path> file = std::nullopt);
  static void close();
  [[nodiscard]] static bool isEnabled();

  static void addBreadcrumb(Breadcrumb breadcrumb);
  static void captureMessage(const std::string& message);

  // The breadcrumbs held now, oldest first.
  [[nodiscard]] static std::vector<Breadcrumb> breadcrumbs();
  // Tests only: messages captured since the last reset, started or not.
  [[nodiscard]] static std::vector<std::string> capturedMessagesForTesting();
  static void resetForTesting();
};

}  // namespace platform
