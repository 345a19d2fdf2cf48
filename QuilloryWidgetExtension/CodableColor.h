// The card colour record and the colour rules of the cards.
//
// `CodableColor` is the colour of a card as `items.json` stores it: an optional colour name and
// optional red, green, blue and opacity components. `resolvedColor()` turns it into the colour the
// views draw: the named colour when the name is one of the colour names below (exact,
// case-sensitive), else the RGBA colour when all four components are present, else the accent
// colour.
//
// Colour names: "pink", "red", "orange", "yellow", "green", "teal", "blue", "indigo", "purple",
// "dark gray" (the asset colour "DarkGrayColor" of the extension's bundle), "black", "white",
// "gray".
//
// All functions are pure apart from `contrastingTextColor`, which reads the setting
// "overrideContrastingTextColor"; they are safe to call from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Color.h"

namespace quillory {

struct CodableColor {
  std::optional<std::string> name;
  std::optional<double> red;
  std::optional<double> green;
  std::optional<double> blue;
  std::optional<double> opacity;

  [[nodiscard]] platform::Color resolvedColor() const;
};

// The colour of a colour name; nullopt for any other text.
[[nodiscard]] std::optional<platform::Color> namedSystemColor(std::string_view name);

// The colour name of a colour: the first of pink, red, orange, yellow, green, teal, the accent
// colour ("blue"), blue, indigo, purple, the asset colour "DarkGrayColor" ("dark gray"), black,
// white and gray that equals it; nullopt for any other colour.
[[nodiscard]] std::optional<std::string> colorName(const platform::Color& color);

// Red, green, blue and alpha of the colour in the light appearance, as stored (no linearisation);
// all four 0 when the colour's components cannot be read.
[[nodiscard]] std::array<double, 4> rgbaComponents(const platform::Color& color);

// (L_first + 0.05) / (L_second + 0.05) in single precision, with L = 0.2126 R + 0.7152 G + 0.0722 B
// of the stored components (computed in double, rounded to float). Not ordered: below 1 when the
// second colour is the lighter one.
[[nodiscard]] float contrastRatio(const platform::Color& first, const platform::Color& second);

// Black or white text for a card colour: white when the setting "overrideContrastingTextColor" is
// on; else black when the contrast of white on the colour is below 1.5, white otherwise (also when
// the ratio is not a number).
[[nodiscard]] platform::Color contrastingTextColor(const platform::Color& cardColor);
// The same rule with the setting's value given.
[[nodiscard]] platform::Color contrastingTextColor(const platform::Color& cardColor,
                                                   bool overrideContrastingTextColor);

}  // namespace quillory
