// quillory-app brands: queries of the process-wide brand logo index, which is built from
// "brands.json" of the asset directory on first use.
//
//   brands search TEXT [--strict]   folder keys of the matching brands, in result order
//   brands match TEXT [--strict]    the one folder key, or null
//   brands count TEXT [--strict]    the number of matches
//   brands label TEXT               the search field's label
//   brands symbol TEXT              folder key of the brand under that symbol, or null
//   brands old-symbol TEXT          folder key of the brand whose previous folder is TEXT, or null
//
// The brand service's other commands come from their own files and are added here, under the one
// "brands" command, in the order its help lists them.
#include <CLI/CLI.hpp>
#include <boost/json/array.hpp>
#include <memory>
#include <optional>
#include <string>

#include "QuilloryResources/BrandLogosUtility.h"
#include "tools/app/BrandCommands.h"
#include "tools/app/Commands.h"

namespace quillory::app {
namespace {

// The catalog key of a brand the index returned. Matches are brands, keys are the catalog's
// member names; a brand is found under its own `folder` unless the catalog filed it elsewhere.
boost::json::value folderKey(const BrandLogosUtility& brands, const std::optional<Brand>& brand) {
  if (!brand) return nullptr;
  if (auto filed = brands.brandForSymbol(brand->folder); filed && *filed == *brand) {
    return boost::json::value(brand->folder);
  }
  for (const auto& [key, value] : brands.brands()) {
    if (value == *brand) return boost::json::value(key);
  }
  return boost::json::value(brand->folder);
}

struct QueryOptions {
  std::string text;
  bool strict = false;
};

CLI::App* queryCommand(CLI::App& group, const char* name, const char* description,
                       const std::shared_ptr<QueryOptions>& options, bool withStrict) {
  CLI::App* command = group.add_subcommand(name, description);
  command->add_option("text", options->text, "Search text or symbol")->required();
  if (withStrict) command->add_flag("--strict", options->strict, "Use the strict rule");
  return command;
}

void registerBrandsCommands(CLI::App& app) {
  CLI::App* group = app.add_subcommand("brands", "Query the brand logo index as JSON");
  group->require_subcommand(1);

  auto search = std::make_shared<QueryOptions>();
  queryCommand(*group, "search", "Folder keys of the matching brands", search, true)
      ->callback([search] {
        const BrandLogosUtility brands = BrandLogosUtility::shared();
        boost::json::array keys;
        for (const Brand& brand : brands.matches(search->text, search->strict)) {
          keys.push_back(folderKey(brands, brand));
        }
        printJSON(keys);
      });

  auto match = std::make_shared<QueryOptions>();
  queryCommand(*group, "match", "Folder key of the one match, or null", match, true)
      ->callback([match] {
        const BrandLogosUtility brands = BrandLogosUtility::shared();
        printJSON(folderKey(brands, brands.match(match->text, match->strict)));
      });

  auto count = std::make_shared<QueryOptions>();
  queryCommand(*group, "count", "Number of matching brands", count, true)->callback([count] {
    const BrandLogosUtility brands = BrandLogosUtility::shared();
    printJSON(static_cast<std::uint64_t>(brands.matchesCount(count->text, count->strict)));
  });

  auto label = std::make_shared<QueryOptions>();
  queryCommand(*group, "label", "The search field's label", label, false)->callback([label] {
    printJSON(boost::json::value(BrandLogosUtility::shared().label(label->text)));
  });

  auto symbol = std::make_shared<QueryOptions>();
  queryCommand(*group, "symbol", "Folder key of the brand under that symbol, or null", symbol,
               false)
      ->callback([symbol] {
        const BrandLogosUtility brands = BrandLogosUtility::shared();
        // The symbol is the catalog key itself.
        printJSON(brands.brandForSymbol(symbol->text) ? boost::json::value(symbol->text)
                                                      : boost::json::value(nullptr));
      });

  auto oldSymbol = std::make_shared<QueryOptions>();
  queryCommand(*group, "old-symbol", "Folder key of the brand with that previous folder, or null",
               oldSymbol, false)
      ->callback([oldSymbol] {
        const BrandLogosUtility brands = BrandLogosUtility::shared();
        printJSON(folderKey(brands, brands.brandForOldSymbol(oldSymbol->text)));
      });

  addBaselineCommands(*group);
  addBrandManagerCommands(*group);
  addBrandSyncCommands(*group);
}

const CommandGroup group("brands", &registerBrandsCommands);

}  // namespace
}  // namespace quillory::app
