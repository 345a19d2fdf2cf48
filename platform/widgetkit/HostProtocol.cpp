/*
 * Implements the protocol's shared helpers: JSON text through the foundation serializer, names of
 * reload policies, error answers, and a process-wide system major version kept in an atomic cell
 * that is seeded from the environment on first use and replaced by setSystemMajorVersion.
 */
#include "platform/widgetkit/HostProtocol.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/JSON.h"

namespace platform {
namespace {

// Takes the variable only when its whole text is a positive decimal integer: "17" gives 17, while
// "17a", "0", "-3" or an unset variable give 18.
int initialVersion() {
  if (const char* env = std::getenv("QUILLORY_OS_VERSION"); env != nullptr) {
    int v = 0;
    const char* end = env + std::char_traits<char>::length(env);
    if (auto [p, ec] = std::from_chars(env, end, v); ec == std::errc() && p == end && v > 0) {
      return v;
    }
  }
  return 18;
}

// The function-local static is initialized once, on first use, so the environment is read only
// then; atomic loads and stores let any thread read or change it.
std::atomic<int>& versionCell() {
  static std::atomic<int> version{initialVersion()};
  return version;
}

}  // namespace

std::string serializeJSON(const boost::json::value& value) {
  return platform::jsonio::serialize(value);
}

std::string_view toString(TimelineReloadPolicy::Kind kind) {
  switch (kind) {
    case TimelineReloadPolicy::Kind::never:
      return "never";
    case TimelineReloadPolicy::Kind::atEnd:
      return "atEnd";
    case TimelineReloadPolicy::Kind::after:
      return "after";
  }
  // Reached only for a value outside the three enumerators.
  return "atEnd";
}

boost::json::object errorAnswer(std::string_view code, std::string_view message) {
  return boost::json::object{{"ok", false},
                             {"error", boost::json::object{{"code", code}, {"message", message}}}};
}

int systemMajorVersion() { return versionCell().load(); }
void setSystemMajorVersion(int version) { versionCell().store(version); }

}  // namespace platform
