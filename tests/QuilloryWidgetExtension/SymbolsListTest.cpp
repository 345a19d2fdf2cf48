/*
 * Only the exact name "marijuana-leaf" resolves to a custom catalogue picture with an asset path.
 * Other names, including case or trailing-space variants, stay system symbols whose name passes
 * through unchanged.
 */
#include <gtest/gtest.h>

#include "QuilloryWidgetExtension/SymbolsList.h"

TEST(SymbolsList, OnlyTheExactCustomNameDrawsFromTheCatalogue) {
  ASSERT_EQ(quillory::SymbolsList::customSymbols(), std::vector<std::string>{"marijuana-leaf"});
  const auto leaf = quillory::symbolPicture("marijuana-leaf");
  EXPECT_TRUE(leaf.isCustomSymbol);
  ASSERT_TRUE(leaf.assetPath.has_value());
  EXPECT_EQ(leaf.assetPath->stem(), "marijuana-leaf");

  for (const char* name : {"barcode", "questionmark", "Marijuana-Leaf", "marijuana-leaf "}) {
    SCOPED_TRACE(name);
    const auto picture = quillory::symbolPicture(name);
    EXPECT_FALSE(picture.isCustomSymbol);
    EXPECT_FALSE(picture.assetPath.has_value());
    EXPECT_EQ(picture.name, name);
  }
}
