#include "platform/widgetkit/HostProtocol.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/foundation/JSON.h"

namespace platform {
namespace {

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

std::atomic<int>& versionCell() {
  static std::atomic<int> version{initialVersion()};
  return version;
}

}  // namespace

std::string serializeJSON(const boost::json::value& value) {
  return platform::jsonio::serialize(value);
}

std::string iso8601(Date date) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(date.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  const int millis = static_cast<int>(ms - static_cast<long long>(seconds) * 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return buffer;
}

std::optional<Date> dateFromISO8601(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
  std::string s(text);
  int consumed = 0;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                  &second, &consumed) != 6) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(static_cast<std::size_t>(consumed));
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    int digits = 0;
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
      if (digits < 3) millis = millis * 10 + (rest.front() - '0');
      ++digits;
      rest.remove_prefix(1);
    }
    for (; digits < 3; ++digits) millis *= 10;
  }
  if (rest != "Z") return std::nullopt;
  using namespace std::chrono;
  const sys_days days =
      year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  return time_point_cast<system_clock::duration>(days + hours{hour} + minutes{minute} +
                                                 seconds{second} + milliseconds{millis});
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
  return "atEnd";
}

boost::json::object errorAnswer(std::string_view code, std::string_view message) {
  return boost::json::object{{"ok", false},
                             {"error", boost::json::object{{"code", code}, {"message", message}}}};
}

int systemMajorVersion() { return versionCell().load(); }
void setSystemMajorVersion(int version) { versionCell().store(version); }

}  // namespace platform
