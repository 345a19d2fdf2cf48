// quillory-app: the containing app's stand-in, one sub-command per library operation.
#include <CLI/CLI.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/logging/LogBackend.h"
#include "tools/app/Commands.h"

namespace quillory::app {
namespace {

// Boost.JSON writes doubles as "8.1E8"; numbers are written in their shortest form that reads
// back the same ("810000000.5") instead.
void appendJSON(std::string& out, const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::double_: {
      char buffer[64];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.get_double());
      if (ec == std::errc() && std::isfinite(value.get_double())) {
        out.append(buffer, end);
      } else {
        out += "null";
      }
      return;
    }
    case boost::json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value.get_array()) {
        if (!first) out += ',';
        first = false;
        appendJSON(out, element);
      }
      out += ']';
      return;
    }
    case boost::json::kind::object: {
      out += '{';
      bool first = true;
      for (const auto& member : value.get_object()) {
        if (!first) out += ',';
        first = false;
        out += boost::json::serialize(boost::json::value(member.key()));
        out += ':';
        appendJSON(out, member.value());
      }
      out += '}';
      return;
    }
    default:
      out += boost::json::serialize(value);
  }
}

}  // namespace

void printJSON(const boost::json::value& document) {
  std::string text;
  appendJSON(text, document);
  std::cout << text << '\n' << std::flush;
}

}  // namespace quillory::app

int main(int argc, char** argv) {
  CLI::App app("quillory-app: the containing app's stand-in");
  app.require_subcommand(1);
  std::string device;
  if (const char* env = std::getenv("QUILLORY_DEVICE"); env != nullptr) device = env;
  app.add_option("--device", device, "Device root folder (default $QUILLORY_DEVICE)");
  // Runs after parsing and before any sub-command callback.
  app.parse_complete_callback([&device] {
    if (!device.empty()) platform::setDeviceRoot(device);
    platform::Bundle::setMain(platform::Bundle::containingApp());
  });

  // Standard output carries the JSON documents; the console log destination writes to stderr.
  platform::LogBackend::shared().setConsoleStream(stderr);

  quillory::tools::addCommandGroups(app);

  int status = 0;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    status = app.exit(e);
  }
  platform::LogBackend::shared().flush();
  return status;
}
