/*
 * Tests importCards and exportCards against stores from the persistence fixture. Each test runs on
 * the main actor, makes a controller and imports a JSON document. It then checks the ImportSummary
 * counts and error text, the stored objects, or the exported text. A document is either a bare
 * list of cards or an object with items and folders. A failing document stores nothing, ids
 * already stored or repeated are skipped and named, and numbers survive an import and export bit
 * for bit.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <boost/json/parse.hpp>
#include <cmath>

#include "QuilloryWidgetExtension/Persistence/CardTransfer.h"
#include "QuilloryWidgetExtension/Persistence/Item.h"
#include "QuilloryWidgetExtension/Persistence/Location.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/JSON.h"
#include "tests/QuilloryWidgetExtension/Persistence/CardFiles.h"
#include "tests/QuilloryWidgetExtension/Persistence/PersistenceFixture.h"

namespace quillory {
namespace {

using ::testing::HasSubstr;

class CardTransferTest : public testing::PersistenceTest {};

TEST_F(CardTransferTest, ExportIsStableAndSurvivesAnImportIntoAnotherStore) {
  onMainActor([&] {
    auto first = makeController();
    const std::string cards = testing::cardDocument(20, 64);
    // Folders with their cards, as an export writes them, after the loose cards.
    const std::string document =
        R"({"items": )" + cards +
        R"(, "folders": [{"id": "AE4D2C44-0F0A-4E7B-9A55-1D2C3B4A5F60", "name": "Läden", "emoji": "🛍",
          "items": [{"barcode": "X1", "favorite": false, "id": "BE4D2C44-0F0A-4E7B-9A55-1D2C3B4A5F60",
                     "timestamp": 1e-7, "type": "qr", "lastUsed": -31536000.000001, "locations": []}]},
         {"id": "9E4D2C44-0F0A-4E7B-9A55-1D2C3B4A5F60", "items": []}]})";
    // The document holds the generated loose cards, then a folder with one card and an empty
    // folder.
    const ImportSummary summary = importCards(document, *first);
    ASSERT_FALSE(summary.error) << *summary.error;
    EXPECT_EQ(summary.imported, 22u);
    auto exported = exportCards(*first);
    ASSERT_TRUE(exported);
    // Exporting twice gives the same text.
    EXPECT_EQ(*exportCards(*first), *exported);
    // The negative lastUsed and the tiny timestamp are written back with the digits they were read
    // with.
    EXPECT_THAT(*exported, HasSubstr(R"("lastUsed":-31536000.000001)"));
    EXPECT_THAT(*exported, HasSubstr(R"("timestamp":1e-07)"));

    // A second store under another root gets the export; its own export must then match the first
    // store's text exactly.
    auto second = PersistenceController::make(false, device_.root() / "Other", false);
    const ImportSummary again = importCards(*exported, *second);
    ASSERT_FALSE(again.error) << *again.error;
    EXPECT_EQ(again.imported, 22u);
    EXPECT_EQ(*exportCards(*second), *exported);
    // Everything is already there: a second import skips it all.
    const ImportSummary repeat = importCards(*exported, *second);
    EXPECT_EQ(repeat.imported, 0u);
    EXPECT_EQ(repeat.skipped, 22u);
  });
}

TEST_F(CardTransferTest, AFailingDocumentImportsNothing) {
  onMainActor([&] {
    auto controller = makeController();
    const std::string good =
        R"({"barcode": "1", "favorite": false, "id": "0E4D2C44-0F0A-4E7B-9A55-1D2C3B4A5F60",
                               "timestamp": 1, "type": "qr", "locations": []})";
    struct Case {
      const char* label;
      std::string document;
      const char* error;
    };
    // Each case names its error text. A bad card after a good one rejects the good card too, and
    // null lists count as absent.
    for (const auto& c : std::vector<Case>{
             {"malformed JSON", "[" + good + ",", "not valid JSON"},
             {"text after the document", "[" + good + "] x",
              "not valid JSON: more text after the value at byte"},
             {"a bad card after a good one", "[" + good + R"(, {"barcode": 2}])",
              "typeMismatch at items[1].barcode: Expected to decode String but found a number "
              "instead."},
             {"neither list nor object", "42", "neither a list"},
             {"items not a list", R"({"items": {}})",
              "typeMismatch at items: Expected to decode Array but found a dictionary instead."},
             {"folders a number", R"({"folders": 3, "items": []})",
              "typeMismatch at folders: Expected to decode Array but found a number instead."},
             {"an empty object", "{}", R"(neither "items" nor "folders")"},
             {"a misspelt key", R"({"itmes": [)" + good + "]}", R"(neither "items" nor "folders")"},
             {"null lists", R"({"items": null, "folders": null})",
              R"(neither "items" nor "folders")"}}) {
      SCOPED_TRACE(c.label);
      const ImportSummary summary = importCards(c.document, *controller);
      ASSERT_TRUE(summary.error);
      EXPECT_THAT(*summary.error, HasSubstr(c.error));
      EXPECT_EQ(summary.imported, 0u);
      // No card is stored and the view context holds no pending changes, so a failed import leaves
      // nothing half written.
      EXPECT_TRUE(controller->fetchItems().empty());
      EXPECT_FALSE(controller->persistentContainer().viewContext()->hasChanges());
    }
    // The same card twice in one file: the second is a duplicate of the first.
    const ImportSummary twice = importCards("[" + good + "," + good + "]", *controller);
    EXPECT_FALSE(twice.error);
    EXPECT_EQ(twice.imported, 1u);
    EXPECT_EQ(twice.skipped, 1u);
    EXPECT_EQ(controller->fetchItems().size(), 1u);
  });
}

// Keys the import does not know are passed over however deep they nest, up to the limit of every
// JSON reader of the system.
TEST_F(CardTransferTest, NestsAsDeepAsEveryOtherReader) {
  onMainActor([&] {
    auto controller = makeController();
    const auto cardWithExtra = [](std::size_t depth) {
      return R"([{"barcode": "1", "favorite": false, "id": "0E4D2C44-0F0A-4E7B-9A55-1D2C3B4A5F60",
                  "timestamp": 1, "type": "qr", "locations": [], "extra": )" +
             std::string(depth, '[') + std::string(depth, ']') + "}]";
    };
    const ImportSummary deep = importCards(cardWithExtra(40), *controller);
    ASSERT_FALSE(deep.error) << *deep.error;
    EXPECT_EQ(deep.imported, 1u);
    // The list and the card take two levels.
    const ImportSummary atTheLimit =
        importCards(cardWithExtra(platform::jsonio::kMaxDepth - 2), *controller);
    ASSERT_FALSE(atTheLimit.error) << *atTheLimit.error;
    const ImportSummary tooDeep =
        importCards(cardWithExtra(platform::jsonio::kMaxDepth - 1), *controller);
    ASSERT_TRUE(tooDeep.error);
    EXPECT_THAT(*tooDeep.error, HasSubstr("nested deeper than 512 levels"));
    // All three documents carry the same card id, so one card is stored in the end.
    EXPECT_EQ(controller->fetchItems().size(), 1u);
  });
}

// Instants are seconds in a double, as the platform keeps them: an export of an import holds the
// very same values, however far from today or however fine.
TEST_F(CardTransferTest, InstantsComeBackBitForBit) {
  onMainActor([&] {
    auto controller = makeController();
    // The values run from subnormal to near the largest double, both signs, with sums and
    // fractions that are not exact in binary.
    const std::vector<double> instants = {3.0000000000000004,
                                          1e10,
                                          -1e10,
                                          9.2233720368547758e18,
                                          1e300,
                                          -1.7976931348623157e308,
                                          4.9406564584124654e-324,
                                          756000000.12345678,
                                          -978307200.000001,
                                          0.1 + 0.2};
    boost::json::array cards;
    for (std::size_t i = 0; i < instants.size(); ++i) {
      char id[48];
      // The ids differ only in their last group, which is taken from the index.
      std::snprintf(id, sizeof id, "7E4D2C44-0F0A-4E7B-9A55-%012zu", i % 1000);
      cards.push_back(boost::json::object{{"barcode", "B"},
                                          {"favorite", false},
                                          {"id", id},
                                          {"timestamp", instants[i]},
                                          {"lastUsed", -instants[i]},
                                          {"type", "qr"},
                                          {"locations", boost::json::array{}}});
    }
    const ImportSummary summary = importCards(platform::JSONEncoder{}.encode(cards), *controller);
    ASSERT_FALSE(summary.error) << *summary.error;
    ASSERT_EQ(summary.imported, instants.size());

    // The export lists the cards in import order, which lets index i be checked against
    // instants[i].
    const auto exported = boost::json::parse(*exportCards(*controller));
    const auto& items = exported.at("items").as_array();
    ASSERT_EQ(items.size(), instants.size());
    for (std::size_t i = 0; i < instants.size(); ++i) {
      SCOPED_TRACE(instants[i]);
      const auto& card = items[i].as_object();
      // Bits are compared rather than values, so a difference in the last bit or in sign shows up.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(card.at("timestamp").to_number<double>()),
                std::bit_cast<std::uint64_t>(instants[i]));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(card.at("lastUsed").to_number<double>()),
                std::bit_cast<std::uint64_t>(-instants[i]));
    }
  });
}

// Numbers whose nearest double a quick reading of the text misses by the last bit.
TEST_F(CardTransferTest, EveryNumberIsStoredAsTheDoubleNearestItsText) {
  onMainActor([&] {
    auto controller = makeController();
    const double timestamp = 90.28571428571429;
    const double latitude = 90.42857142857143;
    const std::string document =
        R"([{"barcode":"B","favorite":false,"id":"7E4D2C44-0F0A-4E7B-9A55-000000000001",)"
        R"("timestamp":90.28571428571429,"type":"qr","locations":[{"distance":1,)"
        R"("id":"7E4D2C44-0F0A-4E7B-9A55-000000000002","latitude":90.42857142857143,)"
        R"("longitude":11.5,"name":"Shop","title":"Street"}]}])";
    const ImportSummary summary = importCards(document, *controller);
    ASSERT_FALSE(summary.error) << *summary.error;
    const auto items = controller->fetchItems();
    ASSERT_EQ(items.size(), 1u);
    ASSERT_TRUE(items.front()->timestamp());
    // The stored timestamp and latitude must have the same bits as the compiler's reading of the
    // same literals.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(items.front()->timestamp()->sinceReferenceDate),
              std::bit_cast<std::uint64_t>(timestamp));
    const auto places = items.front()->locations();
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(places.front()->latitude()),
              std::bit_cast<std::uint64_t>(latitude));
  });
}

// A folder that holds a stored card is left out with all its cards, and the summary names each.
TEST_F(CardTransferTest, EveryCardAndFolderLeftOutIsNamed) {
  onMainActor([&] {
    auto controller = makeController();
    auto card = [](const char* id) {
      return std::string(R"({"barcode": "1", "favorite": false, "id": ")") + id +
             R"(", "timestamp": 1, "type": "qr", "locations": [{"distance": 1, "id": ")" + id +
             R"(", "latitude": 1, "longitude": 2, "name": "n", "title": "t"}]})";
    };
    constexpr const char* kStored = "00000000-0000-4000-8000-00000000000A";
    constexpr const char* kStoredFolder = "00000000-0000-4000-8000-0000000000F3";
    // Stores one card, kStored, and an empty folder, kStoredFolder, before the document under
    // test.
    ASSERT_FALSE(importCards(R"({"items": [)" + card(kStored) + R"(], "folders": [{"id": ")" +
                                 kStoredFolder + R"(", "items": []}]})",
                             *controller)
                     .error);

    // Folder F1 holds B, kStored and C; kStoredFolder holds E; kStored and D are loose cards.
    const std::string document =
        std::string(R"({"folders": [{"id": "00000000-0000-4000-8000-0000000000F1", "items": [)") +
        card("00000000-0000-4000-8000-00000000000B") + "," + card(kStored) + "," +
        card("00000000-0000-4000-8000-00000000000C") + R"(]}, {"id": ")" + kStoredFolder +
        R"(", "items": [)" + card("00000000-0000-4000-8000-00000000000E") + R"(]}], "items": [)" +
        card(kStored) + "," + card("00000000-0000-4000-8000-00000000000D") + "]}";
    const ImportSummary summary = importCards(document, *controller);
    ASSERT_FALSE(summary.error) << *summary.error;
    EXPECT_EQ(summary.imported, 1u);
    EXPECT_EQ(summary.skipped, 3u);
    // Entries follow the document: folders first, then loose cards. F1 is skipped because it holds
    // a stored card, so B and C are named as in a skipped folder and kStored as a duplicate. The
    // stored folder is a duplicate and takes E with it, and the loose kStored is a duplicate
    // again.
    EXPECT_EQ(summary.skippedEntries,
              (std::vector<SkippedEntry>{
                  {"Folder", "00000000-0000-4000-8000-0000000000F1", "holdsStoredCard"},
                  {"Item", "00000000-0000-4000-8000-00000000000B", "inSkippedFolder"},
                  {"Item", kStored, "duplicateIdentifier"},
                  {"Item", "00000000-0000-4000-8000-00000000000C", "inSkippedFolder"},
                  {"Folder", kStoredFolder, "duplicateIdentifier"},
                  {"Item", "00000000-0000-4000-8000-00000000000E", "inSkippedFolder"},
                  {"Item", kStored, "duplicateIdentifier"}}));
    // Only the new loose card came in, with its place; nothing of the skipped folders did.
    auto& context = *controller->persistentContainer().viewContext();
    // The two items are kStored and D, each with one place, and the one folder is the one stored
    // first.
    EXPECT_EQ(*context.count(platform::FetchRequest("Item")), 2u);
    EXPECT_EQ(*context.count(platform::FetchRequest("Location")), 2u);
    EXPECT_EQ(*context.count(platform::FetchRequest("Folder")), 1u);
  });
}

// An import large enough to grow the write-ahead log leaves it truncated, so the next process
// that opens the store has no log to replay.
TEST_F(CardTransferTest, ALargeImportLeavesNoLongLogBehind) {
  onMainActor([&] {
    auto controller = makeController();
    // 1100 cards with 4096-byte pictures come to more than 4 MB of picture data before base64.
    const ImportSummary summary = importCards(testing::cardDocument(1100, 4096), *controller);
    ASSERT_FALSE(summary.error) << *summary.error;
    ASSERT_EQ(summary.imported, 1100u);
    const auto log = storeRoot() / "CoreDataStores" / "Private" / "private.sqlite-wal";
    std::error_code error;
    // Called with an error code, file_size returns the largest value when it fails, so this check
    // also needs the log file to exist.
    EXPECT_LT(std::filesystem::file_size(log, error), 1u << 20);
  });
}

}  // namespace
}  // namespace quillory
