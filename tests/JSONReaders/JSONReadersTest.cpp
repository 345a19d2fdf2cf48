/*
 * Checks that every JSON reader reports a malformed text with the same error description, and
 * reports a value of the wrong type in the same form with its own path. Each Reader wraps one
 * decoder in a function that returns the error text, or an empty string on success. This lets
 * decoders that throw and decoders that return a status be compared alike. The readers run inside
 * a main-actor call, because the store importer needs a PersistenceController. settings.json is
 * checked afterwards on its own, since its messages give a line and column instead of a byte
 * offset.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "BrandAssetFiles/BaselineStateFile.h"
#include "BrandRecord/Brand.h"
#include "QuilloryWidgetExtension/CardListJSON.h"
#include "QuilloryWidgetExtension/Persistence/CardTransfer.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/JSONCoding.h"
#include "tests/QuilloryWidgetExtension/Persistence/PersistenceFixture.h"

namespace quillory {
namespace {

using platform::DecodingError;

// One reader of a JSON format, with its own document for a value of the wrong type.
struct Reader {
  const char* name;
  // The text of the error that decoding `text` fails with; empty when it decodes.
  std::function<std::string(std::string_view text)> failure;
  // A document that holds `true` where the reader expects a string, and that value's path.
  std::string wrongType;
  const char* wrongTypePath;
};

// A text that is not JSON, the same bytes for every reader.
struct Fault {
  const char* name;
  std::string text;
  const char* reason;
  std::size_t byte;  // where the parser stops
};

class JSONReadersTest : public testing::PersistenceTest {
 protected:
  template <class Decode>
  static std::string thrown(Decode decode) {
    try {
      decode();
    } catch (const DecodingError& e) {
      return e.description();
    }
    return {};
  }

  // The import reader captures store by reference, so store must outlive every use of the returned
  // readers.
  std::vector<Reader> readers(PersistenceController& store) {
    const std::string card =
        R"({"name":"A","color":{"name":"blue"},"barcode":"1","type":"qr","favorite":false,)"
        R"("symbol":"s","nameDisplayed":true})";
    const std::string brand =
        R"({"name":"Acme","folder":"acme","url":"","tld":"","color":"","modified":1,)"
        R"("old_folder":""})";
    return {
        {"items.json",
         [](std::string_view text) {
           const auto cards = decodeCardList(text);
           return cards.ok() ? std::string() : cards.error().description;
         },
         "[" + card + R"(,{"name":true})" + "]", "[1].name"},
        {"brands.json",
         [](std::string_view text) { return thrown([&] { (void)decodeCatalog(text); }); },
         R"({"acme":)" + brand + R"(,"beta":{"name":true}})", "beta.name"},
        {"baseline-state.json",
         [](std::string_view text) {
           return thrown([&] { (void)BaselineStateFile::decodeOrThrow(text); });
         },
         R"({"schemaVersion":1,"format":true})", "format"},
        {"the store's import document",
         [&store](std::string_view text) { return importCards(text, store).error.value_or(""); },
         R"({"items":[{"barcode":true}]})", "items[0].barcode"},
        {"the keyed decoder (the logo service's answers)",
         [](std::string_view text) {
           return thrown([&] {
             // Decodes through a keyed container whose path starts empty, so the wrong-type path
             // is just reason.
             const auto value = platform::JSONDecoder{}.parse(text);
             (void)platform::KeyedDecodingContainer(value, "").decodeStringIfPresent("reason");
           });
         },
         R"({"available":false,"reason":true})", "reason"},
    };
  }
};

TEST_F(JSONReadersTest, TheSameFaultReadsTheSameWayInEveryReader) {
  // byte is the zero-based offset where parsing stops. It is 512 for 600 brackets (the depth
  // limit), 2 at the first byte inside the string, 11 (the text's length) for the cut text, 3 at
  // the second {, and 5 at the 1 where a colon belongs.
  const Fault faults[] = {
      {"nested too deep", std::string(600, '['), "nested deeper than 512 levels", 512},
      {"bad UTF-8", "[\"\xff\"]", "not UTF-8", 2},
      {"truncated", R"({"a": [1, 2)", "unexpected end of text", 11},
      {"text after the value", "{} {}", "more text after the value", 3},
      {"a syntax error", R"({"a" 1})", "syntax error", 5},
  };
  onMainActor([&] {
    auto store = makeController();
    for (const Reader& reader : readers(*store)) {
      SCOPED_TRACE(reader.name);
      for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // Every reader must produce this exact text, with the same reason and the same byte
        // offset.
        EXPECT_EQ(reader.failure(fault.text),
                  std::string("dataCorrupted: The given data was not valid JSON: ") + fault.reason +
                      " at byte " + std::to_string(fault.byte) + ".");
      }
      EXPECT_EQ(reader.failure(reader.wrongType),
                std::string("typeMismatch at ") + reader.wrongTypePath +
                    ": Expected to decode String but found a boolean instead.");
    }
  });

  // settings.json names the place by line and column, for a person who mends it by hand.
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    device_.writeSettings(fault.text);
    const platform::Status readable = platform::deviceSettingsReadable();
    ASSERT_FALSE(readable.ok());
    // The column is one-based, so it is byte + 1. Every fault text is a single line, so the line
    // is always 1.
    EXPECT_EQ(readable.error().description,
              (device_.root() / "settings.json").string() + ": line 1, column " +
                  std::to_string(fault.byte + 1) +
                  ": The given data was not valid JSON: " + fault.reason);
  }
}

}  // namespace
}  // namespace quillory
