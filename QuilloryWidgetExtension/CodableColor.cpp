/*
 * Maps card colours between names, stored components and drawn colours, and picks black or white
 * text for a card. resolvedColor tries namedSystemColor first, then the four RGBA components.
 * colorName goes the other way, checking candidates in order. contrastingTextColor builds on
 * contrastRatio, which reads components through luminance and rgbaComponents.
 */
#include "QuilloryWidgetExtension/CodableColor.h"

#include <cmath>

#include "QuilloryWidgetExtension/GeneratedAssetSymbols.h"
#include "QuilloryWidgetExtension/SettingsKeys.h"

namespace quillory {
namespace {

using platform::Color;

Color darkGrayColor() { return color(ColorResource::darkGray); }

float luminance(const Color& color) {
  const auto [r, g, b, a] = rgbaComponents(color);
  (void)a;
  // A weighted sum of the stored components, not linearised: pure green (0,1,0) gives 0.7152, and
  // white gives 0.2126 + 0.7152 + 0.0722 = 1.0.
  return static_cast<float>(r * 0.2126 + g * 0.7152 + b * 0.0722);
}

}  // namespace

std::optional<Color> namedSystemColor(std::string_view name) {
  if (name == "pink") return Color::pink();
  if (name == "red") return Color::red();
  if (name == "orange") return Color::orange();
  if (name == "yellow") return Color::yellow();
  if (name == "green") return Color::green();
  if (name == "teal") return Color::teal();
  if (name == "blue") return Color::blue();
  if (name == "indigo") return Color::indigo();
  if (name == "purple") return Color::purple();
  if (name == "dark gray") return darkGrayColor();
  if (name == "black") return Color::black();
  if (name == "white") return Color::white();
  if (name == "gray") return Color::gray();
  return std::nullopt;
}

std::optional<std::string> colorName(const Color& color) {
  // The first equal candidate wins; the accent colour is checked under the name "blue" before blue
  // itself.
  const std::pair<Color, const char*> order[] = {
      {Color::pink(), "pink"},        {Color::red(), "red"},          {Color::orange(), "orange"},
      {Color::yellow(), "yellow"},    {Color::green(), "green"},      {Color::teal(), "teal"},
      {Color::accentColor(), "blue"}, {Color::blue(), "blue"},        {Color::indigo(), "indigo"},
      {Color::purple(), "purple"},    {darkGrayColor(), "dark gray"}, {Color::black(), "black"},
      {Color::white(), "white"},      {Color::gray(), "gray"},
  };
  for (const auto& [candidate, name] : order) {
    if (candidate == color) return name;
  }
  return std::nullopt;
}

Color CodableColor::resolvedColor() const {
  if (name) {
    if (auto named = namedSystemColor(*name)) return *named;
  }
  // A partial set of components falls through to the accent colour, as does an unknown name
  // without all four components.
  if (red && green && blue && opacity) return Color::sRGB(*red, *green, *blue, *opacity);
  return Color::accentColor();
}

std::array<double, 4> rgbaComponents(const Color& color) {
  auto value = color.resolve(platform::ColorScheme::light);
  // A colour that cannot be resolved reads as transparent black, which gives luminance 0.
  if (!value) return {0, 0, 0, 0};
  return {value->red, value->green, value->blue, value->alpha};
}

float contrastRatio(const Color& first, const Color& second) {
  const float kOffset = 0.05f;
  // White over black gives (1 + 0.05) / (0 + 0.05) = 21; swapping the arguments gives the
  // reciprocal.
  return (luminance(first) + kOffset) / (luminance(second) + kOffset);
}

Color contrastingTextColor(const Color& cardColor, bool overrideContrastingTextColor) {
  if (overrideContrastingTextColor) return Color::white();
  // A ratio of 1.5 means 1.05 / (L + 0.05) = 1.5, so L = 0.65; a card lighter than that gets black
  // text.
  const float ratio = contrastRatio(Color::sRGB(1, 1, 1, 1), cardColor);
  if (ratio < 1.5f) return Color::black();
  return Color::white();
}

Color contrastingTextColor(const Color& cardColor) {
  // The setting is read again on each call.
  return contrastingTextColor(cardColor,
                              SettingsKeys::shared().overrideContrastingTextColor.value());
}

}  // namespace quillory
