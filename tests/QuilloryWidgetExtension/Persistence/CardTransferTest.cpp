#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "QuilloryWidgetExtension/Persistence/CardTransfer.h"
#include "QuilloryWidgetExtension/Persistence/Item.h"
#include "platform/coredata/ManagedObjectContext.h"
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
    const ImportSummary summary = importCards(document, *first);
    ASSERT_FALSE(summary.error) << *summary.error;
    EXPECT_EQ(summary.imported, 22u);
    auto exported = exportCards(*first);
    ASSERT_TRUE(exported);
    EXPECT_EQ(*exportCards(*first), *exported);
    EXPECT_THAT(*exported, HasSubstr(R"("lastUsed":-31536000.000001)"));
    EXPECT_THAT(*exported, HasSubstr(R"("timestamp":1e-07)"));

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
    for (const auto& c : std::vector<Case>{
             {"malformed JSON", "[" + good + ",", "not valid JSON"},
             {"a bad card after a good one", "[" + good + R"(, {"barcode": 2}])",
              "typeMismatch at items[1].barcode: Expected to decode String but found a number "
              "instead."},
             {"neither list nor object", "42", "neither a list"},
             {"items not a list", R"({"items": {}})",
              "typeMismatch at items: Expected to decode Array but found a dictionary instead."}}) {
      SCOPED_TRACE(c.label);
      const ImportSummary summary = importCards(c.document, *controller);
      ASSERT_TRUE(summary.error);
      EXPECT_THAT(*summary.error, HasSubstr(c.error));
      EXPECT_EQ(summary.imported, 0u);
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

}  // namespace
}  // namespace quillory
