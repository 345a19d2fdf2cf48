/*
 * Keeps one process-wide system-log logger as a function-local static, made on first use, and
 * writes each message through it behind a fixed public prefix.
 */
#include "Globals/FakeLog.h"

#include "platform/foundation/Device.h"

namespace quillory {

void FakeLog::setUp() { (void)logger(); }

const platform::OSLog& FakeLog::logger() {
  static const platform::OSLog logger(platform::containingAppBundleIdentifier(), "Quillory");
  return logger;
}

void FakeLog::emit(platform::OSLogType type, const std::string& text) {
  logger().log(type, "\U0001F331 %{public}s", {text});
}

}  // namespace quillory
