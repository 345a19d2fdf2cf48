// One destination of the back end: its serial queue (one thread), its line formatter and its
// output (a console stream or a file).
//
// The queue hands lines to its thread in batches: a caller appends under a short lock and wakes
// the thread only when it sleeps; once woken, the thread lets a burst gather for a moment (at most
// kGatherTime, cut short by a flush or a full batch), then takes everything queued at once,
// formats each line and writes the batch with one write. One wake-up thus serves many lines of a
// busy program. (A thread pool that takes a lock and a wake-up per line and destination halves the
// throughput of two destinations.)
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/logging/LogBackend.h"
#include "platform/logging/detail/FailureReporter.h"

namespace platform::detail {

// One line as callers hand it over, shared by every destination. The three texts share one
// buffer, so that a line costs one allocation.
struct PackedLine {
  LogBackendLevel level = LogBackendLevel::info;
  Date time;
  int line = 0;
  std::size_t fileSize = 0;
  std::size_t functionSize = 0;
  std::string texts;  // the file, the function and the message, one after the other

  [[nodiscard]] std::string_view file() const {
    return std::string_view(texts).substr(0, fileSize);
  }
  [[nodiscard]] std::string_view function() const {
    return std::string_view(texts).substr(fileSize, functionSize);
  }
  [[nodiscard]] std::string_view message() const {
    return std::string_view(texts).substr(fileSize + functionSize);
  }
};

class LineSink;

class DestinationWorker {
 public:
  DestinationWorker(const LogDestination& destination,
                    std::optional<std::pair<std::string, std::string>> localeAndTimeZone);
  ~DestinationWorker();
  DestinationWorker(const DestinationWorker&) = delete;
  DestinationWorker& operator=(const DestinationWorker&) = delete;

  // Queues the line; blocks only while the queue is full.
  void post(std::shared_ptr<const PackedLine> line);
  // Waits until every line queued before the call is written.
  void flush();
  // Writes what is queued and joins the thread; later posts are dropped.
  void stop();
  // Whether the destination is a file (else the console).
  [[nodiscard]] bool writesFile() const { return writesFile_; }

 private:
  void run();
  void writeBatch(const std::vector<std::shared_ptr<const PackedLine>>& batch);

  // Every failure of this destination, of its sink and of its thread, is told through it.
  FailureReporter reporter_;
  std::unique_ptr<LineSink> sink_;  // used by the thread only
  bool writesFile_ = false;         // Set once at creation.

  std::mutex mutex_;
  std::condition_variable wake_;                            // the thread waits for lines
  std::condition_variable space_;                           // callers wait for room in a full queue
  std::condition_variable written_;                         // flush() waits for lines to be written
  std::vector<std::shared_ptr<const PackedLine>> pending_;  // Guarded by mutex_.
  std::uint64_t submittedCount_ = 0;                        // Guarded by mutex_.
  std::uint64_t writtenCount_ = 0;                          // Guarded by mutex_.
  int flushWaiters_ = 0;                                    // Guarded by mutex_.
  bool sleeping_ = false;                                   // Guarded by mutex_.
  bool stopping_ = false;                                   // Guarded by mutex_.

  std::thread thread_;
};

}  // namespace platform::detail
