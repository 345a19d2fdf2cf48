// quillory-host query suggested | ids ID... | match TEXT, and perform INTENT.
#include <CLI/CLI.hpp>
#include <boost/json/array.hpp>

#include "tools/host/Commands.h"
#include "tools/host/Selectors.h"

namespace quillory::host {
namespace {

namespace json = boost::json;

// Option storage for the query subcommands. One instance is shared by all three, so --entity given
// on query applies to whichever of suggested, ids or match runs.
struct QueryOptions {
  std::string entity;
  std::vector<std::string> ids;
  std::string text;
};

// Adds op, and entity only when --entity was given; without it, the choice of entity type is left
// to the extension.
void runQuery(const QueryOptions& options, json::object request) {
  request["op"] = "query";
  if (!options.entity.empty()) request["entity"] = options.entity;
  printJSON(connectExtension()->call(std::move(request)));
}

void registerQueryCommands(CLI::App& app) {
  auto options = std::make_shared<QueryOptions>();
  CLI::App* query = app.add_subcommand("query", "Ask the entity query: [{id, displayString}]");
  // Exactly one of suggested, ids or match must follow query.
  query->require_subcommand(1);
  query->add_option("--entity", options->entity, "Entity type (default: the first one)");
  query->add_subcommand("suggested", "The entities offered in the parameter editor")
      ->callback([options] {
        runQuery(*options, json::object{{"query", "suggested"}});
      });
  CLI::App* ids = query->add_subcommand("ids", "The entities for identifiers");
  // expected(0, -1) also accepts no identifiers at all, which sends an empty ids array.
  ids->add_option("ID", options->ids, "Identifiers")->expected(0, -1);
  ids->callback([options] {
    json::array list;
    for (const auto& id : options->ids) list.emplace_back(id);
    runQuery(*options, json::object{{"query", "ids"}, {"ids", std::move(list)}});
  });
  CLI::App* match = query->add_subcommand("match", "The entities found by a search text");
  match->add_option("TEXT", options->text, "Search text")->required();
  match->callback([options] {
    runQuery(*options, json::object{{"query", "match"}, {"text", options->text}});
  });

  // perform has its own selectors but offers only INTENT, --card-id, --card-display and --param.
  // intentOf therefore sees no cards and no sort.
  auto selectors = std::make_shared<WidgetSelectors>();
  CLI::App* perform = app.add_subcommand("perform", "Run an intent; print its result value");
  perform->add_option("INTENT", selectors->intentClass, "Intent type, e.g. ViewSelectedCard")
      ->required();
  perform->add_option("--card-id", selectors->cardId, "Chosen card's id");
  perform->add_option("--card-display", selectors->cardDisplay, "Chosen card's display text");
  perform->add_option("--param", selectors->params, "Intent parameter NAME=VALUE");
  perform->callback([selectors] {
    json::value result =
        connectExtension()->call(json::object{{"op", "perform"}, {"intent", intentOf(*selectors)}});
    // An empty intent result prints as {}.
    if (const json::value* value = result.as_object().if_contains("value")) {
      printJSON(*value);
    } else {
      printJSON(json::object{});
    }
  });
}

const CommandGroup group("query", &registerQueryCommands);

}  // namespace
}  // namespace quillory::host
