/*
 * Finds the device root folder and reads, checks and writes named settings. A setting comes from
 * its environment variable when that is set and not empty, else from settings.json under the root,
 * else from its table fallback, and every value found passes the table's check function. Problems
 * such as an unreadable file, an invalid value or an unknown key are reported once each on stderr
 * and handed to an optional log hook, which is given the earlier ones when it is installed.
 * Writing takes an exclusive lock on a sibling file, rereads the settings, changes one key and
 * replaces the file atomically.
 */
#include "platform/foundation/Device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/stream_parser.hpp>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "platform/foundation/DecodingError.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileReader.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/detail/SettingsProblems.h"

namespace platform {
namespace {

std::mutex rootMutex;
std::optional<std::filesystem::path> rootOverride;  // Guarded by rootMutex.

constexpr std::string_view kSettingsFileName = "settings.json";
// The platform's codes for a document that is not well-formed JSON and for a value that fails
// validation.
constexpr int kCorruptSettingsCode = 3840;
constexpr int kInvalidSettingCode = 1024;

// Gives nullopt when the value is one of `all`, otherwise the reason with every allowed value: "x"
// for a network path gives "is not a network path (wifi, wired, cellular, none)". The '(' test
// puts ", " before all but the first allowed value.
std::optional<std::string> oneOf(std::string_view value,
                                 std::initializer_list<std::string_view> all,
                                 std::string_view what) {
  for (std::string_view allowed : all) {
    if (value == allowed) return std::nullopt;
  }
  std::string reason = "is not " + std::string(what) + " (";
  for (std::string_view allowed : all) {
    if (reason.back() != '(') reason += ", ";
    reason += allowed;
  }
  return reason + ")";
}

// Accepts any text, including the empty one from the file (an empty environment variable counts as
// unset).
std::optional<std::string> anyText(std::string_view) { return std::nullopt; }

// Identifiers name folders of the device root, so they must stay one plain path component.
std::optional<std::string> identifier(std::string_view value) {
  // "group.a-b_1" passes; "", ".x", "../x" and "a/b" fail, so the value cannot climb out of its
  // folder or name a hidden one.
  const bool plain =
      !value.empty() && value.front() != '.' && std::all_of(value.begin(), value.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
      });
  if (plain) return std::nullopt;
  return "is not an identifier (letters, digits, \".\", \"-\" and \"_\", not starting with \".\")";
}

std::optional<std::string> webURL(std::string_view value) {
  const auto url = URL::fromString(value);
  const std::string scheme = url ? url->scheme() : "";
  const std::size_t authority = value.find("://");
  if ((scheme == "http" || scheme == "https") && authority != std::string_view::npos &&
      authority + 3 < value.size() && value[authority + 3] != '/') {
    return std::nullopt;
  }
  return "is not an absolute http or https URL";
}

std::optional<std::string> flag(std::string_view value) {
  // The reason reads "is not a boolean (true, false, 1, 0)", matching the decoding errors' name
  // for the JSON kind.
  return oneOf(value, {"true", "false", "1", "0"}, describedKind(boost::json::kind::bool_));
}

std::optional<std::string> logLevel(std::string_view value) {
  return oneOf(value, {"info", "debug", "default", "off"}, "a log level");
}

std::optional<std::string> logDestination(std::string_view value) {
  return oneOf(value, {"journal", "file"}, "a log destination");
}

std::optional<std::string> lockState(std::string_view value) {
  return oneOf(value, {"unlocked", "locked", "lockedBeforeFirstUnlock"}, "a lock state");
}

std::optional<std::string> networkPath(std::string_view value) {
  return oneOf(value, {"wifi", "wired", "cellular", "none"}, "a network path");
}

std::optional<std::string> seconds(std::string_view value) {
  double number = -1;
  // from_chars must consume the whole text, so "12s" and " 5" fail; "nan" parses but fails both
  // comparisons; "0" and "3600" pass and "3600.5" fails.
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec == std::errc() && end == value.data() + value.size() && number >= 0 && number <= 3600) {
    return std::nullopt;
  }
  return "is not a number of seconds from 0 to 3600";
}

std::optional<std::string> folderPath(std::string_view value) {
  // Any non-empty text without a NUL byte.
  if (!value.empty() && value.find('\0') == std::string_view::npos) return std::nullopt;
  return "is not a folder path";
}

// Columns: file key, environment variable (nullptr: only the file sets it), fallback (nullptr:
// unset when no source sets it) and check.
constexpr DeviceSettingSpec kSettings[] = {
    {"appGroupIdentifier", "QUILLORY_APP_GROUP_IDENTIFIER", "group.app.quillory", &identifier},
    {"bundleIdentifier", "QUILLORY_BUNDLE_IDENTIFIER", "app.quillory", &identifier},
    {"assetServerURL", "QUILLORY_ASSET_SERVER_URL", "https://assets.quillory.app/", &webURL},
    {"assetServerToken", "QUILLORY_ASSET_SERVER_TOKEN", nullptr, &anyText},
    {"logoServiceURL", "QUILLORY_LOGO_SERVICE_URL", "https://logos.quillory.app/", &webURL},
    {"logoServiceToken", "QUILLORY_LOGO_SERVICE_TOKEN", nullptr, &anyText},
    {"cloudKitContainerIdentifier", "QUILLORY_CLOUDKIT_CONTAINER", "iCloud.app.quillory",
     &identifier},
    {"shareURL", nullptr, "https://quillory.app/share/", &webURL},
    {"testDistribution", "QUILLORY_TEST_DISTRIBUTION", "false", &flag},
    {"unifiedLogLevel", "QUILLORY_UNIFIED_LOG_LEVEL", "info", &logLevel},
    {"unifiedLogDestination", "QUILLORY_UNIFIED_LOG_DESTINATION", nullptr, &logDestination},
    {"lockState", nullptr, nullptr, &lockState},
    {"networkPath", nullptr, nullptr, &networkPath},
    // Texts that name no status are valid: the account query then fails with them.
    {"iCloudAccount", nullptr, nullptr, &anyText},
    {"iCloudAccountDelay", nullptr, nullptr, &seconds},
    {"cloudRoot", nullptr, nullptr, &folderPath},
};

// A linear search; nullptr for keys outside the table, whose file values lookUp returns unchecked.
const DeviceSettingSpec* findSpec(std::string_view key) {
  for (const DeviceSettingSpec& spec : kSettings) {
    if (spec.key == key) return &spec;
  }
  return nullptr;
}

// ---- Problems: said once per process on stderr, and handed to the process's log.

std::mutex problemsMutex;
// Every distinct message is kept, both to drop repeats and to replay them to a log installed
// later.
std::vector<std::string> problems;                 // Guarded by problemsMutex; in order.
void (*problemLog)(const std::string&) = nullptr;  // Guarded by problemsMutex.

}  // namespace

// The repeat test and the insertion happen under one lock, so two threads with the same message
// print it once; the log pointer is copied while the lock is held.
void detail::reportSettingsProblem(const std::string& message) {
  void (*log)(const std::string&) = nullptr;
  {
    std::lock_guard lock(problemsMutex);
    if (std::find(problems.begin(), problems.end(), message) != problems.end()) return;
    problems.push_back(message);
    log = problemLog;
  }
  std::fprintf(stderr, "%s: warning: %s\n", program_invocation_short_name, message.c_str());
  // Outside the lock: the log may read settings itself.
  if (log != nullptr) log(message);
}

namespace {

// ---- The file.

std::filesystem::path settingsPath() { return deviceRoot() / std::string(kSettingsFileName); }

// 1-based line and column (in bytes) of `offset`.
std::string placeOf(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t lineStart = before.rfind('\n');
  const std::size_t column = offset - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

Error corruptSettings(const std::filesystem::path& path, const std::string& place,
                      const std::string& what) {
  // Reads "<path>: line L, column C: <why>".
  return Error{kCocoaErrorDomain, kCorruptSettingsCode, path.string() + ": " + place + ": " + what};
}

// The settings as one object: empty when the file is missing, empty or white space only. Keys no
// program knows are reported here, since every reader and writer passes by.
Result<boost::json::object> readSettings(const std::filesystem::path& path) {
  // Other read failures, such as a permission error, are returned, and callers then treat the
  // whole file as unreadable.
  auto text = readWholeFile(path);
  if (!text.ok()) {
    // No file, or no folder to hold one: nothing to lose.
    if (text.error().code == ENOENT || text.error().code == ENOTDIR) return boost::json::object();
    return text.error();
  }
  if (text->find_first_not_of(" \t\r\n") == std::string::npos) return boost::json::object();
  // write returns how many bytes it consumed before stopping; finish runs only after a clean write
  // and catches a text that ends inside a value. The stopping byte gives both the reported place
  // and the rest used for the UTF-8 test.
  boost::json::stream_parser parser({}, jsonio::parseOptions());
  boost::system::error_code ec;
  const std::size_t used = parser.write(text->data(), text->size(), ec);
  if (!ec) parser.finish(ec);
  if (ec) {
    return corruptSettings(path, placeOf(*text, used),
                           notJSONDescription(ec, std::string_view(*text).substr(used)));
  }
  boost::json::value document = parser.release();
  // The document is not blank here, so find_first_not_of finds the value's first byte to point at.
  if (!document.is_object()) {
    std::string mismatch =
        DecodingError::typeMismatch({}, DecodingError::Type::dictionary, document.kind())
            .debugDescription();
    // debugDescription always ends with "instead.", so one pop_back drops exactly the full stop.
    mismatch.pop_back();  // its full stop: more follows in the same sentence
    return corruptSettings(path, placeOf(*text, text->find_first_not_of(" \t\r\n")), mismatch);
  }
  // Reported on every read, but reportSettingsProblem drops repeats, so each unknown key is said
  // once per process.
  for (const auto& entry : document.as_object()) {
    if (findSpec(entry.key()) == nullptr) {
      detail::reportSettingsProblem(path.string() + ": unknown setting \"" +
                                    std::string(entry.key()) + "\" (no program reads it)");
    }
  }
  return std::move(document.as_object());
}

// Why a stored value of a kind that valueText does not read is refused.
std::string notAScalar() {
  // "is not a string, a boolean or a number".
  return "is not " + std::string(describedKind(boost::json::kind::string)) + ", " +
         std::string(describedKind(boost::json::kind::bool_)) + " or " +
         std::string(describedKind(boost::json::kind::double_));
}

// A stored value as text: texts and flags as they are, numbers in their shortest form; nullopt
// for other kinds.
std::optional<std::string> valueText(const boost::json::value& value) {
  // Integers are written by appendNumber; a double it refuses gives nullopt, as do null, arrays
  // and objects, which leave the text empty.
  if (value.is_string()) return std::string(value.as_string());
  if (value.is_bool()) return value.as_bool() ? "true" : "false";
  std::string text;
  if (value.is_int64()) jsonio::appendNumber(text, value.as_int64());
  if (value.is_uint64()) jsonio::appendNumber(text, value.as_uint64());
  if (value.is_double() && !jsonio::appendNumber(text, value.as_double())) return std::nullopt;
  if (text.empty()) return std::nullopt;
  return text;
}

// `value` is shown as a JSON text: a text quoted, any other kind as it stands.
std::string invalidValue(std::string_view key, std::string_view where,
                         const boost::json::value& value, std::string_view reason, bool secret) {
  // "$VAR: the setting lockState (\"x\") is not a lock state (...)"; for a secret the value is
  // left out of the message.
  std::string message = std::string(where) + ": the setting " + std::string(key);
  if (!secret) message += " (" + jsonio::serialize(value) + ")";
  return message + " " + std::string(reason);
}

bool isSecret(std::string_view key) { return key.ends_with("Token"); }

// The setting from the environment or the file, checked; nullopt when neither sets it.
Result<std::optional<std::string>> lookUp(std::string_view key) {
  const DeviceSettingSpec* spec = findSpec(key);
  // A set environment variable wins over the file; an invalid one is an error rather than a
  // fall-through to the file.
  if (spec != nullptr && spec->environment != nullptr) {
    if (const char* env = std::getenv(spec->environment); env != nullptr && *env != '\0') {
      if (auto reason = spec->check(env)) {
        return Error{kCocoaErrorDomain, kInvalidSettingCode,
                     invalidValue(key, std::string("$") + spec->environment,
                                  boost::json::string(env), *reason, isSecret(key))};
      }
      return std::optional<std::string>(env);
    }
  }
  const std::filesystem::path path = settingsPath();
  // The file is read again on every lookup, so edits take effect on the next call.
  auto settings = readSettings(path);
  if (!settings.ok()) return settings.error();
  const boost::json::value* stored = settings->if_contains(key);
  if (stored == nullptr) return std::optional<std::string>();
  std::optional<std::string> text = valueText(*stored);
  // Keys without a spec are returned as found, unchecked; a non-scalar value for such a key gives
  // nullopt.
  if (spec != nullptr) {
    std::optional<std::string> reason =
        text ? spec->check(*text) : std::optional<std::string>(notAScalar());
    if (reason) {
      return Error{kCocoaErrorDomain, kInvalidSettingCode,
                   invalidValue(key, path.string(), *stored, *reason, isSecret(key))};
    }
  }
  return text;
}

std::optional<std::string> fallbackOf(std::string_view key) {
  const DeviceSettingSpec* spec = findSpec(key);
  if (spec == nullptr || spec->fallback == nullptr) return std::nullopt;
  return std::string(spec->fallback);
}

}  // namespace

// Precedence: the root from setDeviceRoot, then the device environment variable, then
// XDG_DATA_HOME, then HOME, and /tmp when HOME is unset.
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

std::span<const DeviceSettingSpec> knownDeviceSettings() { return kSettings; }

std::optional<std::string> deviceSetting(std::string_view key) {
  auto value = lookUp(key);
  if (!value.ok()) {
    // kInvalidSettingCode means only this value was refused; any other code means the file could
    // not be read, which loses every value in it.
    const bool fileUnread = value.error().code != kInvalidSettingCode;
    detail::reportSettingsProblem(value.error().description + (fileUnread
                                                                   ? "; the defaults are used"
                                                                   : "; its default is used"));
    // The fallback is used even when it was the environment variable that was refused.
    return fallbackOf(key);
  }
  if (*value) return std::move(*value);
  return fallbackOf(key);
}

// Same lookup as deviceSetting, but the error goes to the caller instead of being reported.
Result<std::optional<std::string>> checkedDeviceSetting(std::string_view key) {
  auto value = lookUp(key);
  if (!value.ok()) return value.error();
  if (*value) return std::move(*value);
  return fallbackOf(key);
}

// Reading also reports unknown keys.
Status deviceSettingsReadable() {
  if (auto settings = readSettings(settingsPath()); !settings.ok()) return settings.error();
  return {};
}

Status setDeviceSetting(std::string_view key, std::optional<std::string> value) {
  // Checked before any lock or folder is made; keys without a spec are stored unchecked, and
  // nullopt removes the key.
  if (const DeviceSettingSpec* spec = findSpec(key); spec != nullptr && value) {
    if (auto reason = spec->check(*value)) {
      return Error{kCocoaErrorDomain, kInvalidSettingCode,
                   invalidValue(key, settingsPath().string(), boost::json::string(*value), *reason,
                                isSecret(key))};
    }
  }
  const std::filesystem::path root = deviceRoot();
  if (Status made = FileManager::createDirectory(root); !made.ok()) return made;
  const std::filesystem::path lockPath = root / "settings.json.lock";
  // The lock is on a separate file because writeAtomically replaces settings.json, and a lock on
  // the replaced file would not stop the next writer. flock waits for any other writer, and the
  // FileDescriptor releases the lock on every return.
  const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lockFd < 0) return posixError(errno, "open", lockPath);
  const FileDescriptor lock(lockFd);  // closing releases the lock
  if (::flock(lockFd, LOCK_EX) != 0) return posixError(errno, "flock", lockPath);

  // A file that cannot be read is the user's to mend: replacing it would lose every other value.
  const std::filesystem::path path = root / std::string(kSettingsFileName);
  auto settings = readSettings(path);
  if (!settings.ok()) return settings.error();
  if (value) {
    (*settings)[key] = *value;
  } else {
    settings->erase(key);
  }
  return FileManager::writeAtomically(path, jsonio::serialize(*settings) + "\n");
}

void setDeviceSettingsLog(void (*log)(const std::string& message)) {
  // The messages are copied under the lock and replayed outside it, as in reportSettingsProblem,
  // since the log may read settings itself.
  std::vector<std::string> earlier;
  {
    std::lock_guard lock(problemsMutex);
    problemLog = log;
    if (log != nullptr) earlier = problems;
  }
  for (const std::string& message : earlier) log(message);
}

// "" only when no source sets the setting and it has no fallback.
std::string appGroupIdentifier() { return deviceSetting("appGroupIdentifier").value_or(""); }

std::string containingAppBundleIdentifier() {
  return deviceSetting("bundleIdentifier").value_or("");
}

// Each program's data folder sits under the device root, named by its identifier.
std::filesystem::path programDataRoot(std::string_view bundleIdentifier) {
  return deviceRoot() / "Containers" / "Data" / std::string(bundleIdentifier);
}

// Shared group containers sit beside the program folders under the same root.
std::filesystem::path appGroupContainerPath(std::string_view groupIdentifier) {
  return deviceRoot() / "Containers" / "Shared" / "AppGroup" / std::string(groupIdentifier);
}

}  // namespace platform
