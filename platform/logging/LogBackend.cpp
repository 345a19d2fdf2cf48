/*
 * Keeps the process's list of log destinations, each served by its own DestinationWorker, and
 * posts log lines to them. The list is an immutable vector behind a shared pointer: changes build
 * a new vector and swap it in under mutex_, while loggers take a snapshot and post to it without
 * holding the lock. Each line is packed once and shared by every worker it goes to. At process
 * exit the atexit hook stops all workers and makes later addDestination calls do nothing.
 */
#include "platform/logging/LogBackend.h"

#include <cstdlib>

#include "platform/logging/detail/DestinationWorker.h"
#include "platform/logging/detail/LineFormatter.h"

namespace platform {
namespace {

Date systemNow() { return std::chrono::system_clock::now(); }

}  // namespace

// For example, "/src/app/Main.cpp" gives "Main", and "a.b.c" gives "a", because the cut is made at
// the first dot.
std::string_view sourceFileBaseName(std::string_view file) {
  const std::size_t slash = file.rfind('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  const std::size_t dot = file.find('.');
  if (dot != std::string_view::npos) file = file.substr(0, dot);
  return file;
}

LogDestination::LogDestination() { labels_ = {"VERBOSE", "DEBUG", "INFO", "WARNING", "ERROR"}; }

ConsoleDestination::ConsoleDestination()
    : ConsoleDestination(LogBackend::shared().consoleStream()) {}

ConsoleDestination::ConsoleDestination(std::FILE* stream) : stream_(stream) {
  // A short level letter in front of each console line; no colour, so nothing needs closing.
  setLevelMarker(LogBackendLevel::verbose, "V ");
  setLevelMarker(LogBackendLevel::debug, "D ");
  setLevelMarker(LogBackendLevel::info, "I ");
  setLevelMarker(LogBackendLevel::warning, "W ");
  setLevelMarker(LogBackendLevel::error, "E ");
}

FileDestination::FileDestination(std::filesystem::path file) : file_(std::move(file)) {}

LogBackend& LogBackend::shared() {
  // Never destroyed: a line logged during static destruction must find a live object. The
  // workers themselves are stopped (and their lines written) at exit.
  static LogBackend* const backend = [] {
    auto* made = new LogBackend();
    // The hook is registered inside the one-time initialiser, so it is added only once.
    std::atexit(&LogBackend::shutdownAtExit);
    return made;
  }();
  return *backend;
}

LogBackend::LogBackend() : clock_(&systemNow), consoleStream_(stdout) {}

LogBackend::~LogBackend() = default;

void LogBackend::shutdownAtExit() {
  LogBackend& backend = shared();
  // The workers are stopped first; setting shutDown_ afterwards makes later addDestination calls
  // do nothing.
  backend.removeAllDestinations();
  std::lock_guard lock(backend.mutex_);
  backend.shutDown_ = true;
}

void LogBackend::addDestination(const LogDestination& destination) {
  std::lock_guard lock(mutex_);
  if (shutDown_) return;
  // The worker is given the date locale that is current at this moment.
  auto worker = std::make_shared<detail::DestinationWorker>(destination, dateLocale_);
  // The old vector is copied, not edited, so a snapshot a logger has already taken stays
  // unchanged.
  auto next = std::make_shared<Workers>(workers_ ? *workers_ : Workers{});
  next->push_back(std::move(worker));
  workers_ = std::move(next);
}

void LogBackend::removeAllDestinations() {
  std::shared_ptr<const Workers> removed;
  {
    std::lock_guard lock(mutex_);
    // The list is taken out under the lock, and the workers are stopped after the lock is
    // released, so the lock is not held while they stop.
    removed = std::move(workers_);
    workers_.reset();
  }
  if (!removed) return;
  for (const auto& worker : *removed) worker->stop();
}

std::size_t LogBackend::destinationCount() const {
  std::lock_guard lock(mutex_);
  return workers_ ? workers_->size() : 0;
}

void LogBackend::flush() {
  // The workers are flushed from a snapshot, so the lock is not held while they flush.
  std::shared_ptr<const Workers> workers = currentWorkers();
  if (!workers) return;
  for (const auto& worker : *workers) worker->flush();
}

void LogBackend::setDateLocale(std::optional<std::pair<std::string, std::string>> value) {
  std::lock_guard lock(mutex_);
  dateLocale_ = std::move(value);
}

std::optional<std::pair<std::string, std::string>> LogBackend::dateLocale() const {
  std::lock_guard lock(mutex_);
  return dateLocale_;
}

DateFormatter LogBackend::dateFormatter(std::string_view pattern) const {
  if (auto locale = dateLocale()) return DateFormatter(pattern, locale->first, locale->second);
  return DateFormatter(pattern);
}

std::shared_ptr<const LogBackend::Workers> LogBackend::currentWorkers() const {
  std::lock_guard lock(mutex_);
  return workers_;
}

void LogBackend::logToFiles(LogBackendLevel level, std::string_view message, std::string_view file,
                            std::string_view function, int line) {
  std::shared_ptr<const Workers> workers = currentWorkers();
  if (!workers) return;
  Workers files;
  for (const auto& worker : *workers) {
    // Only destinations that write files get this line; console destinations are skipped.
    if (worker->writesFile()) files.push_back(worker);
  }
  if (!files.empty()) submit(files, level, message, file, function, line, nullptr);
}

void LogBackend::submit(const Workers& workers, LogBackendLevel level, std::string_view text,
                        std::string_view file, std::string_view function, int line,
                        const LogMetadata* /*context*/) {
  auto packed = std::make_shared<detail::PackedLine>();
  packed->level = level;
  // The time is taken once, so every destination shows the same timestamp.
  packed->time = now();
  packed->line = line;
  packed->fileSize = file.size();
  packed->functionSize = function.size();
  packed->texts.reserve(file.size() + function.size() + text.size());
  // File, function and text share one buffer that the stored sizes split again: "Main.cpp", "run"
  // and "hi" give "Main.cpprunhi" with sizes 8 and 3.
  packed->texts.append(file).append(function).append(text);
  std::shared_ptr<const detail::PackedLine> shared = std::move(packed);
  // The line is no longer changed once shared, so every worker reads the same object with no copy.
  for (const auto& worker : workers) worker->post(shared);
}

}  // namespace platform
