/*
 * Captures log events for tests: a handler appends each event, with its logger's label, to one
 * mutex-guarded vector shared by the whole process. capturedEntries installs a factory for such
 * handlers through LoggingSystem::bootstrap exactly once, then returns a copy of the vector;
 * clearCapturedEntries installs the factory the same way before emptying it.
 */
#include "tests/support/LogCapture.h"

#include <memory>
#include <mutex>

namespace quillory::testing {
namespace {

std::mutex entriesMutex;
std::vector<CapturedEntry> entries;  // Guarded by entriesMutex.

class CapturingHandler final : public platform::LogHandler {
 public:
  explicit CapturingHandler(std::string label) : label_(std::move(label)) {}

  void log(const platform::LogEvent& event) override {
    std::lock_guard lock(entriesMutex);
    entries.push_back({label_, event.level, std::string(event.message), std::string(event.file),
                       std::string(event.function)});
  }
  [[nodiscard]] const platform::LogMetadata& metadata() const override { return metadata_; }
  void setMetadata(platform::LogMetadata metadata) override { metadata_ = std::move(metadata); }
  // The handler always reports trace, and setLogLevel does nothing.
  [[nodiscard]] platform::LogLevel logLevel() const override { return platform::LogLevel::trace; }
  void setLogLevel(platform::LogLevel) override {}
  // A clone keeps the label and metadata and appends to the same shared vector.
  [[nodiscard]] std::unique_ptr<platform::LogHandler> clone() const override {
    return std::make_unique<CapturingHandler>(*this);
  }

 private:
  std::string label_;
  platform::LogMetadata metadata_;
};

}  // namespace

std::vector<CapturedEntry> capturedEntries() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::LoggingSystem::bootstrap([](std::string_view label) {
      return std::make_unique<CapturingHandler>(std::string(label));
    });
  });
  std::lock_guard lock(entriesMutex);
  return entries;
}

void clearCapturedEntries() {
  (void)capturedEntries();
  std::lock_guard lock(entriesMutex);
  entries.clear();
}

}  // namespace quillory::testing
