/*
 * Exercises JSON import and export of cards and folders against a fresh persistence controller,
 * with every test body run on the main actor. Each test starts from JSON built by minimalCard and
 * place, edits it, and decodes it with Item::decode or Folder::decode into the view context.
 * encode turns the decoded objects back into JSON objects. The checks cover defaults for absent
 * keys, which DecodingError kind and coding path each bad value raises, and the export's key order
 * and nulls. They also check that ImportError follows an identifier that is already saved. Tests
 * save or roll back the view context between steps, so a later decode sees what earlier steps
 * stored.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "QuilloryWidgetExtension/Persistence/Folder.h"
#include "QuilloryWidgetExtension/Persistence/ImportError.h"
#include "QuilloryWidgetExtension/Persistence/Item.h"
#include "QuilloryWidgetExtension/Persistence/Location.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "tests/QuilloryWidgetExtension/Persistence/PersistenceFixture.h"

namespace quillory {
namespace {

using platform::DecodingError;
using ::testing::HasSubstr;

// Default card identifier. Two minimalCard() calls share it, which the duplicate test relies on,
// and the log check expects it verbatim.
constexpr const char* kCardID = "0E4D2C44-0F0A-4E7B-9A55-1D2C3B4A5F60";

// Builds the base card every test edits. It holds only barcode, favorite, id, timestamp, type and
// an empty locations array, all under exact-case keys.
boost::json::object minimalCard(const char* id = kCardID) {
  return boost::json::parse(std::string(R"({"barcode": "12345", "favorite": true, "id": ")") + id +
                            R"(", "timestamp": 756000000.5, "type": "qr", "locations": []})")
      .as_object();
}

// Builds one place for a card's locations array, splicing in the id. The export test expects these
// exact values back with the keys in sorted order.
boost::json::object place(const char* id) {
  return boost::json::parse(
             std::string(R"({"distance": 1.5, "id": ")") + id +
             R"(", "latitude": 52.5, "longitude": 13.25, "name": "Shop", "title": "Main St"})")
      .as_object();
}

// Gives each test its own controller and that controller's view context. decode always passes an
// empty string as Item::decode's second argument.
class EntitiesJSONTest : public testing::PersistenceTest {
 protected:
  void SetUp() override {
    PersistenceTest::SetUp();
    controller_ = makeController();
    context_ = controller_->persistentContainer().viewContext();
  }
  // Returns the decoded item or lets DecodingError and ImportError propagate to the test.
  std::shared_ptr<Item> decode(const boost::json::value& json) {
    return Item::decode(json, "", *controller_, *context_);
  }

  std::shared_ptr<PersistenceController> controller_;
  std::shared_ptr<platform::ManagedObjectContext> context_;
};

TEST_F(EntitiesJSONTest, AMinimalCardTakesTheDefaultsAndNoPicture) {
  onMainActor([&] {
    auto json = minimalCard();
    // barcodeImage is supplied, yet the decoded card below has no barcode image, so import does
    // not read this key.
    json["barcodeImage"] = "AAEC";
    json["Barcode"] = "other";  // keys match only in their exact case
    auto item = decode(json);
    EXPECT_EQ(item->barcode(), "12345");
    // Absent strings such as typeOriginal and urlString come back empty and useCount comes back
    // zero, while name stays unset.
    EXPECT_EQ(item->typeOriginal(), "");
    EXPECT_EQ(item->urlString(), "");
    EXPECT_EQ(item->useCount(), 0);
    EXPECT_FALSE(item->nameDisplayed());
    EXPECT_FALSE(item->barcodeImage());
    EXPECT_FALSE(item->name());
    // Decoding only inserts into the context. The check below reads the first store's history
    // token, which stays empty while nothing has been saved.
    EXPECT_TRUE(item->isInserted());
    EXPECT_FALSE(
        context_->persistentStoreCoordinator()->persistentStores().front()->currentHistoryToken())
        << "decoding saves nothing";
  });
}

// Each case breaks one value of a fresh minimal card and expects a DecodingError with a given kind
// and coding path. Nested paths show the array index, as in locations[0].title.
TEST_F(EntitiesJSONTest, BadValuesRaiseTheDecodersOwnError) {
  onMainActor([&] {
    struct Case {
      const char* label;
      std::function<void(boost::json::object&)> edit;
      DecodingError::Kind kind;
      const char* path;
    };
    // Well-typed but unusable values are dataCorrupted rather than typeMismatch. Examples are a
    // malformed uuid, text that is not base64, and a useCount of 40000, which is above 32767.
    const std::vector<Case> cases = {
        {"missing barcode", [](auto& j) { j.erase("barcode"); }, DecodingError::Kind::keyNotFound,
         "barcode"},
        {"barcode only in another case",
         [](auto& j) {
           // Copying before erasing moves the value under an upper-case key, so a required key
           // looked up case-sensitively is reported as not found.
           j["BARCODE"] = j["barcode"];
           j.erase("barcode");
         },
         DecodingError::Kind::keyNotFound, "barcode"},
        {"null favorite", [](auto& j) { j["favorite"] = nullptr; },
         DecodingError::Kind::valueNotFound, "favorite"},
        {"number as text", [](auto& j) { j["type"] = 5; }, DecodingError::Kind::typeMismatch,
         "type"},
        {"optional of the wrong type", [](auto& j) { j["name"] = true; },
         DecodingError::Kind::typeMismatch, "name"},
        {"bad uuid", [](auto& j) { j["id"] = "not-a-uuid"; }, DecodingError::Kind::dataCorrupted,
         "id"},
        {"bad base64", [](auto& j) { j["photo"] = "***"; }, DecodingError::Kind::dataCorrupted,
         "photo"},
        {"use count beyond 16 bits", [](auto& j) { j["useCount"] = 40000; },
         DecodingError::Kind::dataCorrupted, "useCount"},
        {"timestamp as text", [](auto& j) { j["timestamp"] = "yesterday"; },
         DecodingError::Kind::typeMismatch, "timestamp"},
        {"locations missing", [](auto& j) { j.erase("locations"); },
         DecodingError::Kind::keyNotFound, "locations"},
        {"place without title",
         [](auto& j) {
           // This place decodes into an inserted Location until the missing title is reached,
           // which the checks after the loop rely on.
           auto p = place("1E4D2C44-0F0A-4E7B-9A55-1D2C3B4A5F60");
           p.erase("title");
           j["locations"] = boost::json::array{p};
         },
         DecodingError::Kind::keyNotFound, "locations[0].title"},
    };
    // Every case starts from a fresh minimalCard, so only its one edit differs.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      auto json = minimalCard();
      c.edit(json);
      try {
        decode(json);
        // Reached only if decode returned instead of throwing.
        ADD_FAILURE() << "decoded";
      } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), c.kind) << e.what();
        EXPECT_EQ(e.codingPathText(), c.path);
      }
    }
    // The place that failed halfway stays in the context, unsaved, with the values read before.
    auto inserted = context_->insertedObjects();
    // Across all eleven cases, the only object left inserted is that Location. None of the failed
    // cards remains in the context.
    ASSERT_EQ(inserted.size(), 1u);
    auto location = platform::objectAs<Location>(inserted.front());
    ASSERT_TRUE(location);
    EXPECT_EQ(location->name(), "Shop");
    EXPECT_FALSE(location->title());
  });
}

// Decodes a card with one place and a color, then sets two images. It checks that encode writes a
// fixed set and order of keys with null for unset optionals, and that the output decodes again.
TEST_F(EntitiesJSONTest, ExportWritesEveryKeyAndNullsAndImportsBack) {
  onMainActor([&] {
    auto json = minimalCard();
    json["locations"] = boost::json::array{place("1E4D2C44-0F0A-4E7B-9A55-1D2C3B4A5F60")};
    json["color"] = "AAEC";
    auto item = decode(json);
    // The images are set on the object after decoding. Neither appears among the exported keys
    // below.
    item->setLogoImage(platform::Data{1, 2});
    item->setBarcodeImage(platform::Data{3});
    const boost::json::object out = item->encode();
    std::vector<std::string> keys;
    for (const auto& [k, v] : out) keys.emplace_back(k);
    // The first fifteen keys are alphabetical, but nameDisplayed and locations come last. Any
    // change in the encoder's key order fails this comparison.
    EXPECT_EQ(keys, (std::vector<std::string>{"barcode", "color", "favorite", "id", "lastUsed",
                                              "name", "notes", "photo", "photoSecondary", "symbol",
                                              "timestamp", "type", "typeOriginal", "urlString",
                                              "useCount", "nameDisplayed", "locations"}));
    EXPECT_TRUE(out.at("name").is_null());
    EXPECT_EQ(out.at("id").as_string(), kCardID);
    // The fractional timestamp comes back exactly, so it is written as a double.
    EXPECT_EQ(out.at("timestamp").as_double(), 756000000.5);
    EXPECT_EQ(out.at("color").as_string(), "AAEC");
    // The nested places are serialized through the controller's encoder so the array can be
    // compared as text.
    EXPECT_EQ(
        controller_->encoder.encode(out.at("locations")),
        R"([{"distance":1.5,"id":"1E4D2C44-0F0A-4E7B-9A55-1D2C3B4A5F60","latitude":52.5,"longitude":13.25,"name":"Shop","title":"Main St"}])");

    // A card exported without a name comes back without one; one without id cannot come back.
    context_->rollback();
    // The earlier card was rolled back, so the exported object is inserted afresh from its own
    // output.
    auto again = decode(out);
    EXPECT_FALSE(again->name());
    auto noID = out;
    // A null id fails decoding, unlike a null name.
    noID["id"] = nullptr;
    EXPECT_THROW(decode(noID), DecodingError);
  });
}

// Saves a card, then decodes it again and expects ImportError duplicateIdentifier after the item's
// log line is written. It repeats this for a folder holding that card and for a folder whose own
// id is already saved.
TEST_F(EntitiesJSONTest, DuplicatesRaiseAfterTheLogLine) {
  onMainActor([&] {
    decode(minimalCard());
    // The duplicate is only expected once this save has stored the id.
    ASSERT_TRUE(context_->save().ok());
    try {
      decode(minimalCard());
      ADD_FAILURE() << "decoded a duplicate";
    } catch (const ImportError& e) {
      EXPECT_EQ(e.errorCase(), ImportError::Case::duplicateIdentifier);
    }
    EXPECT_THAT(logText(), HasSubstr(std::string("Already have that item stored ") + kCardID));

    // The folder's stored card ends its import before the folder's own keys are read (it has none).
    boost::json::object folder;
    folder["items"] = boost::json::array{minimalCard()};
    try {
      Folder::decode(folder, "", *controller_, *context_);
      ADD_FAILURE() << "decoded a folder with a stored card";
    } catch (const ImportError& e) {
      EXPECT_EQ(e.errorCase(), ImportError::Case::duplicateIdentifier);
    }

    // A folder whose id is stored.
    context_->rollback();
    boost::json::object stored;
    stored["id"] = "3E4D2C44-0F0A-4E7B-9A55-1D2C3B4A5F60";
    stored["items"] = boost::json::array{};
    // The first decode of this folder succeeds. Only after the save below does its id count as
    // stored.
    Folder::decode(stored, "", *controller_, *context_);
    ASSERT_TRUE(context_->save().ok());
    EXPECT_THROW(Folder::decode(stored, "", *controller_, *context_), ImportError);
    EXPECT_THAT(logText(),
                HasSubstr("Already have that folder stored 3E4D2C44-0F0A-4E7B-9A55-1D2C3B4A5F60"));
  });
}

// Decodes a folder with two cards, then checks the link from card back to folder. It also checks
// the export: nested cards, null for the unset color, and no folder key inside each card.
TEST_F(EntitiesJSONTest, AFolderTakesItsCardsAndExportsThem) {
  onMainActor([&] {
    boost::json::object folder;
    folder["id"] = "3E4D2C44-0F0A-4E7B-9A55-1D2C3B4A5F60";
    folder["name"] = "Groceries";
    folder["emoji"] = "🛒";
    folder["items"] =
        boost::json::array{minimalCard(), minimalCard("4E4D2C44-0F0A-4E7B-9A55-1D2C3B4A5F60")};
    auto decoded = Folder::decode(folder, "", *controller_, *context_);
    ASSERT_TRUE(context_->save().ok());
    ASSERT_EQ(decoded->items().size(), 2u);
    // A decoded card points back to the folder object that decode returned.
    EXPECT_EQ(decoded->items().front()->folder(), decoded);
    const auto out = decoded->encode();
    EXPECT_EQ(out.at("emoji").as_string(), "🛒");
    EXPECT_TRUE(out.at("color").is_null());
    EXPECT_EQ(out.at("items").as_array().size(), 2u);
    // Cards nested in a folder's export omit their folder key.
    EXPECT_FALSE(out.at("items").as_array().front().as_object().contains("folder"));
  });
}

}  // namespace
}  // namespace quillory
