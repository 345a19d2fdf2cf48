/*
 * Checks that BaselineStateFile::decode accepts a state object built from the required keys in
 * kRequired plus whatever members each case appends, and returns an empty optional when decoding
 * fails. Each case states whether decoding succeeds and, if it does, which activatedAt instant
 * comes out. The shared assertions then confirm that the required members survived unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "BrandAssetFiles/BaselineStateFile.h"

namespace quillory {
namespace {

constexpr const char* kRequired =
    R"("schemaVersion":1,"format":"webp","watermark":" w ","isExtracted":true)";

// Splices the extra members straight after the required ones, so each appended text must begin
// with a comma, as every case's does.
std::string stateWith(const std::string& more) { return "{" + std::string(kRequired) + more + "}"; }

// `depth` arrays around one unknown object.
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + R"({"unknown":{"key":1}})" +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(BaselineStateFile, KeepsEveryFiniteInstantAndIgnoresUnknownKeysAtAnyDepth) {
  struct Case {
    const char* name;
    std::string json;
    bool decodes;
    std::optional<double> activatedAt;
  } cases[] = {
      {"no instant", stateWith(""), true, std::nullopt},
      {"an instant in 2026", stateWith(R"(,"activatedAt":787654321.25)"), true, 787654321.25},
      {"an instant past what the clock holds", stateWith(R"(,"activatedAt":1e10)"), true, 1e10},
      {"a far past", stateWith(R"(,"activatedAt":-1e300)"), true, -1e300},
      {"an integer instant", stateWith(R"(,"activatedAt":-5)"), true, -5.0},
      {"null instant", stateWith(R"(,"activatedAt":null)"), true, std::nullopt},
      {"a number too large for any instant", stateWith(R"(,"activatedAt":1e400)"), false,
       std::nullopt},
      {"an instant as text", stateWith(R"(,"activatedAt":"now")"), false, std::nullopt},
      {"an unknown key nested 40 deep", stateWith(R"(,"future":)" + nested(40)), true,
       std::nullopt},
      {"an unknown key nested 500 deep", stateWith(R"(,"future":)" + nested(500)), true,
       std::nullopt},
      {"nesting past the platform's limit", stateWith(R"(,"future":)" + nested(600)), false,
       std::nullopt},
      {"a repeated key: the last counts", R"({"isExtracted":false,)" + std::string(kRequired) + "}",
       true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With nested(500) the innermost object sits 503 levels deep: the state object, 500 arrays,
    // the object holding "unknown" and its inner object. nested(600) reaches 603 levels and is
    // refused.
    const auto state = BaselineStateFile::decode(c.json);
    ASSERT_EQ(state.has_value(), c.decodes);
    if (!state) continue;
    EXPECT_EQ(state->schemaVersion, 1);
    EXPECT_EQ(state->watermark, " w ");
    // This also holds in the repeated-key case, where isExtracted first appears as false: only its
    // later true value is kept.
    EXPECT_TRUE(state->isExtracted);
    ASSERT_EQ(state->activatedAt.has_value(), c.activatedAt.has_value());
    if (c.activatedAt) {
      // The comparison is exact, so 787654321.25 and -1e300 must come through as the same doubles.
      // 1e400 overflows a double, so that case fails instead.
      EXPECT_EQ(state->activatedAt->sinceReferenceDate, *c.activatedAt);
    }
  }
}

}  // namespace
}  // namespace quillory
