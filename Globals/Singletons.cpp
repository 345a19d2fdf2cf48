/*
 * Sends each message, at the type given, to the platform's standard system log.
 */
#include "Globals/Singletons.h"

namespace quillory {

void FakeLog::write(platform::OSLogType type, const std::string& text) {
  platform::OSLog::standard().log(type, text);
}

}  // namespace quillory
