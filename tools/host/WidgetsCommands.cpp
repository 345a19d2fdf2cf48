// quillory-host place | widgets | reload | follow: the placed widgets of the device and their
// timelines.
//
// `follow` runs until SIGTERM or SIGINT, as the system's widget host does: whenever a program of
// the device asks to reload all timelines (WidgetCenter.h), it answers every placed widget's
// timeline again and prints the same JSON document as `reload`, one line per reload. Requests
// already pending when it starts are answered at once; a request made while no host follows stays
// pending for the next `reload` (and `widgets` counts it).
//
// Placed widgets live in WidgetHost/placed-widgets.json of the device root. Each keeps its
// configuration as it was saved (possibly under an older intent class); the extension migrates it
// whenever it is used, as the system does after an update of the extension.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/foundation/Device.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/FileManager.h"
#include "platform/widgetkit/HostProtocol.h"
#include "platform/widgetkit/WidgetCenter.h"
#include "tools/host/Commands.h"
#include "tools/host/Selectors.h"

namespace quillory::host {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

fs::path hostFolder() { return platform::deviceRoot() / "WidgetHost"; }
fs::path placedWidgetsPath() { return hostFolder() / "placed-widgets.json"; }

// Serializes the host's read-modify-write of its files across concurrent host runs.
class HostLock {
 public:
  HostLock() {
    std::error_code ec;
    fs::create_directories(hostFolder(), ec);
    fd_.reset(::open((hostFolder() / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (fd_.valid()) ::flock(fd_.get(), LOCK_EX);
  }
  HostLock(const HostLock&) = delete;
  HostLock& operator=(const HostLock&) = delete;

 private:
  platform::FileDescriptor fd_;  // closing releases the lock
};

json::object loadPlaced() {
  auto text = platform::FileManager::contentsOfFile(placedWidgetsPath());
  if (!text) return json::object{{"nextID", 1}, {"widgets", json::array()}};
  boost::system::error_code ec;
  json::value v = json::parse(*text, ec);
  if (ec || !v.is_object() || !v.as_object().contains("widgets") ||
      !v.as_object().at("widgets").is_array()) {
    throw CommandError{"brokenWidgetStore",
                       placedWidgetsPath().string() + " is not a placed-widgets file"};
  }
  return std::move(v.as_object());
}

void savePlaced(const json::object& placed) {
  if (auto written = platform::FileManager::writeAtomically(placedWidgetsPath(),
                                                            platform::serializeJSON(placed));
      !written.ok()) {
    throw CommandError{"writeFailed", written.error().localizedDescription()};
  }
}

// The saved configuration in the form of a request's intent.
json::object savedIntent(const json::object& widget) {
  if (const auto* saved = widget.if_contains("saved"); saved != nullptr && saved->is_object()) {
    return saved->as_object();
  }
  return json::object{};
}

std::size_t clearReloadRequests() {
  const fs::path path = platform::WidgetCenter::reloadRequestsPath();
  auto text = platform::FileManager::contentsOfFile(path);
  if (!text) return 0;
  std::size_t lines = 0;
  for (char c : *text) lines += c == '\n' ? 1 : 0;
  (void)platform::FileManager::removeItem(path);
  return lines;
}

std::size_t pendingReloadRequests() {
  auto text = platform::FileManager::contentsOfFile(platform::WidgetCenter::reloadRequestsPath());
  if (!text) return 0;
  std::size_t lines = 0;
  for (char c : *text) lines += c == '\n' ? 1 : 0;
  return lines;
}

void place(const WidgetSelectors& selectors) {
  auto client = connectExtension();
  // The kind and family must be offered by the gallery.
  json::value gallery = client->call(json::object{{"op", "gallery"}});
  const json::object* widget = nullptr;
  for (const auto& w : gallery.as_array()) {
    if (w.as_object().at("kind") == json::value(selectors.kind)) widget = &w.as_object();
  }
  if (widget == nullptr) {
    throw CommandError{platform::hosterror::kUnknownKind.data(),
                       "no widget of kind \"" + selectors.kind + "\""};
  }
  bool offered = false;
  for (const auto& f : widget->at("families").as_array())
    offered |= f == json::value(selectors.family);
  if (!offered) {
    throw CommandError{platform::hosterror::kUnsupportedFamily.data(),
                       "widget \"" + selectors.kind + "\" is not offered in the family \"" +
                           selectors.family + "\""};
  }
  json::object saved = intentOf(selectors);
  if (!saved.contains("type")) saved["type"] = widget->at("intent");
  // The configuration must be one the widget can use (after migration), with no more values
  // in a list than the family's parameter editor offers room for.
  json::value migrated = client->call(
      json::object{{"op", "migrate"}, {"intent", saved}, {"family", selectors.family}});
  if (migrated.as_object().at("type") != widget->at("intent")) {
    throw CommandError{platform::hosterror::kIntentMismatch.data(),
                       "widget \"" + selectors.kind + "\" is configured by " +
                           std::string(widget->at("intent").as_string()) + ", not " +
                           std::string(migrated.as_object().at("type").as_string())};
  }

  HostLock lock;
  json::object placed = loadPlaced();
  const std::int64_t id =
      placed.contains("nextID") ? placed.at("nextID").to_number<std::int64_t>() : 1;
  json::object entry{{"id", id},
                     {"extension", extensionProgramName(globalOptions().extension)},
                     {"kind", selectors.kind},
                     {"family", selectors.family},
                     {"saved", saved},
                     {"placedAt", platform::iso8601(std::chrono::system_clock::now())}};
  placed["widgets"].as_array().push_back(entry);
  placed["nextID"] = id + 1;
  savePlaced(placed);
  entry["configuration"] = std::move(migrated);
  printJSON(entry);
}

void listWidgets() {
  json::object placed = loadPlaced();
  json::array out;
  std::unique_ptr<ExtensionClient> client;
  for (auto& w : placed["widgets"].as_array()) {
    json::object entry = w.as_object();
    entry.erase("timeline");
    if (!client) client = connectExtension();
    try {
      entry["configuration"] =
          client->call(json::object{{"op", "migrate"}, {"intent", savedIntent(w.as_object())}});
    } catch (const CommandError& e) {
      entry["configuration"] = nullptr;
      entry["error"] = json::object{{"code", e.code}, {"message", e.message}};
    }
    out.push_back(std::move(entry));
  }
  printJSON(json::object{{"widgets", std::move(out)},
                         {"pendingReloadRequests", pendingReloadRequests()}});
}

void reload() {
  HostLock lock;
  json::object placed = loadPlaced();
  const std::size_t cleared = clearReloadRequests();
  json::array out;
  std::unique_ptr<ExtensionClient> client;
  for (auto& w : placed["widgets"].as_array()) {
    json::object& widget = w.as_object();
    json::object result{
        {"id", widget.at("id")}, {"kind", widget.at("kind")}, {"family", widget.at("family")}};
    if (!client) client = connectExtension();
    try {
      json::value timeline = client->call(json::object{{"op", "timeline"},
                                                       {"kind", widget.at("kind")},
                                                       {"family", widget.at("family")},
                                                       {"preview", false},
                                                       {"intent", savedIntent(widget)}});
      widget["timeline"] = timeline;
      widget["reloadedAt"] = platform::iso8601(std::chrono::system_clock::now());
      result["timeline"] = std::move(timeline);
    } catch (const CommandError& e) {
      result["error"] = json::object{{"code", e.code}, {"message", e.message}};
    }
    out.push_back(std::move(result));
  }
  savePlaced(placed);
  printJSON(json::object{{"reloaded", std::move(out)}, {"reloadRequestsCleared", cleared}});
}

void follow() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  const platform::FileDescriptor stop(::signalfd(-1, &stopSignals, SFD_CLOEXEC));

  const fs::path requests = platform::WidgetCenter::reloadRequestsPath();
  std::error_code ec;
  fs::create_directories(requests.parent_path(), ec);
  // Watching the folder sees the file made, appended to, replaced and removed.
  const platform::FileDescriptor changes(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (stop.get() < 0 || changes.get() < 0 ||
      ::inotify_add_watch(changes.get(), requests.parent_path().c_str(),
                          IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE) < 0) {
    throw CommandError{"followFailed", "cannot watch " + requests.parent_path().string()};
  }
  for (;;) {
    if (pendingReloadRequests() > 0) reload();
    pollfd fds[2] = {{stop.get(), POLLIN, 0}, {changes.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((fds[0].revents & POLLIN) != 0) break;
    char buffer[4096];
    while (::read(changes.get(), buffer, sizeof buffer) > 0) {
    }
  }
}

void registerWidgetsCommands(CLI::App& app) {
  auto selectors = std::make_shared<WidgetSelectors>();
  CLI::App* placeCommand = app.add_subcommand("place", "Place a widget with a saved configuration");
  addWidgetSelectors(placeCommand, *selectors, true);
  placeCommand->callback([selectors] { place(*selectors); });
  app.add_subcommand("widgets", "Print the placed widgets with their migrated configurations")
      ->callback([] { listWidgets(); });
  app.add_subcommand("reload", "Answer every placed widget's timeline again")->callback([] {
    reload();
  });
  app.add_subcommand("follow",
                     "Answer every placed widget's timeline again at each reload request, until "
                     "stopped (one JSON line per reload)")
      ->callback([] { follow(); });
}

const CommandGroup group("widgets", &registerWidgetsCommands);

}  // namespace
}  // namespace quillory::host
