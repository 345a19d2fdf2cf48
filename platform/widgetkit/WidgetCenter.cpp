/*
 * Leaves reload requests for the widget host by appending to a signal file below the device root.
 * reloadAllTimelines builds a one-line JSON record of the current time and the main bundle's
 * identifier, creates the directory when needed and appends the line with a single write. The
 * shared instance holds no state.
 */
#include "platform/widgetkit/WidgetCenter.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <system_error>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/JSON.h"
#include "platform/widgetkit/HostProtocol.h"

namespace platform {

WidgetCenter& WidgetCenter::shared() {
  static WidgetCenter center;
  return center;
}

std::filesystem::path WidgetCenter::reloadRequestsPath() {
  return deviceRoot() / "WidgetHost" / "reload-requests";
}

void WidgetCenter::reloadAllTimelines() {
  const std::filesystem::path path = reloadRequestsPath();
  std::error_code ec;
  // A failure is ignored here; if the directory is still missing, the open below fails and the
  // request is dropped.
  std::filesystem::create_directories(path.parent_path(), ec);
  boost::json::object request{{"date", iso8601(std::chrono::system_clock::now())},
                              {"bundle", Bundle::main().bundleIdentifier}};
  const std::string line = platform::jsonio::serialize(request) + "\n";
  // One append of a whole line, so requests of several processes never interleave.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace platform
