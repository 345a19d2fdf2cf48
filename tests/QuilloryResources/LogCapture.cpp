/*
 * Collects log lines into one process-wide list. The first call of capturedLogLines bootstraps the
 * logging system, once per process, with a factory that gives every labelled logger its own
 * CapturingHandler. Each handler appends its label, the event's level and the message to the
 * shared vector under linesMutex. Callers either read a copy of the list or clear it.
 */
#include "tests/QuilloryResources/LogCapture.h"

#include <memory>
#include <mutex>

namespace quillory::testing {
namespace {

std::mutex linesMutex;
std::vector<CapturedLine> lines;  // Guarded by linesMutex.

class CapturingHandler final : public platform::LogHandler {
 public:
  explicit CapturingHandler(std::string label) : label_(std::move(label)) {}

  void log(const platform::LogEvent& event) override {
    std::lock_guard lock(linesMutex);
    lines.push_back({label_, event.level, std::string(event.message)});
  }
  [[nodiscard]] const platform::LogMetadata& metadata() const override { return metadata_; }
  void setMetadata(platform::LogMetadata metadata) override { metadata_ = std::move(metadata); }
  [[nodiscard]] platform::LogLevel logLevel() const override { return platform::LogLevel::trace; }
  void setLogLevel(platform::LogLevel) override {}
  // A clone copies the label and metadata, and it still appends to the same shared list.
  [[nodiscard]] std::unique_ptr<platform::LogHandler> clone() const override {
    return std::make_unique<CapturingHandler>(*this);
  }

 private:
  std::string label_;
  platform::LogMetadata metadata_;
};

}  // namespace

std::vector<CapturedLine> capturedLogLines() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::LoggingSystem::bootstrap([](std::string_view label) {
      return std::make_unique<CapturingHandler>(std::string(label));
    });
  });
  std::lock_guard lock(linesMutex);
  // Returns a copy, so callers can read it after the lock is released while other threads keep
  // logging.
  return lines;
}

void clearCapturedLogLines() {
  (void)capturedLogLines();
  std::lock_guard lock(linesMutex);
  lines.clear();
}

}  // namespace quillory::testing
