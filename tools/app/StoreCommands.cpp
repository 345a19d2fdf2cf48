// quillory-app store: the card store of the containing app (import, export, status, history).
#include <CLI/CLI.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>

#include "QuilloryWidgetExtension/Persistence/CardTransfer.h"
#include "QuilloryWidgetExtension/Persistence/PersistenceController.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSONCoding.h"
#include "platform/foundation/ProtectedData.h"
#include "tools/app/CardStore.h"
#include "tools/app/Commands.h"

namespace quillory::app {
namespace {

// Numbers in their shortest form ("0.25", not "2.5E-1"), as the store's own JSON.
void printDocument(const boost::json::value& document) {
  std::cout << platform::JSONEncoder{}.encode(document) << '\n' << std::flush;
}

// Waits until the search index has taken in what this process saved.
void settleIndex(PersistenceController& controller) {
  // A controller without an indexer has no index to wait for.
  if (controller.spotlightIndexer()) controller.spotlightIndexer()->waitUntilIdle();
}

// Null when no token is saved, otherwise the token's transaction number.
boost::json::value optionalNumber(const std::optional<platform::PersistentHistoryToken>& token) {
  if (!token) return nullptr;
  return token->transactionNumber;
}

// Reads all of stdin; only a bad stream counts as a failure, so empty input gives an empty string.
platform::Result<std::string> readStandardInput() {
  std::ostringstream text;
  text << std::cin.rdbuf();
  if (std::cin.bad()) {
    // EIO is reported when errno is zero after the failed read.
    return platform::posixError(errno != 0 ? errno : EIO, "read", "the standard input");
  }
  return text.str();
}

// Every path ends in finish, so the answer always has the same keys; a read or store-load failure
// becomes a summary with zero counts and the error text.
void importCommand(const std::string& file) {
  boost::json::object out;
  // The whole answer is built first, so tools::fail carries it when the summary has an error;
  // otherwise it is printed.
  auto finish = [&out](const ImportSummary& summary) {
    out["imported"] = summary.imported;
    out["skipped"] = summary.skipped;
    boost::json::array entries;
    for (const auto& entry : summary.skippedEntries) {
      entries.push_back(boost::json::object{
          {"entity", entry.entity},
          {"id", entry.id ? boost::json::value(*entry.id) : boost::json::value(nullptr)},
          {"reason", entry.reason}});
    }
    out["skippedEntries"] = std::move(entries);
    out["error"] = summary.error ? boost::json::value(*summary.error) : boost::json::value(nullptr);
    if (summary.error) tools::fail(std::move(out), "importFailed", *summary.error);
    printDocument(out);
  };
  // "-" means standard input; any other value is read as a file path.
  auto text = file == "-" ? readStandardInput() : platform::FileManager::contentsOfFile(file);
  if (!text) return finish(ImportSummary{0, 0, {}, text.error().localizedDescription()});
  // The progress line follows the read, so a file that cannot be read fails before the store is
  // loaded.
  tools::progress("Importing the cards of " + (file == "-" ? "the standard input" : file) + " ...");
  auto& controller = loadedController();
  // A store that did not load is reported in the import's own answer shape, with "importFailed",
  // not "storeUnavailable".
  if (!controller.storesLoaded()) return finish(ImportSummary{0, 0, {}, loadFailure(controller)});
  ImportSummary summary;
  // importCards runs on the view context's queue, and the call blocks until it returns.
  controller.persistentContainer().viewContext()->performAndWait(
      [&] { summary = importCards(*text, controller); });
  // Mirroring and then indexing are awaited before the answer is printed, so the imported cards
  // have reached the cloud and the search index when the command ends.
  settleMirroring(controller);
  settleIndex(controller);
  finish(summary);
}

// Without --out the export JSON alone goes to stdout; with --out the file is written atomically
// with a trailing line feed, and the answer is {"file": path}.
void exportCommand(const std::string& outFile) {
  auto& controller = loadedController();
  if (!controller.storesLoaded()) tools::fail("storeUnavailable", loadFailure(controller));
  // Starts as an empty string so the Result holds a value before the context block assigns the
  // export.
  platform::Result<std::string> json = std::string();
  controller.persistentContainer().viewContext()->performAndWait(
      [&] { json = exportCards(controller); });
  if (!json) {
    tools::fail("exportFailed", "export failed: " + json.error().localizedDescription());
  }
  if (outFile.empty()) {
    std::cout << *json << '\n' << std::flush;
    return;
  }
  if (auto written = platform::FileManager::writeAtomically(outFile, *json + "\n"); !written.ok()) {
    tools::fail("exportFailed", "export failed: " + written.error().localizedDescription());
  }
  boost::json::object out;
  out["file"] = outFile;
  printDocument(out);
}

// processPendingHistory runs first, so each store's saved history token already covers its new
// history.
void statusCommand() {
  auto& controller = loadedController();
  controller.processPendingHistory();
  boost::json::array stores;
  for (const auto& description : controller.persistentContainer().persistentStoreDescriptions) {
    // The store is chosen by file name: "private.sqlite" maps to the private store, and any other
    // name maps to the shared store.
    const std::string name = description.url->filename().string();
    platform::PersistentStore* store = name == "private.sqlite"
                                           ? controller.privatePersistentStore()
                                           : controller.sharedPersistentStore();
    boost::json::object entry;
    entry["name"] = name;
    entry["path"] = description.url->string();
    // The scope is "none" for a description without cloud container options.
    entry["scope"] = description.cloudKitContainerOptions
                         ? platform::describe(description.cloudKitContainerOptions->databaseScope)
                         : std::string("none");
    // A null store pointer means that store did not load; its identifier and both tokens are then
    // null.
    entry["loaded"] = store != nullptr;
    entry["identifier"] =
        store != nullptr ? boost::json::value(store->identifier()) : boost::json::value(nullptr);
    // historyToken is the controller's saved token for this store; newestTransaction is the
    // store's own current token.
    entry["historyToken"] = store != nullptr
                                ? optionalNumber(controller.loadHistoryToken(store->identifier()))
                                : boost::json::value(nullptr);
    entry["newestTransaction"] = store != nullptr ? optionalNumber(store->currentHistoryToken())
                                                  : boost::json::value(nullptr);
    // The load error recorded under this file name, or null when there is none.
    auto error = controller.storeLoadErrors().find(name);
    entry["error"] = error != controller.storeLoadErrors().end() ? boost::json::value(error->second)
                                                                 : boost::json::value(nullptr);
    stores.push_back(std::move(entry));
  }
  boost::json::object out;
  out["stores"] = std::move(stores);
  out["loaded"] = controller.storesLoaded();
  out["storeLoadFailed"] = controller.storeLoadFailed();
  out["protectedDataAvailable"] = platform::isProtectedDataAvailable();
  // Counts only of loaded stores: a store that is not there has no count, not zero cards.
  if (controller.storesLoaded()) {
    boost::json::object counts;
    auto& context = *controller.persistentContainer().viewContext();
    context.performAndWait([&] {
      // A count that fails is null for that entity; the other entities are still counted.
      for (const char* entity : {"Item", "Folder", "Location"}) {
        auto n = context.count(platform::FetchRequest(entity));
        counts[entity] = n ? boost::json::value(*n) : boost::json::value(nullptr);
      }
    });
    out["counts"] = std::move(counts);
  }
  printDocument(out);
}

// Names for the three change types; "unknown" for any value outside the switch.
const char* changeTypeName(platform::PersistentHistoryChangeType type) {
  switch (type) {
    case platform::PersistentHistoryChangeType::insert:
      return "insert";
    case platform::PersistentHistoryChangeType::update:
      return "update";
    case platform::PersistentHistoryChangeType::deleteType:
      return "delete";
  }
  return "unknown";
}

// The same after number is used for both stores, paired with each store's own identifier in the
// token that the fetch starts from.
void historyCommand(std::int64_t after) {
  auto& controller = loadedController();
  if (!controller.storesLoaded()) tools::fail("storeUnavailable", loadFailure(controller));
  // A new background context runs the history fetches, one store at a time.
  auto context = controller.persistentContainer().newBackgroundContext();
  boost::json::array stores;
  for (platform::PersistentStore* store :
       {controller.privatePersistentStore(), controller.sharedPersistentStore()}) {
    auto request = platform::PersistentHistoryChangeRequest::fetchHistory(
        platform::PersistentHistoryToken{store->identifier(), after});
    // Limits the fetch to this store, so each list holds only that store's transactions.
    request.affectedStores = {store};
    // Starts as an empty list so the Result holds a value before the context block assigns the
    // fetch result.
    platform::Result<std::vector<platform::PersistentHistoryTransaction>> transactions =
        std::vector<platform::PersistentHistoryTransaction>{};
    context->performAndWait([&] { transactions = context->execute(request); });
    // A failure on either store fails the whole command, and nothing is printed.
    if (!transactions) {
      tools::fail("historyFailed",
                  "history failed: " + transactions.error().localizedDescription());
    }
    boost::json::array list;
    for (const auto& t : *transactions) {
      boost::json::object entry;
      entry["transaction"] = t.transactionNumber;
      entry["timestamp"] = platform::jsonDate(t.timestamp);
      entry["author"] = t.author ? boost::json::value(*t.author) : boost::json::value(nullptr);
      entry["contextName"] =
          t.contextName ? boost::json::value(*t.contextName) : boost::json::value(nullptr);
      entry["bundleID"] = t.bundleID;
      entry["processID"] = t.processID;
      boost::json::array changes;
      for (const auto& c : t.changes) {
        boost::json::object change;
        change["entity"] = c.changedObjectID.entityName;
        // The changed object is identified by its URI form.
        change["object"] = c.changedObjectID.uriRepresentation();
        change["type"] = changeTypeName(c.changeType);
        boost::json::array properties;
        // Each updated property name is listed as a string.
        for (const auto& p : c.updatedProperties) properties.push_back(boost::json::value(p));
        change["updatedProperties"] = std::move(properties);
        changes.push_back(std::move(change));
      }
      entry["changes"] = std::move(changes);
      list.push_back(std::move(entry));
    }
    boost::json::object s;
    s["name"] = store->url()->filename().string();
    s["identifier"] = store->identifier();
    // The controller's saved token is shown next to the transactions, in the same form as status
    // prints it.
    s["historyToken"] = optionalNumber(controller.loadHistoryToken(store->identifier()));
    s["transactions"] = std::move(list);
    stores.push_back(std::move(s));
  }
  boost::json::object out;
  out["stores"] = std::move(stores);
  printDocument(out);
}

void registerStoreCommands(CLI::App& app) {
  auto* store = app.add_subcommand("store", "The card store: import, export, status, history");
  store->require_subcommand(1);

  // Static, like the other option values here, so the binding outlives registration and is filled
  // in by parsing before the callback runs.
  static std::string importFile;
  auto* importCmd = store->add_subcommand(
      "import",
      "Import cards (a JSON array, or {\"items\", \"folders\"} as export writes): "
      "{\"imported\", \"skipped\", \"skippedEntries\": [{\"entity\", \"id\", \"reason\"}], "
      "\"error\"}");
  importCmd->add_option("FILE", importFile, "JSON file; - reads the standard input")->required();
  importCmd->callback([] { importCommand(importFile); });

  static std::string exportFile;
  auto* exportCmd = store->add_subcommand("export", "Write every folder and card as JSON");
  exportCmd->add_option("--out", exportFile, "Write to this file instead of standard output");
  exportCmd->callback([] { exportCommand(exportFile); });

  store
      ->add_subcommand("status",
                       "Stores, whether they loaded, each store's history token after processing "
                       "its new history, and counts once loaded")
      ->callback([] { statusCommand(); });

  // Defaults to 0, so without --after each store's history is fetched from a token with
  // transaction number 0.
  static std::int64_t after = 0;
  auto* historyCmd = store->add_subcommand("history", "The persistent history of both stores");
  historyCmd->add_option("--after", after, "Only transactions after this number");
  historyCmd->callback([] { historyCommand(after); });
}

// Registers the "store" group with main(), which adds the groups in name order.
const CommandGroup group("store", &registerStoreCommands);

}  // namespace
}  // namespace quillory::app
