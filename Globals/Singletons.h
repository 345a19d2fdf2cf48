// The module log facade `log` of the widget extension, and its twin `FakeLog`.
//
//   quillory::log.info([&] { return "saved " + std::to_string(count) + " cards"; });
//
// `LogWrapper` forwards each message, unevaluated, to the level calls of RotatingLogs with the
// facade's own position, so every line shows [Singletons.info(_:):31] and not the caller's; its
// errors reach RotatingLogs' error hook. It has no state. `FakeLog` (FakeLog.h) has the same shape
// and writes to the unified system log instead; the widget extension compiles it but never uses
// it, and the watch extension uses it alone.
//
// `log` lives in namespace quillory; the C library's ::log of <cmath> is a different name, and code
// inside namespace quillory that means the logarithm writes std::log.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "Globals/FakeLog.h"
#include "Packages/RotatingLogs/RotatingLogs.h"
#include "platform/logging/LogMessage.h"

namespace quillory {

class LogWrapper {
 public:
  template <class M>
  static void verbose(M&& message) {
    RotatingLogs::verbose(std::forward<M>(message), kFile, "verbose(_:)", 22);
  }
  template <class M>
  static void warning(M&& message) {
    RotatingLogs::warning(std::forward<M>(message), kFile, "warning(_:)", 25);
  }
  template <class M>
  static void error(M&& message) {
    RotatingLogs::error(std::forward<M>(message), kFile, "error(_:)", 28);
  }
  template <class M>
  static void info(M&& message) {
    RotatingLogs::info(std::forward<M>(message), kFile, "info(_:)", 31);
  }

 private:
  static constexpr std::string_view kFile = "Globals/Singletons.cpp";
};

// Stateless: `log` only names the class, so copying or taking it anywhere costs nothing.
inline constexpr LogWrapper log{};

}  // namespace quillory
