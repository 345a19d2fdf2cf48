// Rendering a widget's timeline entries inside the extension process, as the system does with the
// views an extension archives: the entry view is hosted (appear actions run, state settles), laid
// out at the family's size and drawn to PNG, and the laid-out tree is kept as a JSON dump beside
// it. The sizes are those of the device the running program's bundle names (Bundle::runsOnWatch):
// a phone, or a watch.
//
// A widget's configuration content (`WidgetConfiguration::view`) gives, inside its `std::any`, a
// `HostedEntryView` for each entry; a widget without content cannot be rendered.
//
// The "render" operation of the host protocol, registered on every dispatcher:
//   {"op": "render", "kind", "family", "preview"?, "intent"?,      the selectors of "timeline"
//    "out": FOLDER,                                                created when missing
//    "name"?: FILE NAME BASE,      default "<kind>-<family>-<renderingMode>-<colorScheme>"
//    "renderingMode"?: "fullColor" | "accented" | "vibrant",      default fullColor
//    "colorScheme"?: "light" | "dark",           default light; dark for the vibrant mode
//    "scale"?: PIXELS PER POINT (0.25 <= scale <= 8),              default 3
//    "os"?: MAJOR VERSION}                                         default 18
//   -> {"entries": [{"png": PATH, "tree": PATH, "links": [URL, ...]}]}
// with "<out>/<name>-<index>.png" and "<out>/<name>-<index>.tree.json" per timeline entry, and the
// links of the rendering in tree order. Bad options answer "malformedRequest"; a file that cannot
// be written answers "writeFailed"; a widget without views answers "noEntryView". A system symbol
// name the rendering shows without a picture is drawn as an empty image and logged once per
// rendering at the error type of the unified log (subsystem "platform.ui", category "Image").
#pragma once

#include <any>
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Environment.h"
#include "platform/ui/Layout.h"
#include "platform/ui/ViewHost.h"
#include "platform/widgetkit/WidgetConfiguration.h"

namespace platform {

class WidgetExtensionDispatcher;

// The entry view of one timeline entry, ready to host.
struct HostedEntryView {
  ViewBody body;
  // The named pictures of the program that made the view (its asset catalogue).
  AssetImageResolver assetImages;
};

struct WidgetRenderSettings {
  WidgetFamily family = WidgetFamily::systemSmall;
  WidgetRenderingMode renderingMode = WidgetRenderingMode::fullColor;
  ColorScheme colorScheme = ColorScheme::light;
  int osMajorVersion = 18;
  double scale = 3;
  // The device the extension runs on: a watch extension draws at the watch's sizes.
  DeviceKind device = DeviceKind::phone;
};

// The environment a widget is drawn in. Pictures honour their accented rendering mode on a phone
// from system 18 on, and on every watch system the watch extension supports.
[[nodiscard]] EnvironmentValues widgetEnvironment(const WidgetRenderSettings& settings,
                                                  AssetImageResolver assetImages = {});

// Hosts and lays out the entry view at the family's size on the settings' device; nullopt when
// the content holds no `HostedEntryView` or the family has no size on that device.
[[nodiscard]] std::optional<LayoutTree> layoutEntryView(const std::any& content,
                                                        const WidgetRenderSettings& settings);

// The "render" operation (see above).
[[nodiscard]] boost::asio::awaitable<boost::json::value> renderRequest(
    WidgetExtensionDispatcher& dispatcher, boost::json::object request);

}  // namespace platform
