// A small model and a store folder in a temporary device, shared by the object-store tests.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "tests/support/TempDevice.h"

namespace platform::testing {

// Card (name, code, id, count int16, added date, score double, starred bool, picture bytes),
// Place (title, card to-one), Group (name, cards to-many). Deleting a card deletes its places.
inline std::shared_ptr<const ManagedObjectModel> testModel() {
  static const auto model = [] {
    EntityDescription card{"Card",
                           {{"name", AttributeType::string, {}},
                            {"code", AttributeType::string, {}},
                            {"id", AttributeType::uuid, {}},
                            {"count", AttributeType::integer16, std::int64_t{0}},
                            {"added", AttributeType::date, {}},
                            {"score", AttributeType::doubleType, 0.0},
                            {"starred", AttributeType::boolean, false},
                            {"picture", AttributeType::binaryData, {}}},
                           {{"places", "Place", "card", true, DeleteRule::cascade},
                            {"group", "Group", "cards", false, DeleteRule::nullify}},
                           {}};
    EntityDescription place{"Place",
                            {{"title", AttributeType::string, {}}},
                            {{"card", "Card", "places", false, DeleteRule::nullify}},
                            {}};
    EntityDescription group{"Group",
                            {{"name", AttributeType::string, {}}},
                            {{"cards", "Card", "group", true, DeleteRule::nullify}},
                            {}};
    return std::make_shared<const ManagedObjectModel>(
        "Test", std::vector<EntityDescription>{card, place, group});
  }();
  return model;
}

inline PersistentStoreDescription storeDescription(const std::filesystem::path& url) {
  PersistentStoreDescription d(url);
  d.setOption(NSPersistentHistoryTrackingKey, true);
  d.setOption(NSPersistentStoreRemoteChangeNotificationPostOptionKey, true);
  return d;
}

// One coordinator with one store at `url`, and a context over it.
struct OpenStore {
  std::shared_ptr<PersistentStoreCoordinator> coordinator;
  PersistentStore* store = nullptr;
  std::shared_ptr<ManagedObjectContext> context;

  explicit OpenStore(const std::filesystem::path& url, const std::string& author = "test") {
    coordinator = std::make_shared<PersistentStoreCoordinator>(testModel());
    auto added = coordinator->addPersistentStore(storeDescription(url));
    if (!added) throw std::runtime_error(added.error().description);
    store = *added;
    context = std::make_shared<ManagedObjectContext>(
        ManagedObjectContext::ConcurrencyType::privateQueue, coordinator);
    coordinator->registerContext(context);
    context->transactionAuthor = author;
  }

  // Runs `block` in the context, where it and its objects may be used.
  void run(const std::function<void()>& block) const { context->performAndWait(block); }
};

}  // namespace platform::testing
