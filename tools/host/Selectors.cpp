/*
 * Registers the widget-selecting options on a command and turns the parsed values into the intent
 * object that requests carry. addWidgetSelectors binds options to fields of a WidgetSelectors the
 * caller keeps alive, and intentOf reads those fields after parsing. The output is {parameters,
 * type?}, where --param entries override the card, cards and sortOption parameters when named the
 * same.
 */
#include "tools/host/Selectors.h"

#include <CLI/CLI.hpp>
#include <boost/json/parse.hpp>

#include "tools/host/Commands.h"

namespace quillory::host {

namespace json = boost::json;

// The caller's WidgetSelectors must outlive parsing, since the options and the --cards lambda keep
// references to it.
void addWidgetSelectors(CLI::App* command, WidgetSelectors& s, bool withFamily) {
  command->add_option("--kind", s.kind, "Widget kind")->required();
  if (withFamily) command->add_option("--family", s.family, "Widget family")->required();
  command->add_flag("--preview", s.preview, "Ask as the widget gallery's preview");
  command->add_option("--card-id", s.cardId, "Configured card's id (single-card widget)");
  command->add_option("--card-display", s.cardDisplay, "Configured card's display text");
  command
      ->add_option_function<std::string>(
          "--cards",
          [&s](const std::string& list) {
            // cardsGiven lets --cards "" send an empty list, unlike leaving --cards out; clearing
            // first makes a repeated --cards replace the earlier list rather than add to it.
            s.cardsGiven = true;
            s.cards.clear();
            std::size_t start = 0;
            // Splits on commas and keeps empty pieces: "A,,B" gives A, an empty id, then B, and
            // "A," gives A and an empty id. An empty text gives no cards.
            while (start <= list.size() && !list.empty()) {
              const std::size_t comma = list.find(',', start);
              s.cards.push_back(list.substr(
                  start, comma == std::string::npos ? std::string::npos : comma - start));
              if (comma == std::string::npos) break;
              start = comma + 1;
            }
          },
          "Chosen cards' ids, comma-separated (ID or ID=DISPLAY); empty text: an empty list")
      ->allow_extra_args(false);
  command->add_option("--sort", s.sort, "Usage widget's sort option")
      ->check(CLI::IsMember({"lastUsed", "mostUsed"}));
  command->add_option("--intent", s.intentClass, "Intent type or older intent class name");
  command->add_option("--param", s.params, "Intent parameter NAME=VALUE (VALUE as JSON or text)");
}

json::object intentOf(const WidgetSelectors& s) {
  json::object parameters;
  // A single card is sent when either its id or its display text is given, with the other part as
  // an empty string.
  if (!s.cardId.empty() || !s.cardDisplay.empty()) {
    parameters["card"] = json::object{{"id", s.cardId}, {"displayString", s.cardDisplay}};
  }
  if (s.cardsGiven) {
    json::array cards;
    for (const auto& c : s.cards) {
      // Text after the first = is the display string, and without = it is empty; e.g. "7=Daily"
      // gives id 7 with display Daily, and "7" gives id 7 with an empty display.
      const std::size_t eq = c.find('=');
      cards.push_back(json::object{
          {"id", c.substr(0, eq)},
          {"displayString", eq == std::string::npos ? std::string() : c.substr(eq + 1)}});
    }
    parameters["cards"] = std::move(cards);
  }
  if (!s.sort.empty()) parameters["sortOption"] = s.sort;
  for (const auto& p : s.params) {
    const std::size_t eq = p.find('=');
    // NAME may not be empty but VALUE may. A VALUE that is not valid JSON is sent as a string:
    // count=3 gives the number 3, title=hi the string "hi", and title= an empty string.
    if (eq == std::string::npos || eq == 0) {
      throw CommandError{"badArgument", "--param takes NAME=VALUE, not \"" + p + "\""};
    }
    const std::string value = p.substr(eq + 1);
    boost::system::error_code ec;
    json::value parsed = json::parse(value, ec);
    parameters[p.substr(0, eq)] = ec ? json::value(json::string(value)) : std::move(parsed);
  }
  json::object intent{{"parameters", std::move(parameters)}};
  if (!s.intentClass.empty()) intent["type"] = s.intentClass;
  return intent;
}

}  // namespace quillory::host
