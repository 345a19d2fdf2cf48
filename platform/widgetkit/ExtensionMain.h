// The widget extension main and its request dispatcher (protocol in HostProtocol.h).
//
// `runWidgetExtensionMain` is a widget extension's whole `main`: it installs the program's
// bundle, serves request lines from standard input until its end and returns 0. Standard output
// is the protocol channel, so the log back end's console destinations are sent to the standard
// error stream before anything can log.
//
// `WidgetExtensionDispatcher` is the same service without the process around it; the host uses it
// to run an extension in its own process (`--in-process`). It creates the widget bundle at the
// first request (so the bundle's once-per-process set-up runs then, exactly once), and runs each
// request on the main actor until its answer is complete. Call it from the thread that drives
// the main actor, never from main-actor work. It never throws.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appintents/IntentRegistry.h"
#include "platform/foundation/Bundle.h"
#include "platform/widgetkit/AppExtensionMain.h"
#include "platform/widgetkit/WidgetBundle.h"

namespace platform {

using WidgetBundleFactory = std::function<std::unique_ptr<WidgetBundle>()>;

class WidgetExtensionDispatcher;

// An operation added to the protocol (for example by a renderer); gets the whole request and
// answers the "result" value, or throws HostRequestError for an error answer.
using HostRequestHandler = std::function<boost::asio::awaitable<boost::json::value>(
    WidgetExtensionDispatcher&, boost::json::object)>;

class WidgetExtensionDispatcher {
 public:
  // `intents` are the program's intents besides those of its widgets (performable intents).
  WidgetExtensionDispatcher(WidgetBundleFactory factory, std::vector<IntentType> intents = {});
  ~WidgetExtensionDispatcher();
  WidgetExtensionDispatcher(const WidgetExtensionDispatcher&) = delete;
  WidgetExtensionDispatcher& operator=(const WidgetExtensionDispatcher&) = delete;

  // One request line in, one answer (serialized, without line feed) out.
  [[nodiscard]] std::string handleLine(std::string_view line);
  [[nodiscard]] boost::json::object handle(const boost::json::value& request);

  void addOperation(std::string op, HostRequestHandler handler);

  // The bundle's widgets as the current request's environment makes them; creates the bundle
  // when needed.
  [[nodiscard]] std::vector<WidgetConfiguration> widgets();
  // The widget of `kind`, or throws HostRequestError (unknownKind).
  [[nodiscard]] WidgetConfiguration widget(std::string_view kind);
  [[nodiscard]] const IntentRegistry& registry();
  // The timeline that a request with the fields of "timeline" (kind, family, preview, intent)
  // asks for; throws HostRequestError for a bad field.
  [[nodiscard]] boost::asio::awaitable<AnyTimeline> timeline(boost::json::object request);
  [[nodiscard]] bool bundleCreated() const { return bundle_ != nullptr; }

 private:
  void ensureBundle();
  boost::asio::awaitable<boost::json::value> dispatch(boost::json::object request);

  WidgetBundleFactory factory_;
  std::vector<IntentType> extraIntents_;
  std::unique_ptr<WidgetBundle> bundle_;
  std::unique_ptr<IntentRegistry> registry_;
  std::map<std::string, HostRequestHandler, std::less<>> operations_;
};

// The process entry of a widget extension; returns the exit status.
int runWidgetExtensionMain(Bundle programBundle, WidgetBundleFactory factory,
                           std::vector<IntentType> intents = {});

}  // namespace platform
