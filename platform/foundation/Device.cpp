#include "platform/foundation/Device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileReader.h"

namespace platform {
namespace {

std::mutex rootMutex;
std::optional<std::filesystem::path> rootOverride;  // Guarded by rootMutex.

struct SettingSpec {
  std::string_view key;
  const char* environment;
  const char* fallback;  // nullptr: no default
};

constexpr SettingSpec kSettings[] = {
    {"appGroupIdentifier", "QUILLORY_APP_GROUP_IDENTIFIER", "group.app.quillory"},
    {"bundleIdentifier", "QUILLORY_BUNDLE_IDENTIFIER", "app.quillory"},
    {"assetServerURL", "QUILLORY_ASSET_SERVER_URL", "https://assets.quillory.app/"},
    {"assetServerToken", "QUILLORY_ASSET_SERVER_TOKEN", nullptr},
    {"logoServiceURL", "QUILLORY_LOGO_SERVICE_URL", "https://logos.quillory.app/"},
    {"logoServiceToken", "QUILLORY_LOGO_SERVICE_TOKEN", nullptr},
    {"cloudKitContainerIdentifier", "QUILLORY_CLOUDKIT_CONTAINER", "iCloud.app.quillory"},
    {"testDistribution", "QUILLORY_TEST_DISTRIBUTION", "false"},
    {"unifiedLogLevel", "QUILLORY_UNIFIED_LOG_LEVEL", "info"},
    {"unifiedLogDestination", "QUILLORY_UNIFIED_LOG_DESTINATION", nullptr},
};

std::optional<std::string> settingFromFile(std::string_view key) {
  const auto text = readWholeFile(deviceRoot() / "settings.json");
  if (!text.ok()) return std::nullopt;
  boost::system::error_code ec;
  boost::json::value doc = boost::json::parse(*text, ec);
  if (ec || !doc.is_object()) return std::nullopt;
  const boost::json::value* v = doc.as_object().if_contains(key);
  if (v == nullptr) return std::nullopt;
  if (v->is_string()) return std::string(v->as_string());
  if (v->is_bool()) return v->as_bool() ? "true" : "false";
  return std::nullopt;
}

}  // namespace

std::filesystem::path deviceRoot() {
  {
    std::lock_guard lock(rootMutex);
    if (rootOverride) return *rootOverride;
  }
  if (const char* env = std::getenv("QUILLORY_DEVICE"); env != nullptr && *env != '\0') {
    return env;
  }
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    return std::filesystem::path(xdg) / "quillory" / "device";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/tmp") / ".local/share/quillory/device";
}

void setDeviceRoot(const std::filesystem::path& root) {
  std::lock_guard lock(rootMutex);
  rootOverride = root;
}

std::optional<std::string> deviceSetting(std::string_view key) {
  for (const SettingSpec& spec : kSettings) {
    if (spec.key != key) continue;
    if (const char* env = std::getenv(spec.environment); env != nullptr && *env != '\0') {
      return std::string(env);
    }
    if (auto fromFile = settingFromFile(key)) return fromFile;
    if (spec.fallback != nullptr) return std::string(spec.fallback);
    return std::nullopt;
  }
  return settingFromFile(key);
}

Status setDeviceSetting(std::string_view key, std::optional<std::string> value) {
  const std::filesystem::path root = deviceRoot();
  if (Status made = FileManager::createDirectory(root); !made.ok()) return made;
  const std::filesystem::path lockPath = root / "settings.json.lock";
  const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lockFd < 0) return posixError(errno, "open", lockPath);
  const FileDescriptor lock(lockFd);  // closing releases the lock
  if (::flock(lockFd, LOCK_EX) != 0) return posixError(errno, "flock", lockPath);

  const std::filesystem::path path = root / "settings.json";
  boost::json::object settings;
  if (auto text = FileManager::contentsOfFile(path)) {
    boost::system::error_code ec;
    boost::json::value doc = boost::json::parse(*text, ec);
    if (!ec && doc.is_object()) settings = std::move(doc.as_object());
  }
  if (value) {
    settings[key] = *value;
  } else {
    settings.erase(key);
  }
  return FileManager::writeAtomically(path, boost::json::serialize(settings) + "\n");
}

std::string appGroupIdentifier() { return deviceSetting("appGroupIdentifier").value_or(""); }

std::string containingAppBundleIdentifier() {
  return deviceSetting("bundleIdentifier").value_or("");
}

std::filesystem::path programDataRoot(std::string_view bundleIdentifier) {
  return deviceRoot() / "Containers" / "Data" / std::string(bundleIdentifier);
}

std::filesystem::path appGroupContainerPath(std::string_view groupIdentifier) {
  return deviceRoot() / "Containers" / "Shared" / "AppGroup" / std::string(groupIdentifier);
}

}  // namespace platform
