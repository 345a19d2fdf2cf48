// The font of texts: a text style and its weight.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Text styles with the point sizes of a phone at the default text size.
class Font {
 public:
  // Declared from the largest to the smallest style, apart from headline and body, which share a
  // size.
  enum class Style : std::uint8_t {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    subheadline,
    body,
    callout,
    footnote,
    caption,
    caption2,
  };
  enum class Weight : std::uint8_t { regular, medium, semibold, bold, heavy };

  // A default font is body at the regular weight, the defaults of the two fields below.
  constexpr Font() = default;
  // The weight is derived from the style, so `Font(Style::headline)` starts as semibold and any
  // other style starts as regular.
  constexpr explicit Font(Style style) : style_(style), weight_(defaultWeight(style)) {}
  static constexpr Font largeTitle() { return Font(Style::largeTitle); }
  static constexpr Font title() { return Font(Style::title); }
  static constexpr Font title2() { return Font(Style::title2); }
  static constexpr Font title3() { return Font(Style::title3); }
  static constexpr Font headline() { return Font(Style::headline); }
  static constexpr Font subheadline() { return Font(Style::subheadline); }
  static constexpr Font body() { return Font(Style::body); }
  static constexpr Font callout() { return Font(Style::callout); }
  static constexpr Font footnote() { return Font(Style::footnote); }
  static constexpr Font caption() { return Font(Style::caption); }
  static constexpr Font caption2() { return Font(Style::caption2); }

  // Returns a copy with only the weight replaced; the style and so the point size stay the same.
  [[nodiscard]] constexpr Font weight(Weight weight) const {
    Font copy = *this;
    copy.weight_ = weight;
    return copy;
  }
  // Shorthand for the bold weight; it overrides the style's default weight, including headline's
  // semibold.
  [[nodiscard]] constexpr Font bold() const { return weight(Weight::bold); }

  [[nodiscard]] constexpr Style style() const { return style_; }
  [[nodiscard]] constexpr Weight weight() const { return weight_; }
  [[nodiscard]] double pointSize() const;
  [[nodiscard]] std::string_view styleName() const;
  [[nodiscard]] std::string_view weightName() const;
  // Compares style and weight, so a body font with its weight set to regular equals
  // `Font::body()`.
  friend bool operator==(const Font&, const Font&) = default;

 private:
  // The only style-dependent weight; keep it in step with the headline entries in Font.cpp.
  static constexpr Weight defaultWeight(Style style) {
    return style == Style::headline ? Weight::semibold : Weight::regular;
  }
  Style style_ = Style::body;
  Weight weight_ = Weight::regular;
};

}  // namespace platform
