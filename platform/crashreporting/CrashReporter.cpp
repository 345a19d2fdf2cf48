#include "platform/crashreporting/CrashReporter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <deque>
#include <fstream>
#include <mutex>

#include "platform/foundation/FileManager.h"

namespace platform {
namespace {

constexpr std::size_t kMaxBreadcrumbs = 100;
// The client keeps at most this many unsent events, the newest; once there are more, the oldest
// give way down to kKeptEvents, so that not every event rewrites the file.
constexpr std::size_t kMaxEvents = 100;
constexpr std::size_t kKeptEvents = 80;

struct ClientState {
  std::mutex mutex;
  // Guarded by mutex.
  std::optional<std::filesystem::path> file;
  std::deque<Breadcrumb> breadcrumbs;
  std::vector<std::string> captured;
};

ClientState& state() {
  static ClientState s;
  return s;
}

double unixSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Rewrites `file` with its newest kKeptEvents lines when it holds more than kMaxEvents.
void trim(const std::filesystem::path& file) {
  auto text = FileManager::contentsOfFile(file);
  if (!text) return;
  if (static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) <= kMaxEvents) return;
  // Walk back over the newest lines; `start` ends at the first kept one.
  std::size_t lines = 0;
  std::size_t start = 0;
  for (std::size_t at = text->size() - 1; at > 0; --at) {
    if ((*text)[at - 1] == '\n' && ++lines == kKeptEvents) {
      start = at;
      break;
    }
  }
  (void)FileManager::writeAtomically(file, std::string_view(*text).substr(start));
}

// Appends one line, then trims the file to the newest events. Every process of the program writes
// the same file: a lock file beside it keeps each append-and-trim whole against the others. A
// client that cannot write goes on without it.
void append(const std::filesystem::path& file, const boost::json::object& event) {
  const std::string lockPath = file.string() + ".lock";
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0) (void)::flock(lock, LOCK_EX);
  {
    std::ofstream out(file, std::ios::app | std::ios::binary);
    if (out) out << boost::json::serialize(event) << '\n';
  }
  trim(file);
  if (lock >= 0) ::close(lock);  // and with it the lock
}

}  // namespace

const char* describe(BreadcrumbLevel level) {
  switch (level) {
    case BreadcrumbLevel::debug:
      return "debug";
    case BreadcrumbLevel::info:
      return "info";
    case BreadcrumbLevel::warning:
      return "warning";
    case BreadcrumbLevel::error:
      return "error";
    case BreadcrumbLevel::fatal:
      return "fatal";
  }
  return "info";
}

void CrashReporter::start(std::optional<std::filesystem::path> file) {
  if (!file) {
    auto support = FileManager::applicationSupportDirectory(true);
    file =
        (support ? *support : FileManager::temporaryDirectory()) / "CrashReports" / "events.jsonl";
  }
  (void)FileManager::createDirectory(file->parent_path());
  std::lock_guard lock(state().mutex);
  state().file = std::move(file);
}

void CrashReporter::close() {
  std::lock_guard lock(state().mutex);
  state().file.reset();
}

bool CrashReporter::isEnabled() {
  std::lock_guard lock(state().mutex);
  return state().file.has_value();
}

void CrashReporter::addBreadcrumb(Breadcrumb breadcrumb) {
  std::lock_guard lock(state().mutex);
  if (state().file) {
    boost::json::object event;
    event["event"] = "breadcrumb";
    event["timestamp"] = unixSeconds(breadcrumb.timestamp);
    event["type"] = breadcrumb.type;
    event["category"] = breadcrumb.category;
    event["level"] = describe(breadcrumb.level);
    event["message"] = breadcrumb.message;
    event["data"] = breadcrumb.data;
    append(*state().file, event);
  }
  state().breadcrumbs.push_back(std::move(breadcrumb));
  if (state().breadcrumbs.size() > kMaxBreadcrumbs) state().breadcrumbs.pop_front();
}

void CrashReporter::captureMessage(const std::string& message) {
  std::lock_guard lock(state().mutex);
  state().captured.push_back(message);
  if (!state().file) return;
  boost::json::object event;
  event["event"] = "message";
  event["timestamp"] = unixSeconds(std::chrono::system_clock::now());
  event["message"] = message;
  boost::json::array crumbs;
  for (const auto& b : state().breadcrumbs) crumbs.push_back(boost::json::value(b.message));
  event["breadcrumbs"] = std::move(crumbs);
  append(*state().file, event);
}

std::vector<Breadcrumb> CrashReporter::breadcrumbs() {
  std::lock_guard lock(state().mutex);
  return {state().breadcrumbs.begin(), state().breadcrumbs.end()};
}

std::vector<std::string> CrashReporter::capturedMessagesForTesting() {
  std::lock_guard lock(state().mutex);
  return state().captured;
}

void CrashReporter::resetForTesting() {
  std::lock_guard lock(state().mutex);
  state().file.reset();
  state().breadcrumbs.clear();
  state().captured.clear();
}

}  // namespace platform
