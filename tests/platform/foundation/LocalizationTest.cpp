/*
 * Checks printf-style localized formatting and translation lookup by ICU's default locale.
 * formatLocalized takes %@, %d, %ld, %lld and positional %n$ specifiers over a list of string or
 * integer arguments. localizedString reads a per-language JSON table from the given folder and
 * falls back to the key.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "platform/foundation/Localization.h"
#include "tests/support/TempDevice.h"

TEST(Localization, FormatsPlatformSpecifiers) {
  using platform::FormatArgument;
  struct Case {
    const char* format;
    std::vector<FormatArgument> arguments;
    const char* expected;
  };
  // "%2$@" picks the second argument regardless of position. A specifier with no argument left
  // expands to nothing, "%%" gives one percent sign, and a lone trailing "%" is copied as is.
  const Case cases[] = {
      {"Brands (%lld)", {42LL}, "Brands (42)"},
      {"Hello %@!", {std::string("Ana")}, "Hello Ana!"},
      {"%@ has %lld cards", {std::string("Ana"), 3LL}, "Ana has 3 cards"},
      {"%2$@ / %1$lld", {7LL, std::string("x")}, "x / 7"},
      {"100%% sure", {}, "100% sure"},
      {"missing %@ value", {}, "missing  value"},
      {"%d and %ld", {1LL, -2LL}, "1 and -2"},
      {"trailing %", {}, "trailing %"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(platform::formatLocalized(c.format, c.arguments), c.expected);
  }
  EXPECT_EQ(platform::localized("Brands (%lld)", 5), "Brands (5)");
}

TEST(Localization, LooksUpTheCurrentLanguageWithTheKeyAsFallback) {
  quillory::testing::TempDevice device;
  const auto folder = device.root() / "Localizable";
  quillory::testing::writeFile(folder / "de.json", R"({"Open app": "App öffnen"})");
  quillory::testing::writeFile(folder / "pt_BR.json", R"({"Open app": "Abrir app"})");
  // Both pt_BR and pt exist, so the lookup is shown to prefer the full locale and fall back to the
  // language-only table for keys the regional one lacks.
  quillory::testing::writeFile(folder / "pt.json",
                               R"({"Open app": "Abrir a app", "Other": "Outro"})");

  // The default locale is process-wide, so it is saved here and restored at the end. EXPECT
  // failures do not return early, so the restore still runs.
  const icu::Locale saved = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("de_DE"), status);
  EXPECT_EQ(platform::localizedString("Open app", folder), "App öffnen");
  EXPECT_EQ(platform::localizedString("Not translated", folder), "Not translated");
  icu::Locale::setDefault(icu::Locale("pt_BR"), status);
  EXPECT_EQ(platform::localizedString("Open app", folder), "Abrir app");
  EXPECT_EQ(platform::localizedString("Other", folder), "Outro");
  // No fr table exists, so the key itself comes back.
  icu::Locale::setDefault(icu::Locale("fr_FR"), status);
  EXPECT_EQ(platform::localizedString("Open app", folder), "Open app");
  icu::Locale::setDefault(saved, status);
}
