// Command groups of quillory-app.
//
// A group lives in its own .cpp and registers itself with one namespace-scope object:
//
//   namespace { const quillory::app::CommandGroup group("logs", &registerLogsCommands); }
//
// main() adds every registered group to the command line in name order, so a new group touches
// no other file. A group stands on its own and never looks for another's commands: the "brands"
// sub-commands of other files are added by BrandsCommands.cpp (BrandCommands.h). Registration
// functions run on the main thread before parsing; the callbacks they install run after parsing,
// with the device root and the main bundle in place.
//
// Commands print one JSON document on stdout and nothing else; a command that fails ends with
// tools::fail (tools/common/CommandLine.h). Log lines go to the log files (and stderr with
// --verbose).
#pragma once

#include <boost/json/value.hpp>
#include <initializer_list>
#include <string_view>

#include "tools/common/CommandLine.h"
#include "tools/common/CommandRegistry.h"

namespace quillory::app {

using tools::CommandGroup;
using tools::CommandRegistrar;

// Writes `document` and a line feed to stdout.
void printJSON(const boost::json::value& document);

// Ends the command as failed unless each of `keys` can be read from the device settings and holds
// a valid value, so that a command does not go on with a default the user did not choose (nor
// store a value where a broken settings file would not lead): tools::fail with "badSetting" and
// the reason, which names the setting or the file and the place of its fault.
void requireDeviceSettings(std::initializer_list<std::string_view> keys);

}  // namespace quillory::app
