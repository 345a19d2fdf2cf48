#include <gtest/gtest.h>

#include <random>

#include "platform/foundation/Base64.h"
#include "platform/foundation/UUID.h"

namespace base64 = platform::base64;

TEST(Base64, DecodesValidText) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
      {"Zh==", "f"},  // surplus bits of the last group are ignored
      {"AAAAAAAAAAAAAAAAAAAAAAAAAA==", std::string(19, '\0')},  // past the four-group loop
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = base64::decode(c.text);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes);
  }
}

TEST(Base64, RefusesInvalidText) {
  const char* cases[] = {
      "Zg",         // no padding
      "Zg=",        // short padding
      "Zm9v\n",     // line break
      "Zm9v Zm9v",  // white space
      "Z===",       // too much padding
      "====",
      "Zg==Zm9v",  // padding inside
      "Zm9-",      // URL alphabet
      "Zm9_",
      "Zm\x80v",                   // non-ASCII
      "AAAAAAAAAAAAAAAAAAAA*AAA",  // bad character caught by the fast loop
      "AAAAAAAAAAAAAAAAAAAAAAA*",  // in the last group
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(base64::decode(text).has_value());
  }
}

TEST(Base64, StreamDecoderAgreesWithWholeTextAtEverySplit) {
  const std::string texts[] = {
      "",           "Zg==",         "Zm8=",     "Zm9v",         "Zm9vYg==", "Zm9vYmFyYmF6cXV4",
      "Zh==",       "Zg",           "Zg=",      "Z===",         "Zg==Zm9v", "Zm9vZg==Zg==",
      "Zm9v\nZm9v", "AAAAAAAA*AAA", "AAAAAAA*", "Zm9vYmFyYg=A",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto whole = base64::decode(text);
    // Two pieces split anywhere, then one character at a time.
    for (std::size_t split = 0; split <= text.size() + 1; ++split) {
      base64::StreamDecoder decoder;
      platform::Data out;
      std::vector<std::string_view> pieces;
      if (split <= text.size()) {
        pieces = {std::string_view(text).substr(0, split), std::string_view(text).substr(split)};
      } else {
        for (std::size_t i = 0; i < text.size(); ++i)
          pieces.push_back(std::string_view(text).substr(i, 1));
      }
      bool ok = true;
      for (auto piece : pieces) ok = decoder.append(piece, out) && ok;
      ok = decoder.finish() && ok;
      EXPECT_EQ(ok, whole.has_value()) << "split " << split;
      if (ok && whole) {
        EXPECT_EQ(out, *whole) << "split " << split;
      }
    }
  }
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
  std::mt19937 random(7);
  for (std::size_t length = 0; length < 400; ++length) {
    platform::Data bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const std::string text = base64::encode(bytes);
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    auto back = base64::decode(text);
    ASSERT_TRUE(back.has_value()) << length;
    EXPECT_EQ(*back, bytes) << length;
  }
}

// Long texts go through the wide loop (32 characters at a time) where the machine has one: it must
// map every character as the table does and refuse any other byte wherever it stands.
TEST(Base64, LongTextsDecodeAsPieceByPieceAndRefuseEveryForeignByteAnywhere) {
  std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (int i = 0; i < 7; ++i) text += alphabet;  // 448 characters, every value at every lane
  text += "Zm9vYg==";
  // Four characters at a time, the decoder never sees a run long enough for the wide loop.
  base64::StreamDecoder narrow;
  platform::Data expected;
  for (std::size_t at = 0; at < text.size(); at += 4) {
    ASSERT_TRUE(narrow.append(std::string_view(text).substr(at, 4), expected));
  }
  ASSERT_TRUE(narrow.finish());
  const auto whole = base64::decode(text);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(*whole, expected);

  for (int byte = 0; byte < 256; ++byte) {
    if (alphabet.find(static_cast<char>(byte)) != std::string::npos) continue;
    for (std::size_t at :
         {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{200}, std::size_t{430}}) {
      std::string bad = text;
      bad[at] = static_cast<char>(byte);
      SCOPED_TRACE("byte " + std::to_string(byte) + " at " + std::to_string(at));
      EXPECT_FALSE(base64::decode(bad).has_value());
      base64::StreamDecoder decoder;
      platform::Data out;
      const bool appended = decoder.append(bad, out);
      EXPECT_FALSE(decoder.finish() && appended);
    }
  }
}

TEST(UUID, ParsesHyphenatedTextInEitherCase) {
  const auto upper = platform::UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  const auto lower = platform::UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(upper && lower);
  EXPECT_EQ(*upper, *lower);
  EXPECT_EQ(lower->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

  for (const char* bad :
       {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5G", "E621E1F8-C36C-495A-93FC0-C247A3E6E5F",
        " E621E1F8-C36C-495A-93FC-0C247A3E6E5"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(platform::UUID::fromString(bad).has_value());
  }
  EXPECT_NE(platform::UUID::random(), platform::UUID::random());
}
