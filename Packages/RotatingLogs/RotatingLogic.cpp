/*
 * Sets up the shared log backend once per process, prunes old log files, zips the logs for sharing
 * and bridges the labelled-logger system into the backend. rotateLogs is the entry point: it picks
 * the widget's or the app's folder, runs setupLogs under setupMutex the first time, then deletes
 * all but the newest entries. The error hook, the set-up flag and the entry-date source are shared
 * across threads, each behind its own mutex.
 */
#include <unicode/locid.h>

#include <mutex>

#include "Packages/RotatingLogs/RotatingLogs.h"
#include "Packages/RotatingLogs/detail/RotatingLogsDetail.h"
#include "platform/foundation/Accessibility.h"
#include "platform/foundation/CurrentDevice.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/URL.h"
#include "platform/zip/ZipWriter.h"

namespace fs = std::filesystem;

namespace quillory {
namespace {

// Log lines of this file carry fixed positions, so that a line reads the same in every build.
constexpr std::string_view kFile = "RotatingLogs/RotatingLogic.cpp";
constexpr std::string_view kSetupLogs = "setupLogs(logsPath:bundleID:)";
constexpr std::string_view kRotateLogs = "rotateLogs(days:bundleID:)";
constexpr std::string_view kCreateDirectory = "createDirectoryAtPath(_:)";

constexpr const char* kWidgetExtensionPoint = "com.apple.widgetkit-extension";

std::mutex onErrorMutex;
// Kept behind a shared_ptr so callOnError can copy it under the lock and run it outside; a
// setOnError meanwhile swaps the pointer without destroying the function still running.
std::shared_ptr<const std::function<void(const std::string&)>> onError;  // Guarded by onErrorMutex.

std::mutex setupMutex;
bool setupDone = false;  // Guarded by setupMutex.

using EntryDateSource = std::function<std::optional<platform::Date>(const fs::path&)>;
std::mutex entryDatesMutex;
EntryDateSource entryDates;  // Guarded by entryDatesMutex. Empty: the entries' creation dates.

platform::LogBackend& logBackend() { return platform::LogBackend::shared(); }

std::optional<fs::path> appGroupContainerURL() {
  return platform::FileManager::containerURL(platform::appGroupIdentifier());
}

std::optional<fs::path> applicationSupportURL() {
  auto folder = platform::FileManager::applicationSupportDirectory(true);
  if (!folder) return std::nullopt;
  return *folder;
}

// An existing path counts as success whatever its type, so a file lying in the folder's place is
// not reported here.
platform::Status createDirectoryAtPath(const fs::path& path) {
  if (platform::FileManager::fileExists(path)) return {};
  return platform::FileManager::createDirectory(path, true);
}

void reportCreateDirectoryFailure(const platform::Status& created) {
  if (!created.ok()) RotatingLogs::error(created.error(), kFile, kCreateDirectory, 92);
}

// Missing or non-string values give empty text, so the template then carries an empty field, e.g.
// "[:42]" when only the build number is a string.
std::string infoText(const platform::Bundle& bundle, std::string_view key) {
  const boost::json::value* value = bundle.objectForInfoDictionaryKey(key);
  if (value == nullptr || !value->is_string()) return {};
  return std::string(value->as_string());
}

void setLevelLabels(platform::LogDestination& destination) {
  using Level = platform::LogBackendLevel;
  destination.setLevelLabel(Level::verbose, "\U0001F331 ");
  destination.setLevelLabel(Level::debug, "\U0001F41E ");
  destination.setLevelLabel(Level::info, "\U0001F5DE\uFE0F ");
  destination.setLevelLabel(Level::warning, "\u26A0\uFE0F ");
  destination.setLevelLabel(Level::error, "\U0001F525 ");
}

fs::path dailyFileURL(const fs::path& logsPath, const std::string& bundleID, bool widget) {
  const std::string day = logBackend().dateFormatter("yyyy-MM-dd").string(logBackend().now());
  return logsPath / detail::dailyFileName(bundleID, day, widget);
}

// Problems of the device settings were said on the console when found; the files get them too.
void logDeviceSettingsProblem(const std::string& message) {
  logBackend().logToFiles(platform::LogBackendLevel::warning, message, kFile, kSetupLogs, 0);
}

// Both destinations share one format built from the bundle and are added before the session lines
// are written, so those lines reach the day's file and create it.
void setupLogs(const fs::path& fileURL, bool widget) {
  const platform::Bundle bundle = platform::Bundle::main();
  platform::ConsoleDestination console;
  platform::FileDestination file(fileURL);
  const std::string format = detail::lineTemplate(bundle, detail::isTestFlight(bundle));
  console.setFormat(format);
  file.setFormat(format);
  setLevelLabels(console);
  setLevelLabels(file);
  logBackend().addDestination(console);
  logBackend().addDestination(file);

  RotatingLogs::verbose("NEW session initialising...", kFile, kSetupLogs, 193);
  if (widget) {
    RotatingLogs::verbose("isWidget: true", kFile, kSetupLogs, 196);
  } else {
    // Clang 14 cannot capture structured bindings, hence the pairs.
    for (const auto& entry : detail::deviceInfo()) {
      RotatingLogs::verbose([&] { return "device: " + entry.first + ": " + entry.second; }, kFile,
                            kSetupLogs, 200);
    }
    for (const auto& entry : detail::accessibilityInfo()) {
      RotatingLogs::verbose([&] { return "accessibility: " + entry.first + ": " + entry.second; },
                            kFile, kSetupLogs, 205);
    }
  }
  // Left alone when something has already bootstrapped the logging system, so whichever handler
  // factory came first stays installed.
  if (!platform::LoggingSystem::isBootstrapped()) {
    platform::LoggingSystem::bootstrap(&RotatingLogs::makeLogHandler);
  }
  platform::setDeviceSettingsLog(&logDeviceSettingsProblem);
}

// Entries whose type is unknown count as not regular and are left out, as are folders and hidden
// entries.
void collectRegularFiles(const fs::path& root, std::vector<fs::path>& out) {
  for (const platform::DirectoryEntry& entry :
       platform::FileManager::enumerateSkippingHiddenFiles(root)) {
    if (entry.isRegularFile.value_or(false)) out.push_back(entry.url);
  }
}

}  // namespace

namespace detail {

// Every value of NSExtension must be a string: one dictionary or number among them makes the
// bundle not a widget, and the check also lets as_string below run only on strings.
bool isWidget(const platform::Bundle& bundle) {
  const boost::json::value* extension = bundle.objectForInfoDictionaryKey("NSExtension");
  if (extension == nullptr || !extension->is_object()) return false;
  const boost::json::object& attributes = extension->as_object();
  for (const auto& item : attributes) {
    if (!item.value().is_string()) return false;
  }
  const boost::json::value* point = attributes.if_contains("NSExtensionPointIdentifier");
  return point != nullptr && point->as_string() == kWidgetExtensionPoint;
}

// A missing receipt URL counts as false; only the receipt's file name is checked, not whether the
// file exists.
bool isTestFlight(const platform::Bundle& bundle) {
  const std::optional<fs::path> receipt = bundle.appStoreReceiptURL();
  return receipt && receipt->filename() == "sandboxReceipt";
}

// For bundle ID b and day d this gives "b d.log" for the app and "b d.widget.log" for the widget.
std::string dailyFileName(std::string_view bundleID, std::string_view day, bool widget) {
  std::string name(bundleID);
  name += ' ';
  name += day;
  name += '.';
  name += widget ? "widget.log" : "log";
  return name;
}

// For version "2.1" and build "42" the bracket reads [2.1:42], or [2.1:42:TestFlight] when
// testFlight is set; the $ codes are left for the destinations to fill.
std::string lineTemplate(const platform::Bundle& bundle, bool testFlight) {
  std::string format = "$C[$Ddd MMM HH:mm:ss.SSS$d] : [$N.$F:$l] : [$L] : [";
  format += infoText(bundle, "CFBundleShortVersionString");
  format += ':';
  format += infoText(bundle, "CFBundleVersion");
  if (testFlight) format += ":TestFlight";
  format += "] : $M$c";
  return format;
}

void sortNewestFirst(std::vector<fs::path>& entries,
                     const std::function<std::optional<platform::Date>(const fs::path&)>& dateOf) {
  // Entries without a readable date do not order against the others, so the order is not a
  // strict weak ordering and std::sort/stable_sort may not be used with it. An insertion sort
  // moves an entry only past neighbours it is known to be newer than: stable and deterministic.
  std::vector<std::pair<fs::path, std::optional<platform::Date>>> dated;
  dated.reserve(entries.size());
  for (fs::path& entry : entries) {
    // Each entry's date is read once, here, so dateOf runs once per entry however many moves the
    // sort makes.
    auto date = dateOf(entry);
    dated.emplace_back(std::move(entry), date);
  }
  auto isNewer = [](const auto& a, const auto& b) {
    return a.second && b.second && *a.second > *b.second;
  };
  for (std::size_t i = 1; i < dated.size(); ++i) {
    auto item = std::move(dated[i]);
    std::size_t j = i;
    // Example: A dated 1, B undated, C dated 3. C stops behind B, since B orders against nothing,
    // so A, B, C stays as it was: an undated entry holds newer ones back from moving past it.
    while (j > 0 && isNewer(item, dated[j - 1])) {
      dated[j] = std::move(dated[j - 1]);
      --j;
    }
    dated[j] = std::move(item);
  }
  entries.clear();
  for (auto& [entry, date] : dated) entries.push_back(std::move(entry));
}

std::map<std::string, std::string> deviceInfo() {
  const platform::CurrentDevice device = platform::CurrentDevice::current();
  return {{"model", device.model},
          {"systemName", device.systemName},
          {"systemVersion", device.systemVersion}};
}

std::map<std::string, std::string> accessibilityInfo() {
  const platform::AccessibilitySettings settings = platform::AccessibilitySettings::current();
  auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
  return {
      {"accessibilityButtonShapesEnabled", flag(settings.buttonShapesEnabled)},
      {"accessibilityDarkerSystemColorsEnabled", flag(settings.darkerSystemColorsEnabled)},
      {"accessibilityReduceMotionEnabled", flag(settings.reduceMotionEnabled)},
      {"accessibilityReduceTransparencyEnabled", flag(settings.reduceTransparencyEnabled)},
      {"accessibilityShakeToUndoEnabled", flag(settings.shakeToUndoEnabled)},
      {"accessibilitySpeakScreenEnabled", flag(settings.speakScreenEnabled)},
      {"accessibilitySpeakSelectionEnabled", flag(settings.speakSelectionEnabled)},
      {"accessibilityVoiceOverRunning", flag(settings.voiceOverRunning)},
      {"legibilityWeight", std::to_string(settings.legibilityWeight)},
      {"locale", icu::Locale::getDefault().getName()},
      {"preferredContentSizeCategory", settings.preferredContentSizeCategory},
      {"toolbarItemPresentationSize", std::to_string(settings.toolbarItemPresentationSize)},
      {"userInterfaceIdiom", std::to_string(settings.userInterfaceIdiom)},
      {"userInterfaceStyle", std::to_string(settings.userInterfaceStyle)},
  };
}

}  // namespace detail

// Calling outside the lock lets a hook log or call setOnError itself without deadlocking; no hook,
// or an empty function, means nothing happens.
void RotatingLogs::callOnError(const std::string& text) {
  std::shared_ptr<const std::function<void(const std::string&)>> hook;
  {
    std::lock_guard lock(onErrorMutex);
    hook = onError;
  }
  if (hook && *hook) (*hook)(text);
}

// The shared pointer is built before locking so the lock covers only the swap; the old hook lives
// on while a callOnError still holds its copy.
void RotatingLogs::setOnError(std::function<void(const std::string&)> function) {
  auto hook = std::make_shared<const std::function<void(const std::string&)>>(std::move(function));
  std::lock_guard lock(onErrorMutex);
  onError = std::move(hook);
}

// Without a base folder nothing happens at all, not even the set-up of the destinations. Only the
// first call in a process sets up; on later calls the day's file counts as an entry like any
// other.
void RotatingLogs::rotateLogs(std::size_t days, const std::string& bundleID) {
  const bool widget = detail::isWidget(platform::Bundle::main());
  const std::optional<fs::path> base = widget ? appGroupContainerURL() : applicationSupportURL();
  if (!base) return;
  // The widget's logs go to <app group container>/Logs/Widget, the app's to <application
  // support>/Logs.
  const fs::path logsPath = *base / (widget ? "Logs/Widget" : "Logs");
  // The failure is logged once the destinations exist, so that the line is not dropped.
  const platform::Status folderCreated = createDirectoryAtPath(logsPath);

  // The day's file counts as an entry only when it was there before this set-up: a file that
  // the session lines just created is not one of the entries retention is about.
  std::optional<fs::path> createdDayFile;
  {
    // Set-up runs once per process: the labelled-logger facade stops the process on a second
    // bootstrap, and a second pair of destinations would write every line twice.
    std::lock_guard lock(setupMutex);
    if (!setupDone) {
      const fs::path dayFile = dailyFileURL(logsPath, bundleID, widget);
      std::error_code ec;
      // symlink_status sees a dangling link as present; a status that cannot be read counts as
      // absent, so that file is then left out of the entries.
      if (!fs::exists(fs::symlink_status(dayFile, ec))) createdDayFile = dayFile;
      setupLogs(dayFile, widget);
      setupDone = true;
      // The session lines create the day's file; waiting for them makes the listing below see
      // the same folder every time, instead of depending on how fast the file queue ran.
      logBackend().flush();
    }
  }
  reportCreateDirectoryFailure(folderCreated);

  auto listed = platform::FileManager::contentsOfDirectory(logsPath);
  if (!listed) {
    // A folder that cannot be listed stops the rotation after two error lines; nothing is deleted.
    error("Failed to create log files", kFile, kRotateLogs, 142);
    error(listed.error(), kFile, kRotateLogs, 143);
    return;
  }
  std::vector<fs::path> entries = std::move(*listed);
  if (createdDayFile) std::erase(entries, *createdDayFile);
  EntryDateSource dateOf;
  {
    std::lock_guard lock(entryDatesMutex);
    dateOf = entryDates;
  }
  if (!dateOf) dateOf = &platform::FileManager::creationDate;
  detail::sortNewestFirst(entries, dateOf);
  // Example: days 3 with 5 entries keeps indices 0 to 2 and deletes 3 and 4; days 0 deletes every
  // entry.
  if (days >= entries.size()) return;
  for (std::size_t i = days; i < entries.size(); ++i) {
    const fs::path& entry = entries[i];
    info("This will be deleted", kFile, kRotateLogs, 131);
    // The URL text sits in a closure rather than being built up front; isDirectory marks folder
    // entries so their URL is written as a folder's.
    info(
        [&] {
          bool isDirectory = false;
          (void)platform::FileManager::fileExists(entry, isDirectory);
          return platform::URL::fileURL(entry, isDirectory).absoluteString();
        },
        kFile, kRotateLogs, 132);
    // A failed removal logs its error domain and the loop goes on to the next entry.
    if (platform::Status removed = platform::FileManager::removeItem(entry); !removed.ok()) {
      error("Error: " + removed.error().domain, kFile, kRotateLogs, 136);
    }
  }
}

// Gathers the app's Logs entries as listed, folders included, plus the regular, non-hidden files
// enumerated under the app-group Logs folder, creating either folder when missing. Zips them into
// logs_<yyyyMMdd>.zip in a fresh replacement folder, which is removed again when zipping fails.
std::optional<fs::path> RotatingLogs::shareLogsToUrl() {
  std::vector<fs::path> files;
  if (auto support = applicationSupportURL()) {
    const fs::path logs = *support / "Logs";
    reportCreateDirectoryFailure(createDirectoryAtPath(logs));
    if (auto listed = platform::FileManager::contentsOfDirectory(logs)) {
      files.insert(files.end(), listed->begin(), listed->end());
    }
  }
  if (auto container = appGroupContainerURL()) {
    const fs::path logs = *container / "Logs";
    reportCreateDirectoryFailure(createDirectoryAtPath(logs));
    collectRegularFiles(logs, files);
  }
  const std::string day = logBackend().dateFormatter("yyyyMMdd").string(logBackend().now());
  auto folder = platform::FileManager::itemReplacementDirectory();
  if (!folder) return std::nullopt;
  const fs::path archive = *folder / ("logs_" + day + ".zip");
  if (!platform::ZipWriter::createZipFile(archive, files).ok()) {
    (void)platform::FileManager::removeItem(*folder);
    return std::nullopt;
  }
  return archive;
}

// One element, the archive path as std::any, or none when the archive could not be made.
std::vector<std::any> RotatingLogs::shareLogs() {
  if (auto archive = shareLogsToUrl()) return {std::any(*archive)};
  return {};
}

// The prefix is the event's own source, else the file path up to its first slash, else "n/a": file
// "Cards/Store.cpp" with no source gives "[Cards] message". An explicit empty source adds no
// prefix.
void RotatingLogs::LogHandler::log(const platform::LogEvent& event) {
  std::string_view source;
  if (event.source) {
    source = *event.source;
  } else if (const std::size_t slash = event.file.find('/'); slash != std::string_view::npos) {
    source = event.file.substr(0, slash);
  } else {
    source = "n/a";
  }
  std::string text;
  if (!source.empty()) {
    text.reserve(source.size() + 3 + event.message.size());
    text += '[';
    text += source;
    text += "] ";
  }
  text += event.message;

  using Level = platform::LogBackendLevel;
  Level level = Level::info;
  switch (event.level) {
    case platform::LogLevel::trace:
      level = Level::verbose;
      break;
    case platform::LogLevel::debug:
      level = Level::debug;
      break;
    case platform::LogLevel::info:
      level = Level::info;
      break;
    case platform::LogLevel::notice:
    case platform::LogLevel::warning:
      level = Level::warning;
      break;
    case platform::LogLevel::error:
    case platform::LogLevel::critical:
      level = Level::error;
      break;
  }
  logBackend().log(level, std::move(text), event.file, event.function, static_cast<int>(event.line),
                   event.metadata);
}

std::unique_ptr<platform::LogHandler> RotatingLogs::makeLogHandler(std::string_view label) {
  return std::make_unique<LogHandler>(std::string(label), platform::LogLevel::trace,
                                      platform::LogMetadata{});
}

// Takes effect from the next rotateLogs; an empty function brings back the entries' creation
// dates.
void RotatingLogs::setEntryDatesForTesting(
    std::function<std::optional<platform::Date>(const std::filesystem::path&)> dateOf) {
  std::lock_guard lock(entryDatesMutex);
  entryDates = std::move(dateOf);
}

// Removes every destination and clears setupDone so the next rotateLogs sets up again. The logging
// system stays bootstrapped, so setupLogs then skips bootstrap, and the error hook and date source
// are kept.
void RotatingLogs::resetForTesting() {
  std::lock_guard lock(setupMutex);
  logBackend().removeAllDestinations();
  setupDone = false;
}

}  // namespace quillory
