/*
 * Renders a widget's timeline to files for the host's render operation. renderRequest reads and
 * checks the request's fields into WidgetRenderSettings, finds the widget and gets its timeline
 * from the dispatcher, then, for each entry, lays out the entry view, draws a PNG, writes the
 * layout tree as JSON, logs system symbols that have no picture and gathers link URLs from the
 * tree. Every bad field or failed step throws HostRequestError, which becomes the error answer.
 * widgetEnvironment and layoutEntryView turn settings into the environment and layout that drawing
 * needs.
 */
#include "platform/widgetkit/WidgetRendering.h"

#include <boost/json/array.hpp>
#include <filesystem>
#include <set>
#include <string_view>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/logging/OSLog.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/WidgetSizes.h"
#include "platform/widgetkit/ExtensionMain.h"
#include "platform/widgetkit/HostProtocol.h"

namespace platform {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

// Error codes of this operation, besides the protocol's shared ones in hosterror.
constexpr std::string_view kNoEntryView = "noEntryView";
constexpr std::string_view kWriteFailed = "writeFailed";
// The host's own range: a picture of a few pixels (or of an overflowing size) is no rendering.
constexpr double kMinScale = 0.25;
constexpr double kMaxScale = 8;

// Every check in this file leaves through this throw; the code and message become the error
// answer's fields.
[[noreturn]] void fail(std::string_view code, std::string message) {
  throw HostRequestError{std::string(code), std::move(message)};
}

// Absent or null gives the fallback and any other non-text value is a malformed request: {"name":
// null} yields the default name, while {"name": 3} fails.
std::string text(const json::object& request, std::string_view key, std::string fallback) {
  const json::value* v = request.if_contains(key);
  if (v == nullptr || v->is_null()) return fallback;
  if (!v->is_string())
    fail(hosterror::kMalformedRequest, "\"" + std::string(key) + "\" must be a text");
  return std::string(v->get_string());
}

// Fields are checked in the order family, rendering mode, colour scheme, scale, so the first bad
// one names the error. The family has no default: a missing field is looked up as an empty name.
WidgetRenderSettings settingsOf(const json::object& request) {
  WidgetRenderSettings settings;
  const std::string family = text(request, "family", "");
  if (auto f = widgetFamilyFromString(family)) {
    settings.family = *f;
  } else {
    fail(hosterror::kUnknownFamily, "unknown widget family \"" + family + "\"");
  }
  // An absent rendering mode means fullColor.
  const std::string mode = text(request, "renderingMode", "fullColor");
  if (auto m = widgetRenderingModeFromName(mode)) {
    settings.renderingMode = *m;
  } else {
    fail(hosterror::kMalformedRequest,
         "\"renderingMode\" must be fullColor, accented or vibrant, not \"" + mode + "\"");
  }
  // A lock screen is dark: vibrant renderings are drawn for the dark colour scheme unless asked
  // otherwise.
  const std::string scheme =
      text(request, "colorScheme",
           settings.renderingMode == WidgetRenderingMode::vibrant ? "dark" : "light");
  if (scheme == "light") {
    settings.colorScheme = ColorScheme::light;
  } else if (scheme == "dark") {
    settings.colorScheme = ColorScheme::dark;
  } else {
    fail(hosterror::kMalformedRequest,
         "\"colorScheme\" must be light or dark, not \"" + scheme + "\"");
  }
  if (const json::value* scale = request.if_contains("scale");
      scale != nullptr && !scale->is_null()) {
    if (!scale->is_number()) fail(hosterror::kMalformedRequest, "\"scale\" must be a number");
    settings.scale = scale->to_number<double>();
    // Written as a negated range test so that a NaN, which fails both comparisons, is refused too;
    // 0.2 and 9 fail, 0.25 and 8 pass.
    if (!(settings.scale >= kMinScale && settings.scale <= kMaxScale)) {
      fail(hosterror::kMalformedRequest, "\"scale\" must be a number from 0.25 to 8");
    }
  }
  // The dispatcher has set the request's system version for the time of the request.
  settings.osMajorVersion = systemMajorVersion();
  // The device comes from the main bundle, not from the request.
  settings.device = Bundle::main().runsOnWatch() ? DeviceKind::watch : DeviceKind::phone;
  return settings;
}

// Depth-first walk in child order: an object whose kind is "link" and whose url is text adds the
// url before its children are visited, so links come out in tree order; nodes that are not objects
// add nothing.
void collectLinks(const json::value& node, std::vector<std::string>& out) {
  const json::object* object = node.if_object();
  if (object == nullptr) return;
  if (const auto* kind = object->if_contains("kind"); kind != nullptr && *kind == "link") {
    if (const auto* url = object->if_contains("url"); url != nullptr && url->is_string()) {
      out.emplace_back(url->get_string());
    }
  }
  if (const auto* children = object->if_contains("children");
      children != nullptr && children->is_array()) {
    for (const auto& child : children->get_array()) collectLinks(child, out);
  }
}

// Only the dump's root is searched; a dump that is not an object or has no root yields no links.
std::vector<std::string> linksOfDump(const json::value& dump) {
  std::vector<std::string> links;
  if (const auto* root = dump.is_object() ? dump.get_object().if_contains("root") : nullptr) {
    collectLinks(*root, links);
  }
  return links;
}

// Names of the system symbols a laid-out tree shows that the system has no picture of.
void collectMissingSymbols(const json::value& node, std::set<std::string>& out) {
  const json::object* object = node.if_object();
  if (object == nullptr) return;
  if (const auto* image = object->if_contains("image"); image != nullptr && image->is_object()) {
    const json::object& fields = image->get_object();
    const json::value* source = fields.if_contains("source");
    const json::value* found = fields.if_contains("found");
    const json::value* name = fields.if_contains("name");
    // A name counts only when source is "symbol", found is exactly false and name is text; a
    // missing found field does not count.
    if (source != nullptr && *source == "symbol" && found != nullptr && *found == false &&
        name != nullptr && name->is_string()) {
      out.emplace(name->get_string());
    }
  }
  if (const auto* children = object->if_contains("children");
      children != nullptr && children->is_array()) {
    for (const auto& child : children->get_array()) collectMissingSymbols(child, out);
  }
}

// The system draws an empty image for a symbol name it has no picture of, and says so in its log.
void logMissingSymbols(const json::value& dump) {
  // The set drops duplicates and keeps names sorted, so each missing symbol is logged once, in
  // name order.
  std::set<std::string> names;
  if (const json::object* document = dump.if_object()) {
    // Unlike link collection, the container background is searched as well as the root.
    for (const char* key : {"containerBackground", "root"}) {
      if (const auto* node = document->if_contains(key)) collectMissingSymbols(*node, names);
    }
  }
  // No log is opened when nothing is missing.
  if (names.empty()) return;
  const OSLog log("platform.ui", "Image");
  for (const std::string& name : names) {
    log.log(OSLogType::error, "No system symbol named \"%{public}s\"; drawing an empty image",
            {name});
  }
}

// Writes through FileManager::writeAtomically and turns its failure into a writeFailed error
// naming the path.
void write(const fs::path& path, std::string_view data) {
  if (auto written = FileManager::writeAtomically(path, data); !written.ok()) {
    fail(kWriteFailed,
         "cannot write " + path.string() + ": " + written.error().localizedDescription());
  }
}

}  // namespace

// Copies the settings into view environment values. Accented rendering modes are offered on a
// watch at any version and on a phone from system version 18, so a phone at 17 gets false.
EnvironmentValues widgetEnvironment(const WidgetRenderSettings& settings,
                                    AssetImageResolver assetImages) {
  EnvironmentValues environment;
  environment.widgetFamily = settings.family;
  environment.widgetRenderingMode = settings.renderingMode;
  environment.colorScheme = settings.colorScheme;
  environment.device = settings.device;
  environment.osMajorVersion = settings.osMajorVersion;
  environment.offersAccentedRenderingModes =
      settings.device == DeviceKind::watch || settings.osMajorVersion >= 18;
  environment.displayScale = settings.scale;
  environment.assetImages = std::move(assetImages);
  return environment;
}

// Returns nothing when the content is not a HostedEntryView (an empty std::any from a widget
// without a view included), when its body is empty, or when the family has no size on the device;
// otherwise lays the body out at that size.
std::optional<LayoutTree> layoutEntryView(const std::any& content,
                                          const WidgetRenderSettings& settings) {
  const auto* view = std::any_cast<HostedEntryView>(&content);
  if (view == nullptr || !view->body) return std::nullopt;
  auto size = widgetSize(settings.family, settings.device);
  if (!size) return std::nullopt;
  return hostView(view->body, *size, widgetEnvironment(settings, view->assetImages));
}

// Settings, out, name and the family's size are all checked before the widget or timeline is asked
// for, so a request with a bad field fails before any provider runs.
boost::asio::awaitable<json::value> renderRequest(WidgetExtensionDispatcher& dispatcher,
                                                  json::object request) {
  const std::string kind = text(request, "kind", "");
  const WidgetRenderSettings settings = settingsOf(request);
  const std::string out = text(request, "out", "");
  if (out.empty()) fail(hosterror::kMalformedRequest, "missing text field \"out\"");
  // The default name joins kind, family, rendering mode and colour scheme with dashes, so
  // renderings of the same widget with other settings get different files.
  const std::string name = text(request, "name",
                                kind + "-" + std::string(toString(settings.family)) + "-" +
                                    std::string(widgetRenderingModeName(settings.renderingMode)) +
                                    "-" + std::string(colorSchemeName(settings.colorScheme)));
  // The name becomes part of file names inside out, so a slash, which could reach another
  // directory, is refused, and so is an explicitly empty name.
  if (name.empty() || name.find('/') != std::string::npos) {
    fail(hosterror::kMalformedRequest, "\"name\" must be a file name without \"/\"");
  }
  if (!widgetSize(settings.family, settings.device)) {
    fail(hosterror::kUnsupportedFamily,
         "the family \"" + std::string(toString(settings.family)) + "\" has no size on a " +
             (settings.device == DeviceKind::watch ? "watch" : "phone"));
  }

  // widget throws unknownKind for a kind the bundle lacks; timeline reads the same request's kind,
  // family, preview and intent fields.
  const WidgetConfiguration widget = dispatcher.widget(kind);
  AnyTimeline timeline = co_await dispatcher.timeline(request);

  // The directory is created only after the timeline is obtained, so a request that fails earlier
  // leaves no directory behind.
  if (auto created = FileManager::createDirectory(out); !created.ok()) {
    fail(kWriteFailed, "cannot create " + out + ": " + created.error().localizedDescription());
  }
  json::array entries;
  for (std::size_t i = 0; i < timeline.entries.size(); ++i) {
    // The first entry without a laid-out view ends the request with noEntryView, leaving the files
    // already written for earlier entries in place.
    auto tree = layoutEntryView(widget.view(timeline.entries[i]), settings);
    if (!tree) fail(kNoEntryView, "widget \"" + kind + "\" has no view for its entries");
    // Files are numbered by entry index: with name N, entry 2 gives N-2.png and N-2.tree.json.
    const fs::path base = fs::path(out) / (name + "-" + std::to_string(i));
    const fs::path png = fs::path(base).concat(".png");
    const fs::path treePath = fs::path(base).concat(".tree.json");
    RenderOptions options;
    options.scale = settings.scale;
    const std::string pngBytes = renderPNG(*tree, options);
    // An empty result means the drawing failed; nothing is written for this entry then.
    if (pngBytes.empty()) fail(hosterror::kInternal, "the widget's picture cannot be drawn");
    write(png, pngBytes);
    const json::value dump = dumpTree(*tree);
    logMissingSymbols(dump);
    write(treePath, toJSONText(dump));
    json::array links;
    for (auto& link : linksOfDump(dump)) links.emplace_back(link);
    // Paths are made absolute against the working directory, since out may be relative.
    entries.push_back(json::object{{"png", fs::absolute(png).string()},
                                   {"tree", fs::absolute(treePath).string()},
                                   {"links", std::move(links)}});
  }
  // One object per timeline entry, in timeline order; an empty timeline gives an empty list, with
  // the directory still created.
  co_return json::object{{"entries", std::move(entries)}};
}

}  // namespace platform
