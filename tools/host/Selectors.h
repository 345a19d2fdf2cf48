// Command-line selectors of a widget and its configuration, shared by the timeline and placement
// commands.
#pragma once

#include <boost/json/object.hpp>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace quillory::host {

struct WidgetSelectors {
  std::string kind;
  std::string family;
  bool preview = false;
  std::string cardId;
  std::string cardDisplay;
  std::vector<std::string> cards;  // "ID" or "ID=DISPLAY"; given as --cards A,B
  bool cardsGiven = false;
  std::string sort;
  std::string intentClass;
  std::vector<std::string> params;  // NAME=VALUE, VALUE read as JSON when it is JSON
};

// --kind, --family (when `withFamily`), --preview, --card-id, --card-display, --cards, --sort,
// --intent, --param.
void addWidgetSelectors(CLI::App* command, WidgetSelectors& selectors, bool withFamily);

// {"type"?, "parameters"} for a request; "type" only when --intent is given.
[[nodiscard]] boost::json::object intentOf(const WidgetSelectors& selectors);

}  // namespace quillory::host
