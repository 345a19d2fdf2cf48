// quillory-host placeholder | snapshot | timeline | recommendations: one provider call each.
#include <CLI/CLI.hpp>
#include <boost/json/object.hpp>

#include "tools/host/Commands.h"
#include "tools/host/Selectors.h"

namespace quillory::host {
namespace {

namespace json = boost::json;

// Each provider subcommand gets its own selectors. recommendations is registered without --family,
// and its request carries only op and kind, so --preview, card and intent options given to it are
// parsed but not sent.
void addProviderCommand(CLI::App& app, const char* op, const char* help, bool withFamily) {
  auto selectors = std::make_shared<WidgetSelectors>();
  CLI::App* command = app.add_subcommand(op, help);
  addWidgetSelectors(command, *selectors, withFamily);
  // op is copied into a std::string so the comparison below is by content, not by pointer.
  command->callback([selectors, op = std::string(op)] {
    json::object request{{"op", op}, {"kind", selectors->kind}};
    if (op != "recommendations") {
      request["family"] = selectors->family;
      request["preview"] = selectors->preview;
      request["intent"] = intentOf(*selectors);
    }
    printJSON(connectExtension()->call(std::move(request)));
  });
}

void registerTimelineCommands(CLI::App& app) {
  addProviderCommand(app, "placeholder", "Print the widget's placeholder entry", true);
  addProviderCommand(app, "snapshot", "Print the widget's snapshot entry", true);
  addProviderCommand(app, "timeline", "Print the widget's timeline: {policy, entries}", true);
  addProviderCommand(app, "recommendations", "Print the widget's recommended configurations",
                     false);
}

const CommandGroup group("timeline", &registerTimelineCommands);

}  // namespace
}  // namespace quillory::host
