/*
 * Checks, case by case, which JSON texts `BackgroundAssetBaselineState::decode` accepts and, for
 * those it accepts, whether `isValid` holds. Per the table, decoding fails on a wrong type or a
 * missing required key but tolerates unknown or deeply nested keys, a null source and an
 * out-of-range `activatedAt`. Validity needs schema 1, the exact lowercase format "webp",
 * `isExtracted` true, and a watermark that is not empty once blanks and line breaks are trimmed.
 */
#include <gtest/gtest.h>

#include "BackgroundAssetsExtension/BackgroundAssetBaselineState.h"

namespace quillory {
namespace {

TEST(BackgroundAssetBaselineState, DecodesTheBrandServiceFileAndJudgesItWithTrimmedWatermark) {
  // `valid` is only checked when `decodes` is true; cases that fail to decode list it as false.
  struct Case {
    const char* name;
    const char* json;
    bool decodes;
    bool valid;
  } cases[] = {
      {"valid", R"({"schemaVersion":1,"format":"webp","watermark":"w1","isExtracted":true})", true,
       true},
      {"all keys", R"({"isExtracted":true,"watermark":"w","format":"webp","schemaVersion":1,
        "source":"backgroundAssets","activatedAt":787654321.25,"future":[1]})",
       true, true},
      {"null source", R"({"schemaVersion":1,"format":"webp","watermark":"w","isExtracted":true,
        "source":null})",
       true, true},
      {"watermark of one blank",
       R"({"schemaVersion":1,"format":"webp","watermark":" ","isExtracted":true})", true, false},
      {"watermark of line breaks and blanks around text",
       R"({"schemaVersion":1,"format":"webp","watermark":" \n w \r\n","isExtracted":true})", true,
       true},
      {"empty watermark",
       R"({"schemaVersion":1,"format":"webp","watermark":"","isExtracted":true})", true, false},
      {"schema 2", R"({"schemaVersion":2,"format":"webp","watermark":"w","isExtracted":true})",
       true, false},
      {"png", R"({"schemaVersion":1,"format":"png","watermark":"w","isExtracted":true})", true,
       false},
      {"format in capitals",
       R"({"schemaVersion":1,"format":"WEBP","watermark":"w","isExtracted":true})", true, false},
      {"not extracted",
       R"({"schemaVersion":1,"format":"webp","watermark":"w","isExtracted":false})", true, false},
      {"schema with a fraction",
       R"({"schemaVersion":1.5,"format":"webp","watermark":"w","isExtracted":true})", false, false},
      {"flag as text",
       R"({"schemaVersion":1,"format":"webp","watermark":"w","isExtracted":"true"})", false, false},
      {"missing flag", R"({"schemaVersion":1,"format":"webp","watermark":"w"})", false, false},
      {"source of the wrong type",
       R"({"schemaVersion":1,"format":"webp","watermark":"w","isExtracted":true,"source":5})",
       false, false},
      {"an instant the system clock cannot hold",
       R"({"schemaVersion":1,"format":"webp","watermark":"w","isExtracted":true,
        "activatedAt":1e10})",
       true, true},
      {"an unknown key nested 40 deep",
       R"({"schemaVersion":1,"format":"webp","watermark":"w","isExtracted":true,"future":)"
       R"([[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[{"k":1}]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
       true, true},
      {"not JSON", "schemaVersion=1", false, false},
      {"an array", "[]", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto state = BackgroundAssetBaselineState::decode(c.json);
    // `ASSERT_EQ` ends the test at the first case whose decoding differs, so later cases go
    // unchecked until it passes.
    ASSERT_EQ(state.has_value(), c.decodes);
    if (state) {
      EXPECT_EQ(state->isValid(), c.valid);
    }
  }
  // `cases[1]` is the "all keys" case. This confirms the optional fields survive decoding: the
  // source text, and `activatedAt` as seconds since the reference date.
  const auto full = BackgroundAssetBaselineState::decode(cases[1].json);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->source, "backgroundAssets");
  ASSERT_TRUE(full->activatedAt);
  // An exact comparison works because 787654321.25 is exactly representable as a double.
  EXPECT_EQ(full->activatedAt->sinceReferenceDate, 787654321.25);
}

}  // namespace
}  // namespace quillory
