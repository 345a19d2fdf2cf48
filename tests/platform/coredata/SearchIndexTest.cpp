/*
 * Tests a full-text search index and a delegate that keeps it in step with saved changes to a card
 * store. The first two tests drive SearchableIndex directly: case and accent folding, prefix
 * matching, query punctuation taken as plain text, replacing and deleting items, and batches that
 * commit items together with a bookmark or discard both. The delegate tests save through an
 * OpenStore fixture, call waitUntilIdle before each search, and check that a delegate started
 * after saves catches up, including over more changes than the indexer reads at once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/coredata/CoreDataCoreSpotlightDelegate.h"
#include "platform/coredata/SearchableIndex.h"
#include "tests/platform/coredata/StoreFixture.h"

namespace platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Reduces a search result to its matched identifiers. On failure it returns one "error: ..."
// entry, so a comparison against the expected ids fails and shows the error instead of
// dereferencing a failed result.
std::vector<std::string> ids(const Result<std::vector<SearchResult>>& results) {
  std::vector<std::string> out;
  if (!results) return {"error: " + results.error().description};
  for (const auto& r : *results) out.push_back(r.uniqueIdentifier);
  return out;
}

// Every item built here has a description containing "card", so searching "card" reaches all of
// them whatever their names. Keywords are searchable words too, as the barcode case below shows.
SearchableItem item(std::string key, std::string name, std::vector<std::string> keywords = {}) {
  SearchableItemAttributeSet set;
  set.displayName = name;
  set.contentDescription = "Display barcode for your " + name + " card.";
  set.keywords = std::move(keywords);
  return {std::move(key), "Card", std::move(set)};
}

TEST(SearchableIndex, FoldsCaseAndAccentsMatchesPrefixesAndKeepsQueriesAsData) {
  quillory::testing::TempDevice device;
  auto index = SearchableIndex::open(device.root() / "index.sqlite");
  ASSERT_TRUE(index);
  ASSERT_TRUE(
      (*index)
          ->indexSearchableItems({item("cafe", "Café Élan"), item("bakery", "BÄCKEREI Müller"),
                                  item("gym", "Gym", {"4006381333931"})})
          .ok());
  // An empty expected list means the search ran without error and matched nothing, because
  // ASSERT_TRUE(results) rejects a failed search. "cafe muller" finding nothing shows every word
  // must match the same item. The quote, NEAR( and OR cases must neither fail nor widen the match.
  struct Case {
    const char* query;
    std::vector<std::string> expected;
  };
  for (const auto& c : std::vector<Case>{
           {"cafe", {"cafe"}},
           {"ÉLAN", {"cafe"}},
           {"caf", {"cafe"}},
           {"backerei muller", {"bakery"}},
           {"mül", {"bakery"}},
           {"cafe muller", {}},
           {"400638", {"gym"}},
           {"", {}},
           {"   ", {}},
           {"\"", {}},
           {"NEAR(cafe", {}},
           {"cafe*) OR (gym", {}},
           {"gym\" OR \"cafe", {}},
       }) {
    // Labels any failure inside this iteration with the query that caused it.
    SCOPED_TRACE(c.query);
    auto results = (*index)->search(c.query);
    ASSERT_TRUE(results) << results.error().description;
    EXPECT_EQ(ids(results), c.expected);
  }
  EXPECT_THAT(ids((*index)->search("card")), UnorderedElementsAre("cafe", "bakery", "gym"));
  // The second argument caps the result count: three items match "card", and a limit of 1 yields
  // one.
  EXPECT_EQ(ids((*index)->search("card", 1)).size(), 1u);

  // Replacing an item replaces its words; deleting it takes it out.
  ASSERT_TRUE(((*index)->indexSearchableItems({item("cafe", "Tea Room")})).ok());
  // The identifier is still "cafe", but its name is now "Tea Room", so no indexed word matches
  // "cafe". Search goes by indexed words, not identifiers.
  EXPECT_THAT(ids((*index)->search("cafe")), IsEmpty());
  EXPECT_THAT(ids((*index)->search("tea")), ElementsAre("cafe"));
  // Deleting an identifier that was never indexed ("not there") still succeeds.
  ASSERT_TRUE(((*index)->deleteSearchableItems({"cafe", "not there"})).ok());
  EXPECT_THAT(ids((*index)->search("tea")), IsEmpty());
  // Two items remain after the delete: bakery and gym.
  EXPECT_EQ(*(*index)->count(), 2u);
}

// Another opening of the same file (another process) sees a batch whole once committed, bookmark
// and all, and nothing of a discarded one.
TEST(SearchableIndex, ABatchLandsWholeWithItsBookmarkOrNotAtAll) {
  quillory::testing::TempDevice device;
  auto writer = SearchableIndex::open(device.root() / "index.sqlite");
  auto reader = SearchableIndex::open(device.root() / "index.sqlite");
  // The two handles share only the file, so the reader sees only what the writer has committed.
  ASSERT_TRUE(writer && reader);
  auto& index = **writer;

  ASSERT_TRUE(index.beginBatch().ok());
  ASSERT_TRUE(index.indexSearchableItems({item("cafe", "Café"), item("gym", "Gym")}).ok());
  ASSERT_TRUE(index.deleteSearchableItems({"gym"}).ok());
  ASSERT_TRUE(index.indexSearchableItems({item("bakery", "Bakery")}).ok());
  ASSERT_TRUE(index.setBookmark("history.A", 7).ok());
  // Mid-batch, the reader sees neither the items nor the bookmark.
  EXPECT_EQ(*(*reader)->count(), 0u);
  EXPECT_EQ((*reader)->bookmark("history.A"), std::nullopt);
  ASSERT_TRUE(index.endBatch(true).ok());
  // gym was indexed and then deleted inside the batch, so only the later operation shows after
  // commit.
  EXPECT_THAT(ids((*reader)->search("card")), UnorderedElementsAre("cafe", "bakery"));
  EXPECT_EQ((*reader)->bookmark("history.A"), 7);

  ASSERT_TRUE(index.beginBatch().ok());
  ASSERT_TRUE(index.indexSearchableItems({item("cafe", "Tea Room"), item("pool", "Pool")}).ok());
  ASSERT_TRUE(index.setBookmark("history.A", 9).ok());
  // endBatch(false) discards the whole batch: the renamed cafe, pool and bookmark 9 are absent for
  // both handles, including the writer itself.
  ASSERT_TRUE(index.endBatch(false).ok());
  for (SearchableIndex* each : {&index, reader->get()}) {
    EXPECT_THAT(ids(each->search("card")), UnorderedElementsAre("cafe", "bakery"));
    EXPECT_THAT(ids(each->search("cafe")), ElementsAre("cafe"));
    EXPECT_EQ(each->bookmark("history.A"), 7);
  }
  // Outside a batch each call is its own transaction again.
  ASSERT_TRUE(index.indexSearchableItems({item("pool", "Pool")}).ok());
  // 3 counts cafe, bakery and pool, visible to the reader right away without any batch.
  EXPECT_EQ(*(*reader)->count(), 3u);
}

// Indexes cards by name; places and groups stay out.
class NameDelegate : public CoreDataCoreSpotlightDelegate {
 public:
  using CoreDataCoreSpotlightDelegate::CoreDataCoreSpotlightDelegate;
  // Detaches in the derived destructor, while this class's attributeSet override still exists;
  // once the base destructor runs, virtual calls no longer reach this override.
  ~NameDelegate() override { detachFromIndexing(); }
  std::optional<SearchableItemAttributeSet> attributeSet(
      const ManagedObject& object) const override {
    // Returning nullopt keeps the object out of the index, which is how the Place saved later
    // stays unsearchable.
    if (object.entity().name != "Card") return std::nullopt;
    SearchableItemAttributeSet set;
    set.displayName = object.stringValue("name");
    return set;
  }
};

TEST(CoreDataCoreSpotlightDelegate, FollowsSavesAndDeletesAndCatchesUpWhenStarted) {
  quillory::testing::TempDevice device;
  const auto url = device.root() / "cards.sqlite";
  auto index = *SearchableIndex::open(device.root() / "index.sqlite");
  testing::OpenStore s(url);
  // Saved before any delegate exists, so finding it later shows catch-up when indexing starts.
  std::shared_ptr<ManagedObject> early;
  s.run([&] {
    early = s.context->insertNewObject("Card");
    early->setValue("name", std::string("Früh"));
    ASSERT_TRUE(s.context->save().ok());
  });

  NameDelegate delegate(testing::storeDescription(url), s.coordinator, index);
  delegate.startSpotlightIndexing();
  delegate.waitUntilIdle();
  // Result identifiers are the objects' URI strings.
  EXPECT_EQ(ids(index->search("fruh")),
            std::vector<std::string>{early->objectID().uriRepresentation()});

  std::shared_ptr<ManagedObject> late;
  s.run([&] {
    late = s.context->insertNewObject("Card");
    late->setValue("name", std::string("Spät"));
    // "Spätkauf" folds to a word starting with "spat", so a single result shows the Place was not
    // indexed.
    s.context->insertNewObject("Place")->setValue("title", std::string("Spätkauf"));
    ASSERT_TRUE(s.context->save().ok());
  });
  delegate.waitUntilIdle();
  EXPECT_EQ(ids(index->search("spat")),
            std::vector<std::string>{late->objectID().uriRepresentation()});

  s.run([&] {
    late->setValue("name", std::string("Abend"));
    s.context->deleteObject(early);
    ASSERT_TRUE(s.context->save().ok());
  });
  delegate.waitUntilIdle();
  // The rename replaced the old name's words, and the delete removed early.
  EXPECT_THAT(ids(index->search("spat")), IsEmpty());
  EXPECT_THAT(ids(index->search("fruh")), IsEmpty());
  EXPECT_EQ(ids(index->search("abend")).size(), 1u);

  // Saves made while nobody indexed are taken in when indexing starts again.
  delegate.stopSpotlightIndexing();
  // This delete happens while no delegate indexes. The restarted delegate on the same index must
  // still apply it, leaving count 0.
  s.run([&] {
    s.context->deleteObject(late);
    ASSERT_TRUE(s.context->save().ok());
  });
  NameDelegate restarted(testing::storeDescription(url), s.coordinator, index);
  restarted.startSpotlightIndexing();
  restarted.waitUntilIdle();
  EXPECT_EQ(*index->count(), 0u);
}

TEST(CoreDataCoreSpotlightDelegate, CatchesUpOnALargeHistoryPageByPageWithTheLastChangeDeciding) {
  quillory::testing::TempDevice device;
  const auto url = device.root() / "cards.sqlite";
  auto index = *SearchableIndex::open(device.root() / "index.sqlite");
  testing::OpenStore s(url);
  NameDelegate delegate(testing::storeDescription(url), s.coordinator, index);
  delegate.startSpotlightIndexing();
  delegate.waitUntilIdle();
  delegate.stopSpotlightIndexing();
  // While nobody indexes: one save of more cards than the indexer reads at once, then a rename
  // and a delete of cards of its first page.
  constexpr int kCards = 2100;
  std::vector<std::shared_ptr<ManagedObject>> cards;
  s.run([&] {
    for (int i = 0; i < kCards; ++i) {
      cards.push_back(s.context->insertNewObject("Card"));
      cards.back()->setValue("name", "card" + std::to_string(i));
    }
    cards[1]->setValue("name", std::string("first"));
    cards[2]->setValue("name", std::string("second"));
    ASSERT_TRUE(s.context->save().ok());
    cards[1]->setValue("name", std::string("renamed"));
    s.context->deleteObject(cards[2]);
    ASSERT_TRUE(s.context->save().ok());
  });
  NameDelegate restarted(testing::storeDescription(url), s.coordinator, index);
  restarted.startSpotlightIndexing();
  restarted.waitUntilIdle();
  // 2099 remain: every card except cards[2], which the second save deleted.
  EXPECT_EQ(*index->count(), static_cast<std::size_t>(kCards - 1));
  EXPECT_EQ(ids(index->search("renamed")),
            std::vector<std::string>{cards[1]->objectID().uriRepresentation()});
  // "first" and "second" were superseded by the later save, so the last change decides each card.
  EXPECT_THAT(ids(index->search("first")), IsEmpty());
  EXPECT_THAT(ids(index->search("second")), IsEmpty());
  // The last card, well past the first page, is indexed too.
  EXPECT_EQ(ids(index->search("card2099")).size(), 1u);
}

}  // namespace
}  // namespace platform
