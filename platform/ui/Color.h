// Colour values of the UI layer and their resolution to sRGB components.
//
// A `Color` is a small value: a named system colour (red, blue, ..., primary, the accent colour),
// an RGBA colour in a given colour space, or a named asset colour that carries its light and dark
// values. Any colour can carry an extra opacity factor (`opacity(x)`), multiplied into its alpha.
//
// Equality follows what the views and the card colour rules need: two system colours are equal
// when they are the same system colour (so the accent colour is not `blue`, although it looks the
// same); two RGBA colours when space and all four components are equal; two asset colours when
// they name the same asset of the same catalogue. A system colour never equals an RGBA colour of
// the same look.
//
// `resolve(scheme)` gives the sRGB red, green, blue and alpha components (0...1) of the colour in
// the light or dark appearance; it is nullopt only for an asset colour whose catalogue had no such
// asset. Values are immutable and safe to share between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class ColorScheme : std::uint8_t { light, dark };

// sRGB components, each nominally 0...1.
struct RGBA {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;
  friend bool operator==(const RGBA&, const RGBA&) = default;
};

// The light and dark values of an asset colour.
struct AppearanceColors {
  RGBA light;
  RGBA dark;
};

class Color {
 public:
  enum class System : std::uint8_t {
    red,
    orange,
    yellow,
    green,
    mint,
    teal,
    cyan,
    blue,
    indigo,
    purple,
    pink,
    brown,
    gray,
    black,
    white,
    clear,
    primary,
    secondary,
    accentColor,
  };
  enum class RGBColorSpace : std::uint8_t { sRGB, sRGBLinear };

  // Clear.
  Color();

  // ---- System colours
  explicit Color(System system);
  static Color red() { return Color(System::red); }
  static Color orange() { return Color(System::orange); }
  static Color yellow() { return Color(System::yellow); }
  static Color green() { return Color(System::green); }
  static Color mint() { return Color(System::mint); }
  static Color teal() { return Color(System::teal); }
  static Color cyan() { return Color(System::cyan); }
  static Color blue() { return Color(System::blue); }
  static Color indigo() { return Color(System::indigo); }
  static Color purple() { return Color(System::purple); }
  static Color pink() { return Color(System::pink); }
  static Color brown() { return Color(System::brown); }
  static Color gray() { return Color(System::gray); }
  static Color black() { return Color(System::black); }
  static Color white() { return Color(System::white); }
  static Color clear() { return Color(System::clear); }
  static Color primary() { return Color(System::primary); }
  static Color secondary() { return Color(System::secondary); }
  // The tint of the running program (a system blue of its own identity).
  static Color accentColor() { return Color(System::accentColor); }

  // ---- RGBA colours (components as given, not clamped)
  Color(RGBColorSpace space, double red, double green, double blue, double opacity = 1);
  Color(RGBColorSpace space, double white, double opacity);
  static Color sRGB(double red, double green, double blue, double opacity = 1) {
    return Color(RGBColorSpace::sRGB, red, green, blue, opacity);
  }

  // ---- Asset colours
  // A named colour of an asset catalogue (`catalog` tells catalogues apart, e.g. their folder);
  // `values` is nullopt when the catalogue has no colour of that name.
  static Color asset(std::string name, std::string catalog, std::optional<AppearanceColors> values);

  // A copy whose alpha is multiplied by `factor`.
  [[nodiscard]] Color opacity(double factor) const;

  // sRGB components in the given appearance (linear-space colours are gamma-encoded); nullopt
  // for a missing asset colour.
  [[nodiscard]] std::optional<RGBA> resolve(ColorScheme scheme = ColorScheme::light) const;

  // ---- Introspection, for renderers and tree dumps
  enum class Kind : std::uint8_t { system, rgba, asset };
  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] std::optional<System> system() const;
  [[nodiscard]] const std::string& assetName() const;  // empty unless an asset colour
  [[nodiscard]] double opacityFactor() const { return opacity_; }
  // "red", "accentColor", "sRGB(1, 0, 0, 1)", "asset(DarkGrayColor)", with " opacity 0.9" appended
  // when an opacity factor other than 1 is set.
  [[nodiscard]] std::string description() const;

  friend bool operator==(const Color& a, const Color& b);

 private:
  struct Asset {
    std::string name;
    std::string catalog;
    std::optional<AppearanceColors> values;
  };

  Kind kind_ = Kind::system;
  System system_ = System::clear;
  RGBColorSpace space_ = RGBColorSpace::sRGB;
  RGBA components_;                     // rgba colours, in `space_`
  std::shared_ptr<const Asset> asset_;  // asset colours
  double opacity_ = 1;
};

// The name of a system colour as written in code ("red", "accentColor").
[[nodiscard]] std::string_view systemColorName(Color::System system);

// The sRGB values this platform uses for a system colour in each appearance.
[[nodiscard]] RGBA systemColorValue(Color::System system, ColorScheme scheme);

}  // namespace platform
