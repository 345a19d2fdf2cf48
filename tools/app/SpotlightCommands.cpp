// quillory-app spotlight: searches the program's search index the way system search would.
#include <CLI/CLI.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <iostream>

#include "QuilloryWidgetExtension/Persistence/PersistenceController.h"
#include "platform/coredata/CoreDataCoreSpotlightDelegate.h"
#include "platform/coredata/SearchableIndex.h"
#include "platform/foundation/JSONCoding.h"
#include "platform/foundation/ProtectedData.h"
#include "tools/app/Commands.h"
#include "tools/common/NumberOptions.h"

namespace quillory::app {
namespace {

// Numbers in their shortest form ("0.25", not "2.5E-1"), as the store's own JSON.
void printDocument(const boost::json::value& document) {
  std::cout << platform::JSONEncoder{}.encode(document) << '\n' << std::flush;
}

// The index, caught up with what other processes saved since it last looked. System search reads
// the index alone; only an index that is behind the store needs the app's store and indexer.
std::shared_ptr<platform::SearchableIndex> currentIndex() {
  // Opening may fail; an index that opened and is current for the private store's description is
  // returned without loading the app's store at all.
  auto index = platform::SearchableIndex::open(platform::SearchableIndex::defaultIndexPath());
  if (index && platform::CoreDataCoreSpotlightDelegate::isIndexCurrent(
                   PersistenceController::privateStoreDescription(
                       platform::PersistentContainer::defaultDirectoryURL(), true),
                   **index)) {
    return *index;
  }
  // Otherwise the app's store is loaded so its indexer can bring the index up to date; the
  // protected-data check is installed before the container is built.
  auto& controller = PersistenceController::shared();
  controller.setProtectedDataAvailability([] { return platform::isProtectedDataAvailable(); });
  (void)controller.persistentContainer();
  // With no indexer, or an indexer without an index, the result is null, which searchCommand
  // reports as indexUnavailable.
  if (!controller.spotlightIndexer() || !controller.spotlightIndexer()->searchableIndex()) {
    return nullptr;
  }
  // Waiting for the indexer to go idle lets the search see everything already saved to the store.
  controller.spotlightIndexer()->waitUntilIdle();
  return controller.spotlightIndexer()->searchableIndex();
}

void searchCommand(const std::string& text, std::size_t limit) {
  auto index = currentIndex();
  if (!index) {
    tools::fail("indexUnavailable", "the search index could not be opened");
  }
  // The limit is between 1 and 1000000, as the option check on --limit allows, and 50 when the
  // option is not given.
  auto results = index->search(text, limit);
  if (!results) {
    tools::fail("searchFailed", "search failed: " + results.error().localizedDescription());
  }
  boost::json::array out;
  // Each result becomes an object that always has all three keys, with null where the index holds
  // no value.
  for (const auto& r : *results) {
    boost::json::object entry;
    entry["id"] = r.identifier ? boost::json::value(*r.identifier) : boost::json::value(nullptr);
    entry["title"] =
        r.displayName ? boost::json::value(*r.displayName) : boost::json::value(nullptr);
    entry["contentDescription"] = r.contentDescription ? boost::json::value(*r.contentDescription)
                                                       : boost::json::value(nullptr);
    out.push_back(std::move(entry));
  }
  printDocument(out);
}

void registerSpotlightCommands(CLI::App& app) {
  auto* spotlight = app.add_subcommand("spotlight", "The system search index of the app's cards");
  spotlight->require_subcommand(1);
  // Static, so the option bindings stay valid after registration returns, because the callback
  // runs only after parsing.
  static std::string text;
  static std::size_t limit = 50;
  auto* search =
      spotlight->add_subcommand("search",
                                "Cards matching every word as a prefix, case and accents folded: "
                                "[{\"id\", \"title\", \"contentDescription\"}]");
  search->add_option("TEXT", text, "Words to find")->required();
  search->add_option("--limit", limit, "At most this many results (default 50)")
      ->check(tools::numberFrom(1, 1000000));
  // The callback reads the static values that parsing has filled in.
  search->callback([] { searchCommand(text, limit); });
}

const CommandGroup group("spotlight", &registerSpotlightCommands);

}  // namespace
}  // namespace quillory::app
