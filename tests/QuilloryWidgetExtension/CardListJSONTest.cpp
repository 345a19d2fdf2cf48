/*
 * Exercises the card list JSON decoder and encoder. decodeCardList turns UTF-8 text into
 * CodableItem values, or into a single decoding error for the whole list. encodeCardList and
 * encodeCard write cards back, and CardListStreamDecoder takes the same text in pieces. Most tests
 * start from kFullCard or kMinimalCard, change one piece with replaced, and then check the decoded
 * fields or the error's domain, code and description. Descriptions take the form "kind at path:
 * message", and the expected fault order and the 512-level nesting limit are those the tests
 * attribute to the platform decoder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <regex>

#include "QuilloryWidgetExtension/CardListJSON.h"
#include "QuilloryWidgetExtension/WidgetEntries.h"
#include "QuilloryWidgetExtension/WidgetProviders.h"
#include "QuilloryWidgetExtension/detail/CardListDecoder.h"
#include "platform/foundation/Base64.h"

using quillory::CodableItem;
using quillory::decodeCardList;

namespace {

// One card with every field; tests replace pieces of it.
const std::string kFullCard = R"({
  "name": "Caf\u00e9 \"Bleu\"",
  "color": {"name": "dark gray", "red": 0.25, "green": 0.5, "blue": 1, "opacity": 1, "extra": [1]},
  "barcode": "12345",
  "type": "code128",
  "favorite": true,
  "symbol": "cart",
  "date": 700000000.5,
  "uuid": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
  "barcodeImage": "AQID\/w==",
  "nameDisplayed": false,
  "lastUsed": -1.25,
  "useCount": 12,
  "unknown": {"nested": [true, null, {"deep": "x"}], "n": -1.5e3}
})";

// A card with only the required keys.
const std::string kMinimalCard =
    R"({"name":"A","color":{},"barcode":"1","type":"qr","favorite":false,"symbol":"s","nameDisplayed":true})";

// Replaces the first `from`; "}" stands for the card's closing brace, so extra members go last.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // "}" is searched from the end because the colour object has its own closing brace; rfind finds
  // the card's outer one, which is the last character of either card text.
  const auto at = from == "}" ? text.rfind(from) : text.find(from);
  // A missing pattern fails the test but the text is returned unchanged, so the caller's case
  // still runs.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

TEST(CardListJSON, DecodesEveryField) {
  auto cards = decodeCardList("[" + kFullCard + "]");
  ASSERT_TRUE(cards.ok()) << cards.error().description;
  ASSERT_EQ(cards->size(), 1u);
  const CodableItem& card = cards->front();
  EXPECT_EQ(card.name, "Café \"Bleu\"");
  EXPECT_EQ(card.color.name, "dark gray");
  EXPECT_EQ(card.color.red, 0.25);
  EXPECT_EQ(card.color.blue, 1.0);
  EXPECT_EQ(card.color.opacity, 1.0);
  EXPECT_EQ(card.barcode, "12345");
  EXPECT_EQ(card.type, "code128");
  EXPECT_TRUE(card.favorite);
  EXPECT_EQ(card.symbol, "cart");
  ASSERT_TRUE(card.date && card.lastUsed && card.uuid && card.barcodeImage && card.useCount);
  EXPECT_EQ(card.date->sinceReferenceDate, 700000000.5);
  EXPECT_EQ(card.lastUsed->sinceReferenceDate, -1.25);
  // The uuid is written in lowercase, but uuidString gives it back in uppercase.
  EXPECT_EQ(card.uuid->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(*card.barcodeImage, (platform::Data{1, 2, 3, 0xFF}));
  EXPECT_FALSE(card.nameDisplayed);
  EXPECT_EQ(card.useCount, 12);

  // Escaped Base64 characters decode like plain ones.
  auto escaped =
      decodeCardList("[" + replaced(kFullCard, R"(AQID\/w==)", R"(AQID\u002Fw\u003D=)") + "]");
  ASSERT_TRUE(escaped.ok()) << escaped.error().description;
  EXPECT_EQ(escaped->front().barcodeImage, card.barcodeImage);
}

// Optional card fields and colour members may be absent or null, and both forms decode to an empty
// optional.
TEST(CardListJSON, AbsentOrNullOptionalsDecodeAsAbsent) {
  struct Case {
    const char* label;
    std::string json;
  };
  const Case cases[] = {
      {"absent", kMinimalCard},
      {"null", replaced(kMinimalCard, R"("nameDisplayed":true)",
                        R"("nameDisplayed":true,"date":null,"uuid":null,"barcodeImage":null,)"
                        R"("lastUsed":null,"useCount":null)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto cards = decodeCardList("[" + c.json + "]");
    ASSERT_TRUE(cards.ok()) << cards.error().description;
    const CodableItem& card = cards->front();
    EXPECT_FALSE(card.date || card.uuid || card.barcodeImage || card.lastUsed || card.useCount);
    // The empty colour object {} decodes with every member absent.
    EXPECT_FALSE(card.color.name || card.color.red || card.color.opacity);
  }
  // A null colour member is absent too.
  auto cards = decodeCardList(
      "[" + replaced(kMinimalCard, R"("color":{})", R"("color":{"name":null,"red":null})") + "]");
  ASSERT_TRUE(cards.ok());
  EXPECT_FALSE(cards->front().color.name || cards->front().color.red);
}

// A zero fraction and an exponent still give an integer when the value is whole. INT64_MAX is the
// largest count accepted; one more fails in AnyFaultFailsTheWholeList.
TEST(CardListJSON, AcceptsOtherwiseWrittenButEquivalentJSON) {
  struct Case {
    const char* label;
    std::string json;
    std::int64_t useCount;
  };
  // Inserts "useCount":<count> right after nameDisplayed. The repeated-key case passes
  // '1,"useCount":2' to make the key appear twice.
  const auto withCount = [](const char* count) {
    return "[" +
           replaced(kMinimalCard, R"("nameDisplayed":true)",
                    std::string(R"("nameDisplayed":true,"useCount":)") + count) +
           "]";
  };
  const Case cases[] = {
      {"integral with fraction", withCount("3.0"), 3},
      {"exponent", withCount("1e2"), 100},
      {"largest", withCount("9223372036854775807"), INT64_MAX},
      {"negative", withCount("-4"), -4},
      {"white space and BOM", "\xEF\xBB\xBF \n\t" + withCount("1") + " \r\n", 1},
      {"repeated key, last wins", withCount("1,\"useCount\":2"), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto cards = decodeCardList(c.json);
    ASSERT_TRUE(cards.ok()) << cards.error().description;
    EXPECT_EQ(cards->front().useCount, c.useCount);
  }
  // An empty list is valid and gives no cards.
  auto empty = decodeCardList(" [ ] ");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

// Each number is put into color.red and must come back as exactly the double expected, sign of
// zero included.
TEST(CardListJSON, NumbersReadAsThePlatformReadsThem) {
  struct Case {
    const char* text;
    double value;
  };
  // Magnitudes below the smallest subnormal round to a zero of the same sign.
  // 4.9406564584124654e-324 is that smallest subnormal itself. A 30-digit integer rounds to the
  // nearest double like any other number.
  const Case cases[] = {
      {"0.1", 0.1},
      {"1e-400", 0.0},  // below the smallest double: zero, not a failure
      {"-1e-400", -0.0},
      {"0.0000000000000000000000000000001e-300", 0.0},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto cards = decodeCardList(
        "[" +
        replaced(kMinimalCard, R"("color":{})", std::string(R"("color":{"red":)") + c.text + "}") +
        "]");
    ASSERT_TRUE(cards.ok()) << cards.error().description;
    ASSERT_TRUE(cards->front().color.red);
    EXPECT_EQ(*cards->front().color.red, c.value);
    // EXPECT_EQ treats 0.0 and -0.0 as equal, so signbit checks separately that -1e-400 becomes
    // negative zero.
    EXPECT_EQ(std::signbit(*cards->front().color.red), std::signbit(c.value));
  }
}

// Extreme lastUsed values must survive decoding, encoding and the usage widget's sort, and must
// print as ISO 8601 instants. They count seconds from 2001-01-01: 0.5 prints as
// 2001-01-01T00:00:00.500Z, and -1.25 lands 1.25 s before it.
TEST(CardListJSON, InstantsFarFromTodayAreKeptOrderedAndPrinted) {
  struct Case {
    const char* text;   // as written by the containing app
    const char* shown;  // as the host prints it
  };
  // In the order the usage widget shows them, latest first; "none" has no last use and counts as
  // used at the start of 1970.
  const Case cases[] = {
      {"1.7e+308", "+5828963-12-20T00:00:00.000Z"},  // the last millisecond of the calendar
      {"1e+10", "2317-11-21T17:46:40.000Z"},
      {"0.5", "2001-01-01T00:00:00.500Z"},
      {"-1.25", "2000-12-31T23:59:58.750Z"},
      {"none", ""},
      {"-9e+09", "1715-10-21T08:00:00.000Z"},
      {"-1e+300", "-5838389-10-30T00:00:00.000Z"},  // the first millisecond of the calendar
  };
  // Each card is named after its lastUsed text, so every printed row can be matched to its case.
  std::string list = "[";
  // Written in reverse, so the order comes from the instants.
  for (auto c = std::rbegin(cases); c != std::rend(cases); ++c) {
    std::string cardText =
        replaced(kMinimalCard, R"("name":"A")", std::string(R"("name":")") + c->text + "\"");
    // The "none" card has no lastUsed member at all.
    if (std::string_view(c->text) != "none") {
      cardText = replaced(cardText, "}", std::string(R"(,"lastUsed":)") + c->text + "}");
    }
    // Every card but the first is preceded by a comma; before that the list holds only "[", so its
    // size is 1.
    list += (list.size() > 1 ? "," : "") + cardText;
  }
  list += "]";
  auto cards = decodeCardList(list);
  ASSERT_TRUE(cards.ok()) << cards.error().description;

  // Written back unchanged.
  auto encoded = quillory::encodeCardList(*cards);
  ASSERT_TRUE(encoded.ok());
  // Exact equality means the members come out in this card text's order and each number keeps the
  // spelling it was read with, such as 1.7e+308 and -9e+09.
  EXPECT_EQ(*encoded, list);

  // The lastUsed sort in the large family shows all seven cards, latest first.
  const auto shown = quillory::usageCardsFor(*cards, quillory::CardUsageWidgetSortOption::lastUsed,
                                             platform::WidgetFamily::systemLarge);
  ASSERT_EQ(shown.size(), std::size(cases));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    EXPECT_EQ(shown[i].name, cases[i].text);
    // A card without lastUsed prints null, which matches its empty "shown" string.
    const auto printed = quillory::cardJSON(shown[i]).at("lastUsed");
    if (printed.is_null()) {
      EXPECT_STREQ(cases[i].shown, "");
    } else {
      EXPECT_EQ(printed.as_string(), cases[i].shown);
    }
  }
}

// One bad card fails the whole list. Each error must carry the decoding domain and a non-empty
// description that mentions the expected kind, field path or word.
TEST(CardListJSON, AnyFaultFailsTheWholeList) {
  struct Case {
    const char* label;
    std::string json;
    const char* errorMentions;
  };
  const std::string card = kMinimalCard;
  // The bad card goes second, after one that decodes, so the whole list fails even when only a
  // later card is bad.
  const auto second = [&](const std::string& bad) { return "[" + card + "," + bad + "]"; };
  // Type faults name their kind, such as keyNotFound or typeMismatch, or their path, such as
  // color.red. Any JSON syntax or UTF-8 fault is dataCorrupted, even inside a member the decoder
  // otherwise ignores.
  const Case cases[] = {
      {"required key absent", second(replaced(card, R"(,"nameDisplayed":true)", "")),
       "keyNotFound"},
      {"required key null", second(replaced(card, R"("favorite":false)", R"("favorite":null)")),
       "valueNotFound"},
      {"colour null", second(replaced(card, R"("color":{})", R"("color":null)")), "color"},
      {"colour absent", second(replaced(card, R"("color":{},)", "")), "color"},
      {"text as number", second(replaced(card, R"("name":"A")", R"("name":1)")), "name"},
      {"flag as number", second(replaced(card, R"("favorite":false)", R"("favorite":0)")),
       "favorite"},
      {"flag as text",
       second(replaced(card, R"("nameDisplayed":true)", R"("nameDisplayed":"true")")),
       "nameDisplayed"},
      {"integer with fraction", second(replaced(card, "}", R"(,"useCount":1.5})")), "useCount"},
      {"integer too large", second(replaced(card, "}", R"(,"useCount":9223372036854775808})")),
       "useCount"},
      {"integer as text", second(replaced(card, "}", R"(,"useCount":"3"})")), "useCount"},
      {"instant as text", second(replaced(card, "}", R"(,"date":"2024-01-01"})")), "date"},
      {"number out of range", second(replaced(card, "}", R"(,"lastUsed":1e400})")), "lastUsed"},
      {"component as text", second(replaced(card, R"("color":{})", R"("color":{"red":"1"})")),
       "color.red"},
      {"colour name as number", second(replaced(card, R"("color":{})", R"("color":{"name":5})")),
       "color.name"},
      {"uuid malformed", second(replaced(card, "}", R"(,"uuid":"not-a-uuid"})")), "uuid"},
      {"uuid as number", second(replaced(card, "}", R"(,"uuid":12})")), "uuid"},
      {"Base64 invalid", second(replaced(card, "}", R"(,"barcodeImage":"AQI"})")), "Base64"},
      {"Base64 with white space", second(replaced(card, "}", R"(,"barcodeImage":"AQID\nAQID"})")),
       "Base64"},
      {"Base64 escaped quote", second(replaced(card, "}", R"(,"barcodeImage":"AQ\"D"})")),
       "barcodeImage"},
      {"Base64 as array", second(replaced(card, "}", R"(,"barcodeImage":[1]})")), "barcodeImage"},
      {"Base64 with a truncated escape",
       second(replaced(card, "}", R"(,"barcodeImage":"AQ\u00"})")), "barcodeImage"},
      {"card not an object", "[" + card + ",1]", "typeMismatch"},
      {"top level object", card, "typeMismatch"},
      {"empty file", "", "dataCorrupted"},
      {"trailing comma", "[" + card + ",]", "dataCorrupted"},
      {"trailing data", "[" + card + "] x", "dataCorrupted"},
      {"unterminated", "[" + card, "dataCorrupted"},
      {"bad JSON in an ignored value", second(replaced(card, "}", R"(,"other":[1,}])")),
       "dataCorrupted"},
      {"bad object in an ignored value",
       second(replaced(card, "}", R"(,"other":[{"k":{"deep" 1}}]})")), "dataCorrupted"},
      {"invalid UTF-8", second(replaced(card, R"("name":"A")", "\"name\":\"A\xC3\x28\"")),
       "dataCorrupted"},
      {"overlong UTF-8", second(replaced(card, R"("name":"A")", "\"name\":\"\xC0\xAF\"")),
       "dataCorrupted"},
      {"lone surrogate", second(replaced(card, R"("name":"A")", R"("name":"\ud800")")),
       "dataCorrupted"},
      {"raw control character", second(replaced(card, R"("name":"A")", "\"name\":\"A\tB\"")),
       "dataCorrupted"},
      {"bad escape", second(replaced(card, R"("name":"A")", R"("name":"\x")")), "dataCorrupted"},
      {"leading zero", second(replaced(card, "}", R"(,"useCount":01})")), "dataCorrupted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto cards = decodeCardList(c.json);
    ASSERT_FALSE(cards.ok());
    EXPECT_EQ(cards.error().domain, quillory::kDecodingErrorDomain);
    EXPECT_FALSE(cards.error().description.empty());
    EXPECT_NE(cards.error().description.find(c.errorMentions), std::string::npos)
        << cards.error().description;
  }
}

// For a repeated key only the last value is checked. An earlier wrong or null value is forgotten,
// but a wrong last value fails even after a good one.
TEST(CardListJSON, LastOfRepeatedKeysCountsEvenAfterAWrongValue) {
  struct Case {
    const char* label;
    std::string members;  // added after the required keys; a repeated key replaces theirs
    bool decodes;
  };
  const Case cases[] = {
      {"text after number", R"("name":1,"name":"B")", true},
      {"flag after null", R"("favorite":null,"favorite":true)", true},
      {"count after text", R"("useCount":"x","useCount":2)", true},
      {"picture after bad Base64", R"("barcodeImage":"AQI","barcodeImage":"AQID")", true},
      {"uuid after bad text", R"("uuid":"x","uuid":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f")", true},
      {"colour after bad colour", R"("color":{"red":"1"},"color":{"name":"red"})", true},
      {"colour member after bad one", R"("color":{"red":"1","red":0.5})", true},
      {"colour after null", R"("color":null,"color":{})", true},
      {"wrong value last", R"("useCount":2,"useCount":"x")", false},
      {"null last in a required key", R"("favorite":true,"favorite":null)", false},
      {"bad colour last", R"("color":{},"color":[1])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The members are appended before the closing brace, so each repeated required key comes after
    // its first appearance in kMinimalCard.
    auto cards = decodeCardList("[" + replaced(kMinimalCard, "}", "," + c.members + "}") + "]");
    ASSERT_EQ(cards.ok(), c.decodes) << (cards.ok() ? "" : cards.error().description);
  }
  // Top-level and colour repeats are mixed in one card, so the kept values are checked, not only
  // that decoding succeeds.
  auto cards = decodeCardList("[" +
                              replaced(kMinimalCard, "}",
                                       R"(,"name":1,"name":"B","useCount":"x","useCount":2)"
                                       R"(,"color":{"red":"1","red":0.5}})") +
                              "]");
  ASSERT_TRUE(cards.ok());
  EXPECT_EQ(cards->front().name, "B");
  EXPECT_EQ(cards->front().useCount, 2);
  EXPECT_EQ(cards->front().color.red, 0.5);
}

TEST(CardListJSON, FaultsAreReportedInTheOrderOfThePlatformDecoder) {
  const std::string card = kMinimalCard;
  struct Case {
    const char* label;
    std::string json;
    const char* description;
  };
  const Case cases[] = {
      // JSON first: a broken text is reported before an earlier card's wrong value.
      {"syntax after a bad card",
       "[" + replaced(card, R"("name":"A")", R"("name":1)") + "," + card + ",]", "dataCorrupted"},
      // Then the first card, by the order of its fields rather than of the text.
      {"first field wins",
       "[" + replaced(card, "}", R"(,"useCount":"x","color":{"blue":"x"}})") + "]",
       "typeMismatch at [0].color.blue: Expected to decode Double but found a string instead."},
      {"required key absent", "[" + card + "," + replaced(card, R"("barcode":"1",)", "") + "]",
       "keyNotFound at [1].barcode: No value associated with key \"barcode\"."},
      {"required key null", "[" + replaced(card, R"("symbol":"s")", R"("symbol":null)") + "]",
       "valueNotFound at [0].symbol: Expected String value but found null instead."},
      {"card not an object", "[" + card + ",true]",
       "typeMismatch at [1]: Expected to decode Dictionary but found a boolean instead."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto cards = decodeCardList(c.json);
    ASSERT_FALSE(cards.ok());
    // Syntax faults are compared by their code alone. The others are compared by the whole
    // description, including its path such as [1].barcode.
    if (std::string_view(c.description) == "dataCorrupted") {
      EXPECT_EQ(cards.error().code, static_cast<int>(platform::DecodingError::Kind::dataCorrupted));
    } else {
      EXPECT_EQ(cards.error().description, c.description);
    }
  }
}

// 510 nested arrays, plus the list and the card, make 512 levels, which is the limit. 511 make 513
// and fail with a message naming the limit.
TEST(CardListJSON, NestingUpToThePlatformLimitIsRead) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // The list and its card take two levels.
  auto deep =
      decodeCardList("[" + replaced(kMinimalCard, "}", R"(,"other":)" + nested(510) + "}") + "]");
  EXPECT_TRUE(deep.ok()) << deep.error().description;
  auto tooDeep =
      decodeCardList("[" + replaced(kMinimalCard, "}", R"(,"other":)" + nested(511) + "}") + "]");
  ASSERT_FALSE(tooDeep.ok());
  EXPECT_NE(tooDeep.error().description.find("nested deeper than 512 levels"), std::string::npos);
}

// The stream decoder gets the same text cut in two at every byte offset, including inside the BOM,
// multi-byte characters and escapes. Each split must give two cards, the first equal to the first
// card of a whole-text decode.
TEST(CardListJSON, TextSplitAnywhereDecodesAlike) {
  const std::string text = "\xEF\xBB\xBF[" + kFullCard + "," + kMinimalCard + "]";
  auto whole = decodeCardList(text);
  ASSERT_TRUE(whole.ok()) << whole.error().description;
  for (std::size_t split = 0; split <= text.size(); ++split) {
    // A fresh decoder for each split; finish ends the input and gives either the list or its
    // error.
    quillory::CardListDecoding hooks;
    quillory::detail::CardListStreamDecoder decoder(hooks);
    decoder.write(std::string_view(text).substr(0, split));
    decoder.write(std::string_view(text).substr(split));
    auto cards = decoder.finish();
    ASSERT_TRUE(cards.ok()) << "split " << split << ": " << cards.error().description;
    ASSERT_EQ(cards->size(), 2u);
    const auto& a = whole->front();
    const auto& b = cards->front();
    // The optional members are compared one by one as well as through ==.
    EXPECT_TRUE(a == b && a.barcodeImage == b.barcodeImage && a.uuid == b.uuid &&
                a.useCount == b.useCount && a.color.name == b.color.name &&
                a.color.red == b.color.red && a.date == b.date)
        << "split " << split;
  }
}

// 9000 bytes encode to exactly 12000 Base64 characters with no padding, because 9000 divides by 3.
TEST(CardListJSON, LongPicturesDecodeWithAndWithoutEscapes) {
  platform::Data picture(9000);
  // i * 37 + 11 wraps modulo 256, so the bytes vary and many different Base64 characters appear.
  for (std::size_t i = 0; i < picture.size(); ++i)
    picture[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const std::string base64 = platform::base64::encode(picture);
  std::string escaped;  // every "/" written "\/", and every "A" as "\u0041"
  for (char c : base64) {
    if (c == '/')
      escaped += "\\/";
    else if (c == 'A')
      escaped += "\\u0041";
    else
      escaped += c;
  }
  for (const std::string* text : {&base64, static_cast<const std::string*>(&escaped)}) {
    auto cards = decodeCardList(
        "[" + replaced(kMinimalCard, "}", R"(,"barcodeImage":")" + *text + "\"}") + "]");
    ASSERT_TRUE(cards.ok()) << cards.error().description;
    EXPECT_EQ(cards->front().barcodeImage, picture);
  }
  // A bad character far into escaped text still fails the picture.
  std::string broken = escaped;
  // A \n escape inserted near the end of the escaped text must still fail the whole picture.
  broken.insert(broken.size() - 100, "\\n");
  EXPECT_FALSE(decodeCardList(
                   "[" + replaced(kMinimalCard, "}", R"(,"barcodeImage":")" + broken + "\"}") + "]")
                   .ok());
}

// Encoding writes only the optionals that are present, in a fixed member order, and decoding the
// encoded list gives back equal cards.
TEST(CardListJSON, EncodingLeavesOutAbsentOptionalsAndReadsBack) {
  CodableItem minimal;
  // The name holds a quote, a newline and a slash; the expected text escapes the quote and the
  // newline but leaves "/" plain.
  minimal.name = "A \"quoted\"\n/name";
  minimal.barcode = "1";
  minimal.type = "qr";
  minimal.symbol = "s";
  minimal.color.name = "red";
  auto text = quillory::encodeCard(minimal);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            R"({"name":"A \"quoted\"\n/name","color":{"name":"red"},"barcode":"1","type":"qr",)"
            R"("favorite":false,"symbol":"s","nameDisplayed":false})");

  auto full = decodeCardList("[" + kFullCard + "," + kMinimalCard + "]");
  ASSERT_TRUE(full.ok());
  auto encoded = quillory::encodeCardList(*full);
  ASSERT_TRUE(encoded.ok());
  // The date keeps its fraction, and a whole 1.0 is written as 1.
  EXPECT_NE(encoded->find(R"("date":700000000.5)"), std::string::npos) << *encoded;
  EXPECT_NE(encoded->find(R"("blue":1,)"), std::string::npos) << *encoded;
  auto back = decodeCardList(*encoded);
  ASSERT_TRUE(back.ok()) << back.error().description;
  ASSERT_EQ(back->size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& a = (*full)[i];
    const auto& b = (*back)[i];
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.date, b.date);
    EXPECT_EQ(a.uuid, b.uuid);
    EXPECT_EQ(a.barcodeImage, b.barcodeImage);
    EXPECT_EQ(a.useCount, b.useCount);
    EXPECT_EQ(a.color.name, b.color.name);
    EXPECT_EQ(a.color.green, b.color.green);
    EXPECT_EQ(a.color.opacity, b.color.opacity);
  }

  // Infinity has no JSON form, so encoding a card that holds it fails.
  minimal.color.red = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(quillory::encodeCard(minimal).ok());
}
