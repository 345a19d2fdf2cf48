// The JSON-line protocol between the widget host and a widget extension.
//
// One request per line on the extension's standard input, one answer per line on its standard
// output, in order, until the end of input. A request is an object:
//   {"op": OPERATION, "id": ANY (echoed), "os": MAJOR VERSION 1...99 (default 18), ...}
// Operations and their fields:
//   gallery                                            -> [{kind, displayName, description,
//                                                          families, intent, ...}]
//   placeholder      kind, family, preview              -> entry
//   snapshot         kind, family, preview, intent      -> entry
//   timeline         kind, family, preview, intent      -> {policy, date?, entries: [entry]}
//   recommendations  kind                               -> [{intent, description}]
//   query            entity?, query: suggested|ids|match, ids, text -> [entity]
//   perform          intent                             -> {value?}
//   migrate          intent, family?                    -> intent
//   intents                                            -> [intent type description]
// where intent is {"type": TYPE OR OLDER CLASS NAME, "parameters": {KEY: VALUE}} (absent: the
// intent type's defaults; without "type", for a widget: the widget's own intent type) and an entry
// is the entry type's JSON with its "date". The answer is {"id", "ok": true, "result": ...} or
// {"id", "ok": false, "error": {"code", "message"}}; a malformed or unknown request gets an error
// answer and the extension goes on. A configuration whose list parameter holds more values than
// the family allows (the parameter's collection size) is refused with "tooManyValues", in
// snapshots and timelines and in a migration given a family, as no parameter editor makes one.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/ISO8601.h"  // the protocol's dates
#include "platform/widgetkit/TimelineProvider.h"

namespace platform {

// Error codes of answers.
namespace hosterror {
inline constexpr std::string_view kMalformedRequest = "malformedRequest";
inline constexpr std::string_view kUnknownOperation = "unknownOperation";
inline constexpr std::string_view kUnknownKind = "unknownKind";
inline constexpr std::string_view kUnknownFamily = "unknownFamily";
inline constexpr std::string_view kUnsupportedFamily = "unsupportedFamily";
inline constexpr std::string_view kUnknownIntent = "unknownIntent";
inline constexpr std::string_view kIntentMismatch = "intentMismatch";
inline constexpr std::string_view kTooManyValues = "tooManyValues";
inline constexpr std::string_view kUnknownEntity = "unknownEntity";
inline constexpr std::string_view kInternal = "internalError";
}  // namespace hosterror

[[nodiscard]] std::string_view toString(TimelineReloadPolicy::Kind kind);

// JSON text with numbers in their shortest form that reads back the same ("0.25", not "2.5E-1").
[[nodiscard]] std::string serializeJSON(const boost::json::value& value);

[[nodiscard]] boost::json::object errorAnswer(std::string_view code, std::string_view message);

// The major version of the operating system the host pretends to be (default 18; the
// environment variable QUILLORY_OS_VERSION or a request's "os" field changes it).
[[nodiscard]] int systemMajorVersion();
void setSystemMajorVersion(int version);

}  // namespace platform
