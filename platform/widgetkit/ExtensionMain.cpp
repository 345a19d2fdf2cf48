/*
 * Serves widget requests for an extension program. Each request line is parsed, run under the
 * system version its "os" field names, if any, and dispatched by its "op" field to the widget
 * bundle, its intent registry or an operation added with addOperation. The bundle and the registry
 * are built on the first request that needs them, from the factory's widgets and then the extra
 * intent types. The helpers read and check request fields and raise HostRequestError through fail,
 * which answerRequest turns into an error answer, so a request stops at its first failed check.
 */
#include "platform/widgetkit/ExtensionMain.h"

#include <boost/json/serialize.hpp>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "platform/concurrency/ConcurrencyRuntime.h"
#include "platform/concurrency/MainActor.h"
#include "platform/logging/LogBackend.h"
#include "platform/widgetkit/AppExtensionMain.h"
#include "platform/widgetkit/HostProtocol.h"
#include "platform/widgetkit/WidgetRendering.h"

namespace platform {
namespace {

namespace json = boost::json;

// Every request check ends here; answerRequest catches the HostRequestError and answers with
// `code`.
[[noreturn]] void fail(std::string_view code, std::string message) {
  throw HostRequestError{std::string(code), std::move(message)};
}

// A missing key and a value of another JSON type, such as a number, give the same
// malformed-request error.
std::string stringField(const json::object& request, std::string_view key) {
  const json::value* v = request.if_contains(key);
  if (v == nullptr || !v->is_string())
    fail(hosterror::kMalformedRequest, "missing text field \"" + std::string(key) + "\"");
  return std::string(v->get_string());
}

WidgetFamily familyOf(const json::object& request) {
  const std::string familyName = stringField(request, "family");
  auto family = widgetFamilyFromString(familyName);
  if (!family) fail(hosterror::kUnknownFamily, "unknown widget family \"" + familyName + "\"");
  return *family;
}

// The family is checked twice: a name that no family has is kUnknownFamily, and a known family the
// widget lacks is kUnsupportedFamily. "preview" is optional and keeps the context's default when
// absent.
TimelineProviderContext contextOf(const json::object& request, const WidgetConfiguration& widget) {
  const std::string familyName = stringField(request, "family");
  const auto family = familyOf(request);
  if (!widget.supports(family)) {
    fail(hosterror::kUnsupportedFamily,
         "widget \"" + widget.kind() + "\" does not support the family \"" + familyName + "\"");
  }
  TimelineProviderContext context;
  context.family = family;
  if (const json::value* preview = request.if_contains("preview")) {
    if (!preview->is_bool())
      fail(hosterror::kMalformedRequest, "\"preview\" must be true or false");
    context.isPreview = preview->get_bool();
  }
  return context;
}

// The request's intent: {"type", "parameters"}; absent, the intent type's defaults.
struct RequestedIntent {
  std::string type;
  json::object parameters;
};

// An absent or null "intent" gives nullopt. An object without "type" gives an empty type, which
// configurationFor reads as the widget's own intent type and migrated refuses.
std::optional<RequestedIntent> requestedIntent(const json::object& request) {
  const json::value* v = request.if_contains("intent");
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_object()) fail(hosterror::kMalformedRequest, "\"intent\" must be an object");
  RequestedIntent out;
  if (v->get_object().contains("type")) out.type = stringField(v->get_object(), "type");
  if (const json::value* p = v->get_object().if_contains("parameters");
      p != nullptr && !p->is_null()) {
    if (!p->is_object()) fail(hosterror::kMalformedRequest, "\"parameters\" must be an object");
    out.parameters = p->get_object();
  }
  return out;
}

// Callers check the result's typeName, not the requested type.
MigratedConfiguration migrated(const IntentRegistry& registry, const RequestedIntent& intent) {
  if (intent.type.empty()) fail(hosterror::kMalformedRequest, "the intent has no \"type\"");
  auto m = registry.migrate(intent.type, intent.parameters);
  if (!m) fail(hosterror::kUnknownIntent, "unknown intent \"" + intent.type + "\"");
  return std::move(*m);
}

// Refuses a configuration that no parameter editor would have let a person make for `family`.
void checkCollectionSizes(const IntentType& type, const json::object& parameters,
                          WidgetFamily family) {
  // For example, 5 values in a list where the family allows 3 gives "\"key\" holds 5 values; the
  // family ... allows at most 3".
  if (auto excess = collectionSizeExcess(type, parameters, family)) {
    fail(hosterror::kTooManyValues, "\"" + excess->key + "\" holds " +
                                        std::to_string(excess->count) + " values; the family \"" +
                                        std::string(toString(family)) + "\" allows at most " +
                                        std::to_string(excess->limit));
  }
}

// A flag parameter that the request gives takes true or false (null: absent). Stored
// configurations are read leniently, but a request's value that is no flag is a mistake to
// report, not a reason to take the default.
void checkFlags(const IntentType& type, const json::object& parameters) {
  // Only single flag parameters are checked; list flags and other kinds are skipped here. For
  // example, "showDetails": "yes" fails with `takes true or false, not "yes"`.
  for (const auto& p : type.parameters) {
    if (p.kind != ParameterKind::flag || p.isList) continue;
    const json::value* value = parameters.if_contains(p.key);
    if (value == nullptr || value->is_null() || value->is_bool()) continue;
    fail(hosterror::kMalformedRequest,
         "\"" + p.key + "\" takes true or false, not " + serializeJSON(*value));
  }
}

// The widget's configuration from the request, migrated to the widget's intent type.
json::object configurationFor(const IntentRegistry& registry, const WidgetConfiguration& widget,
                              const json::object& request, WidgetFamily family) {
  auto intent = requestedIntent(request);
  json::object parameters;
  // There are three cases. With no intent, the widget type's defaults are used. An intent without
  // a type is read as the widget's own type. A named type is flag-checked against its own
  // definition when the registry has it, then migrated, and must come out as the widget's type.
  // Collection limits are checked last, on the final parameters.
  if (!intent) {
    parameters = widget.intentType().normalize(json::object());
  } else if (intent->type.empty()) {
    checkFlags(widget.intentType(), intent->parameters);
    parameters = widget.intentType().normalize(intent->parameters);
  } else {
    if (const IntentType* named = registry.intentType(intent->type)) {
      checkFlags(*named, intent->parameters);
    }
    MigratedConfiguration m = migrated(registry, *intent);
    if (m.typeName != widget.intentType().typeName) {
      fail(hosterror::kIntentMismatch, "widget \"" + widget.kind() + "\" is configured by \"" +
                                           widget.intentType().typeName + "\", not \"" +
                                           m.typeName + "\"");
    }
    parameters = std::move(m.parameters);
  }
  checkCollectionSizes(widget.intentType(), parameters, family);
  return parameters;
}

json::value timelineJSON(const AnyTimeline& timeline) {
  json::object out;
  out["policy"] = toString(timeline.policy.kind);
  // Only an "after" policy carries a date; other kinds are sent with "policy" alone.
  if (timeline.policy.kind == TimelineReloadPolicy::Kind::after) {
    out["date"] = iso8601(timeline.policy.date);
  }
  json::array entries;
  for (const auto& e : timeline.entries) entries.push_back(e.json);
  out["entries"] = std::move(entries);
  return out;
}

// One object for each widget, listing by name every family it supports.
json::value galleryJSON(const std::vector<WidgetConfiguration>& widgets) {
  json::array out;
  for (const auto& w : widgets) {
    json::array families;
    for (WidgetFamily f : w.families()) families.emplace_back(toString(f));
    out.push_back(json::object{
        {"kind", w.kind()},
        {"displayName", w.displayName()},
        {"description", w.description()},
        {"families", std::move(families)},
        {"intent", w.intentType().typeName},
        {"contentMarginsDisabled", w.isContentMarginsDisabled()},
        {"promptsForConfiguration", w.promptsForUserConfigurationEnabled()},
    });
  }
  return out;
}

std::vector<std::string> identifiersOf(const json::object& request) {
  const json::value* v = request.if_contains("ids");
  if (v == nullptr || !v->is_array())
    fail(hosterror::kMalformedRequest, "\"ids\" must be a list of texts");
  std::vector<std::string> ids;
  for (const auto& id : v->get_array()) {
    // One element that is not text refuses the whole list rather than being skipped.
    if (!id.is_string()) fail(hosterror::kMalformedRequest, "\"ids\" must be a list of texts");
    ids.emplace_back(id.get_string());
  }
  return ids;
}

constexpr std::int64_t kMinSystemVersion = 1;
constexpr std::int64_t kMaxSystemVersion = 99;

// Sets the pretended system version for one request and restores it afterwards.
class SystemVersionScope {
 public:
  // The current version is saved first, so the destructor restores it on every path that gets past
  // construction. A failed check throws before setSystemMajorVersion runs, so there is nothing to
  // undo.
  explicit SystemVersionScope(const json::object& request) : saved_(systemMajorVersion()) {
    const json::value* os = request.if_contains("os");
    if (os == nullptr || os->is_null()) return;
    // Only a JSON integer in range is taken: 7 works, but 7.5, "7", 0 and 100 do not.
    if (!os->is_int64() || os->get_int64() < kMinSystemVersion ||
        os->get_int64() > kMaxSystemVersion) {
      fail(hosterror::kMalformedRequest, "\"os\" must be a whole number from 1 to 99");
    }
    setSystemMajorVersion(static_cast<int>(os->get_int64()));
  }
  ~SystemVersionScope() { setSystemMajorVersion(saved_); }
  SystemVersionScope(const SystemVersionScope&) = delete;
  SystemVersionScope& operator=(const SystemVersionScope&) = delete;

 private:
  int saved_;
};

}  // namespace

WidgetExtensionDispatcher::WidgetExtensionDispatcher(WidgetBundleFactory factory,
                                                     std::vector<IntentType> intents)
    : factory_(std::move(factory)), extraIntents_(std::move(intents)) {
  // Standard output carries answers (and the host's own output in-process); console log lines
  // must never land there. A program that chose a stream (or none) keeps its choice.
  if (LogBackend::shared().consoleStream() == stdout) LogBackend::shared().setConsoleStream(stderr);
  // Added operations are looked up before the built-in ones in dispatch, so "render" is served by
  // renderRequest. A later addOperation with the same name replaces the handler.
  addOperation("render", &renderRequest);
}

WidgetExtensionDispatcher::~WidgetExtensionDispatcher() = default;

void WidgetExtensionDispatcher::addOperation(std::string op, HostRequestHandler handler) {
  operations_[std::move(op)] = std::move(handler);
}

// The bundle is made once, on first use rather than at construction. The registry gets each
// widget's intent type first, then the extra intents.
void WidgetExtensionDispatcher::ensureBundle() {
  if (bundle_) return;
  bundle_ = factory_();
  registry_ = std::make_unique<IntentRegistry>();
  for (const auto& w : bundle_->body()) registry_->add(w.intentType());
  for (const auto& t : extraIntents_) registry_->add(t);
}

std::vector<WidgetConfiguration> WidgetExtensionDispatcher::widgets() {
  ensureBundle();
  return bundle_->body();
}

// Each call copies the bundle's widgets and moves the match out of that copy; the lookup compares
// kinds exactly.
WidgetConfiguration WidgetExtensionDispatcher::widget(std::string_view kind) {
  for (auto& w : widgets()) {
    if (w.kind() == kind) return std::move(w);
  }
  fail(hosterror::kUnknownKind, "no widget of kind \"" + std::string(kind) + "\"");
}

const IntentRegistry& WidgetExtensionDispatcher::registry() {
  ensureBundle();
  return *registry_;
}

boost::asio::awaitable<AnyTimeline> WidgetExtensionDispatcher::timeline(json::object request) {
  const WidgetConfiguration w = widget(stringField(request, "kind"));
  const TimelineProviderContext context = contextOf(request, w);
  // The provider's coroutine owns copies of what it needs, so it may outlive `w`.
  return w.timeline(configurationFor(registry(), w, request, context.family), context);
}

boost::asio::awaitable<json::value> WidgetExtensionDispatcher::dispatch(json::object request) {
  const std::string op = stringField(request, "op");
  // Operation handlers receive the dispatcher itself, so they can reach widget() and registry().
  if (auto extra = operations_.find(op); extra != operations_.end()) {
    json::value result = co_await extra->second(*this, request);
    co_return result;
  }
  if (op == "gallery") co_return galleryJSON(widgets());
  if (op == "intents") {
    json::array out;
    for (const auto& t : registry().intentTypes()) out.push_back(IntentRegistry::describe(t));
    co_return out;
  }
  // All three ops check kind and family first. A placeholder is answered from the context alone,
  // without reading the intent, while snapshot and timeline also build the configuration and await
  // the widget's provider.
  if (op == "placeholder" || op == "snapshot" || op == "timeline") {
    const WidgetConfiguration w = widget(stringField(request, "kind"));
    const TimelineProviderContext context = contextOf(request, w);
    if (op == "placeholder") co_return w.placeholder(context).json;
    json::object parameters = configurationFor(registry(), w, request, context.family);
    if (op == "snapshot") {
      AnyTimelineEntry entry = co_await w.snapshot(std::move(parameters), context);
      co_return entry.json;
    }
    AnyTimeline timeline = co_await w.timeline(std::move(parameters), context);
    co_return timelineJSON(timeline);
  }
  if (op == "recommendations") {
    const WidgetConfiguration w = widget(stringField(request, "kind"));
    std::vector<AnyRecommendation> recommendations = co_await w.recommendations();
    json::array out;
    for (auto& r : recommendations) {
      // Each recommendation is wrapped as an intent of the widget's own type, with the {"type",
      // "parameters"} shape a request's intent has.
      json::object intent{{"type", w.intentType().typeName},
                          {"parameters", std::move(r.parameters)}};
      out.push_back(json::object{{"intent", std::move(intent)}, {"description", r.description}});
    }
    co_return out;
  }
  if (op == "query") {
    const IntentRegistry& reg = registry();
    const EntityType* entity = nullptr;
    // Without "entity", the registry's first entity type is queried; with no entity types, or a
    // name that gives no type, the answer is kUnknownEntity.
    if (request.contains("entity")) {
      entity = reg.entityType(stringField(request, "entity"));
    } else if (!reg.entityTypes().empty()) {
      entity = &reg.entityTypes().front();
    }
    if (entity == nullptr) fail(hosterror::kUnknownEntity, "no such entity type");
    const std::string query = stringField(request, "query");
    json::array found;
    if (query == "suggested") {
      found = co_await entity->suggestedEntities();
    } else if (query == "ids") {
      found = co_await entity->entitiesFor(identifiersOf(request));
    } else if (query == "match") {
      found = co_await entity->entitiesMatching(stringField(request, "text"));
    } else {
      fail(hosterror::kMalformedRequest, "\"query\" must be suggested, ids or match");
    }
    co_return found;
  }
  if (op == "perform" || op == "migrate") {
    auto intent = requestedIntent(request);
    if (!intent) fail(hosterror::kMalformedRequest, "missing \"intent\"");
    MigratedConfiguration m = migrated(registry(), *intent);
    // "migrate" answers with the migrated configuration and checks collection sizes only when the
    // request names a family; "perform" runs the migrated type's perform with the parameters.
    if (op == "migrate") {
      if (request.contains("family")) {
        checkCollectionSizes(*registry().intentType(m.typeName), m.parameters, familyOf(request));
      }
      co_return json::object{{"type", m.typeName}, {"parameters", std::move(m.parameters)}};
    }
    const IntentType* type = registry().intentType(m.typeName);
    json::object result = co_await type->perform(std::move(m.parameters));
    co_return result;
  }
  // This is reached only when no branch matched; fail throws, so dispatch never falls off its end.
  fail(hosterror::kUnknownOperation, "unknown operation \"" + op + "\"");
}

json::object WidgetExtensionDispatcher::handle(const json::value& request) {
  return answerRequest(request, [this](const json::object& r) -> json::value {
    // The scope lives across the whole dispatch, so the version is restored after runUntilComplete
    // returns or throws.
    SystemVersionScope version(r);
    return MainActor::runUntilComplete(dispatch(r));
  });
}

std::string WidgetExtensionDispatcher::handleLine(std::string_view line) {
  return answerRequestLine(line, [this](const json::value& request) { return handle(request); });
}

int runWidgetExtensionMain(Bundle programBundle, WidgetBundleFactory factory,
                           std::vector<IntentType> intents) {
  // The dispatcher is made inside makeHandler, after runExtensionMain has installed the bundle and
  // started the runtime. It is shared with the returned handler so that it lives as long as the
  // loop.
  return runExtensionMain(std::move(programBundle), [&]() -> RequestLineHandler {
    auto dispatcher =
        std::make_shared<WidgetExtensionDispatcher>(std::move(factory), std::move(intents));
    return [dispatcher](std::string_view line) { return dispatcher->handleLine(line); };
  });
}

}  // namespace platform
