// How a log destination tells that it cannot write: a line on a stdio stream (the standard error
// stream), at most once every 30 seconds per reporter, so that a full disk does not flood it.
//
// Each destination owns one reporter for all of its failures. Thread-safe.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace platform::detail {

class FailureReporter {
 public:
  static constexpr std::chrono::seconds kQuietTime{30};

  explicit FailureReporter(std::FILE* stream = stderr) : stream_(stream) {}

  void report(const std::string& text) {
    const auto now = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(mutex_);
      if (reported_ && now - last_ < kQuietTime) return;
      reported_ = true;
      last_ = now;
    }
    const std::string line = "log destination: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stream_);
  }

 private:
  std::FILE* stream_;
  std::mutex mutex_;
  bool reported_ = false;                       // Guarded by mutex_.
  std::chrono::steady_clock::time_point last_;  // Guarded by mutex_.
};

}  // namespace platform::detail
