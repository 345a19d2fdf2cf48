/*
 * Builds and resolves colour values. A system colour reads its light and dark sRGB values from a
 * table indexed by the enumerator. An RGBA colour keeps its components and gamma-encodes them on
 * resolution when they are linear. An asset colour shares an immutable record of its name,
 * catalogue and optional values. Every kind multiplies its resolved alpha by the separate opacity
 * factor that `opacity()` accumulates.
 */
#include "platform/ui/Color.h"

#include <charconv>
#include <cmath>

namespace platform {
namespace {

// One row of the system table: the name that `description()` prints and the components for each
// appearance.
struct SystemEntry {
  std::string_view name;
  RGBA light;
  RGBA dark;
};

// Converts an 8-bit channel to 0...1, so 255 gives 1 and 51 gives 0.2.
constexpr double c(int v) { return v / 255.0; }

// Index by Color::System. Values in the spirit of common platform palettes, slightly brighter in
// the dark appearance.
const SystemEntry kSystem[] = {
    {"red", {c(255), c(59), c(48), 1}, {c(255), c(69), c(58), 1}},
    {"orange", {c(255), c(149), c(0), 1}, {c(255), c(159), c(10), 1}},
    {"yellow", {c(255), c(204), c(0), 1}, {c(255), c(214), c(10), 1}},
    {"green", {c(52), c(199), c(89), 1}, {c(48), c(209), c(88), 1}},
    {"mint", {c(0), c(199), c(190), 1}, {c(99), c(230), c(226), 1}},
    {"teal", {c(48), c(176), c(199), 1}, {c(64), c(200), c(224), 1}},
    {"cyan", {c(50), c(173), c(230), 1}, {c(100), c(210), c(255), 1}},
    {"blue", {c(0), c(122), c(255), 1}, {c(10), c(132), c(255), 1}},
    {"indigo", {c(88), c(86), c(214), 1}, {c(94), c(92), c(230), 1}},
    {"purple", {c(175), c(82), c(222), 1}, {c(191), c(90), c(242), 1}},
    {"pink", {c(255), c(45), c(85), 1}, {c(255), c(55), c(95), 1}},
    {"brown", {c(162), c(132), c(94), 1}, {c(172), c(142), c(104), 1}},
    {"gray", {c(142), c(142), c(147), 1}, {c(142), c(142), c(147), 1}},
    {"black", {0, 0, 0, 1}, {0, 0, 0, 1}},
    {"white", {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"clear", {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"primary", {0, 0, 0, 1}, {1, 1, 1, 1}},
    {"secondary", {c(60), c(60), c(67), 0.6}, {c(235), c(235), c(245), 0.6}},
    {"accentColor", {c(0), c(122), c(255), 1}, {c(10), c(132), c(255), 1}},
};

// The sRGB transfer function, with a linear segment near black. For example, 0.5 linear encodes to
// about 0.735.
double linearToSRGB(double v) {
  if (v <= 0.0031308) return 12.92 * v;
  return 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// Shortest round-trip text of a double, so 1.0 prints as "1" and 0.5 as "0.5".
std::string number(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

// Indexes `kSystem` by the enumerator's value, so the table rows must stay in the order of
// `Color::System`.
std::string_view systemColorName(Color::System system) {
  return kSystem[static_cast<int>(system)].name;
}

RGBA systemColorValue(Color::System system, ColorScheme scheme) {
  const auto& e = kSystem[static_cast<int>(system)];
  return scheme == ColorScheme::dark ? e.dark : e.light;
}

// Leaves kind system and system colour clear, so a default colour resolves to all zeros.
Color::Color() = default;

Color::Color(System system) : kind_(Kind::system), system_(system) {}

Color::Color(RGBColorSpace space, double red, double green, double blue, double opacity)
    : kind_(Kind::rgba), space_(space), components_{red, green, blue, opacity} {}

Color::Color(RGBColorSpace space, double white, double opacity)
    : Color(space, white, white, white, opacity) {}

// The asset record is held by a shared pointer to const, so copies of the colour refer to one
// record.
Color Color::asset(std::string name, std::string catalog, std::optional<AppearanceColors> values) {
  Color color;
  color.kind_ = Kind::asset;
  color.asset_ =
      std::make_shared<const Asset>(Asset{std::move(name), std::move(catalog), std::move(values)});
  return color;
}

// Multiplies rather than replaces, so `opacity(0.5).opacity(0.5)` leaves a factor of 0.25.
Color Color::opacity(double factor) const {
  Color copy = *this;
  copy.opacity_ *= factor;
  return copy;
}

std::optional<RGBA> Color::resolve(ColorScheme scheme) const {
  RGBA value;
  switch (kind_) {
    case Kind::system:
      value = systemColorValue(system_, scheme);
      break;
    case Kind::rgba:
      value = components_;
      // Only linear-space components are converted; sRGB components pass through unclamped.
      if (space_ == RGBColorSpace::sRGBLinear) {
        value.red = linearToSRGB(value.red);
        value.green = linearToSRGB(value.green);
        value.blue = linearToSRGB(value.blue);
      }
      break;
    case Kind::asset:
      // A missing asset colour has no value in either appearance, so it is the only kind that can
      // give nullopt.
      if (!asset_->values) return std::nullopt;
      value = scheme == ColorScheme::dark ? asset_->values->dark : asset_->values->light;
      break;
  }
  // The factor scales the alpha of every kind, for example a system colour with alpha 0.6 and
  // factor 0.5 resolves to alpha 0.3.
  value.alpha *= opacity_;
  return value;
}

std::optional<Color::System> Color::system() const {
  if (kind_ != Kind::system) return std::nullopt;
  return system_;
}

// A function-local static gives a reference that stays valid for colours without an asset record.
const std::string& Color::assetName() const {
  static const std::string kEmpty;
  return asset_ ? asset_->name : kEmpty;
}

std::string Color::description() const {
  std::string text;
  switch (kind_) {
    case Kind::system:
      text = systemColorName(system_);
      break;
    case Kind::rgba:
      text = space_ == RGBColorSpace::sRGB ? "sRGB(" : "sRGBLinear(";
      text += number(components_.red) + ", " + number(components_.green) + ", " +
              number(components_.blue) + ", " + number(components_.alpha) + ")";
      break;
    case Kind::asset:
      text = "asset(" + asset_->name + ")";
      break;
  }
  // An exact comparison, so only a factor that is not exactly 1 is printed.
  if (opacity_ != 1) text += " opacity " + number(opacity_);
  return text;
}

// Kind and opacity factor must match first; a system colour never equals an RGBA colour of the
// same look.
bool operator==(const Color& a, const Color& b) {
  if (a.kind_ != b.kind_ || a.opacity_ != b.opacity_) return false;
  switch (a.kind_) {
    case Color::Kind::system:
      return a.system_ == b.system_;
    case Color::Kind::rgba:
      return a.space_ == b.space_ && a.components_ == b.components_;
    case Color::Kind::asset:
      // Asset colours compare by name and catalogue only; their stored values are not compared.
      return a.asset_->name == b.asset_->name && a.asset_->catalog == b.asset_->catalog;
  }
  return false;
}

}  // namespace platform
