// The declarative view tree.
//
// A `View` is an immutable value (a shared pointer to a node), cheap to copy, built with
// constructors and modifiers that read like a declarative UI toolkit:
//
//   View body = VStack(HorizontalAlignment::center, 0, {
//       HStack({ImageView::systemName("star"), Text(name).bold().lineLimit(1), Spacer()})
//           .frame(std::nullopt, 40)
//           .padding(10),
//       Spacer(0),
//       RoundedRectangle(10).fill(Color::white()).opacity(0.8),
//   }).foregroundColor(Color::white());
//
// Each modifier wraps the view in a new node and returns it; nothing is laid out or drawn until the
// host hands the tree to `layoutView` (Layout.h), which proposes sizes top-down, lets each node
// choose its size and places it. `GeometryReader` content is built during layout from the size the
// reader gets. Inherited attributes (foreground colour, font, line limit, image scale,
// accentability) flow from a modifier to everything below it unless a nearer one overrides them.
//
// Conditional content is plain C++: build either branch, or `EmptyView()`, which stacks and grids
// skip as if it were not there. Views are safe to share between threads once built; the closures
// they hold (geometry readers, appear actions) are run by the layout pass and the host only.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Environment.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace platform {

namespace detail {
struct Node;
}

enum class ImageScale : std::uint8_t { small, medium, large };
// How a bitmap picture drawn larger or smaller than its pixels is resampled. `none` keeps hard
// pixel edges, for pictures whose pixels are data (barcodes) rather than a photograph.
enum class ImageInterpolation : std::uint8_t { none, low, medium, high };
enum class ContentMode : std::uint8_t { fit, fill };
enum class RoundedCornerStyle : std::uint8_t { circular, continuous };

// The outline of a shape view, a clip or a content shape.
struct ShapeOutline {
  enum class Kind : std::uint8_t {
    rectangle,
    roundedRectangle,
    circle,
    capsule,
    containerRelative
  };
  Kind kind = Kind::rectangle;
  double cornerRadius = 0;
  RoundedCornerStyle cornerStyle = RoundedCornerStyle::circular;
  friend bool operator==(const ShapeOutline&, const ShapeOutline&) = default;
};

// One column of a lazy grid: flexible between `minimum` and `maximum`; `spacing` to the next
// column (the default spacing when missing).
struct GridItem {
  double minimum = 10;
  double maximum = kInfinity;
  std::optional<double> spacing;
  static GridItem flexible(double minimum = 10, double maximum = kInfinity) {
    return {minimum, maximum, std::nullopt};
  }
};

// Limits of a flexible frame; missing limits leave the child's choice alone.
struct FlexibleFrame {
  std::optional<double> minWidth = std::nullopt;
  std::optional<double> idealWidth = std::nullopt;
  std::optional<double> maxWidth = std::nullopt;
  std::optional<double> minHeight = std::nullopt;
  std::optional<double> idealHeight = std::nullopt;
  std::optional<double> maxHeight = std::nullopt;
  Alignment alignment = Alignment::center();
};

class View {
 public:
  // An empty view.
  View();
  // A colour as a view: fills the space it is offered.
  View(const Color& color);  // NOLINT(google-explicit-constructor): colours are views

  // ---- Layout modifiers
  // A frame of fixed width and/or height; a missing length keeps the child's.
  [[nodiscard]] View frame(std::optional<double> width, std::optional<double> height,
                           Alignment alignment = Alignment::center()) const;
  [[nodiscard]] View frame(const FlexibleFrame& limits) const;
  [[nodiscard]] View padding(double amount = 16) const;
  [[nodiscard]] View padding(Edges edges, double amount = 16) const;
  [[nodiscard]] View padding(EdgeInsets insets) const;
  // Keeps the child's aspect ratio (or `ratio`, width over height) while fitting or filling the
  // offered space.
  [[nodiscard]] View aspectRatio(std::optional<double> ratio, ContentMode mode) const;
  [[nodiscard]] View scaledToFit() const { return aspectRatio(std::nullopt, ContentMode::fit); }
  [[nodiscard]] View scaledToFill() const { return aspectRatio(std::nullopt, ContentMode::fill); }

  // ---- Layering
  [[nodiscard]] View background(const View& content,
                                Alignment alignment = Alignment::center()) const;
  [[nodiscard]] View overlay(const View& content, Alignment alignment = Alignment::center()) const;
  // The widget's container background: drawn behind the whole widget, removed by the system in
  // the accented rendering mode. It takes no space where it is declared.
  [[nodiscard]] View containerBackground(const View& content,
                                         Alignment alignment = Alignment::center()) const;

  // ---- Drawing
  [[nodiscard]] View opacity(double value) const;
  [[nodiscard]] View clipShape(const ShapeOutline& shape) const;
  [[nodiscard]] View shadow(const Color& color, double radius, double x = 0, double y = 0) const;
  [[nodiscard]] View contentShape(const ShapeOutline& shape) const;

  // ---- Inherited attributes
  [[nodiscard]] View foregroundColor(const Color& color) const;
  [[nodiscard]] View font(const Font& font) const;
  // Bold weight for the text below, keeping its font size.
  [[nodiscard]] View bold() const;
  [[nodiscard]] View lineLimit(std::optional<int> lines) const;
  [[nodiscard]] View imageScale(ImageScale scale) const;
  // In the accented rendering mode, draws the content in the accent group (the system's tint).
  [[nodiscard]] View widgetAccentable(bool accentable = true) const;

  // ---- Marks and actions
  [[nodiscard]] View unredacted() const;
  // Run by the host once, after the view first appears and before the rendering is captured.
  [[nodiscard]] View onAppear(std::function<void()> action) const;

  // ---- Introspection (for the layout pass, renderer and dump)
  [[nodiscard]] const detail::Node& node() const { return *node_; }
  [[nodiscard]] bool isEmpty() const;

  // Internal: a view of a ready node (the view kinds and modifiers build theirs).
  explicit View(std::shared_ptr<const detail::Node> node) : node_(std::move(node)) {}

 private:
  std::shared_ptr<const detail::Node> node_;
};

using ViewList = std::vector<View>;

View EmptyView();

class ZStack : public View {
 public:
  ZStack(Alignment alignment, ViewList children);
  explicit ZStack(ViewList children) : ZStack(Alignment::center(), std::move(children)) {}
};

// Children top to bottom. `spacing` missing: 8 points between two views, none next to a spacer.
class VStack : public View {
 public:
  VStack(HorizontalAlignment alignment, std::optional<double> spacing, ViewList children);
  explicit VStack(ViewList children)
      : VStack(HorizontalAlignment::center, std::nullopt, std::move(children)) {}
};

class HStack : public View {
 public:
  HStack(VerticalAlignment alignment, std::optional<double> spacing, ViewList children);
  explicit HStack(ViewList children)
      : HStack(VerticalAlignment::center, std::nullopt, std::move(children)) {}
};

// Flexible space along its stack's axis, never shorter than `minLength` (8 points when missing).
class Spacer : public View {
 public:
  explicit Spacer(std::optional<double> minLength = std::nullopt);
};

struct GeometryProxy {
  Size size;
};

// Takes all the space it is offered and builds its content for that size; the content is placed
// at its top-leading corner.
class GeometryReader : public View {
 public:
  explicit GeometryReader(std::function<View(const GeometryProxy&)> content);
};

// Rows of cells in the given columns; rows are as high as their highest cell and `spacing` apart
// (8 points when missing).
class LazyVGrid : public View {
 public:
  LazyVGrid(std::vector<GridItem> columns, HorizontalAlignment alignment,
            std::optional<double> spacing, ViewList children);
};

// Opens `url` when tapped; lays out and draws as its label.
class Link : public View {
 public:
  Link(std::string url, const View& label);
};

// A title with an icon before it, on one line.
class Label : public View {
 public:
  Label(std::string title, const View& icon);
};

// A text drawn verbatim in the inherited font (body when none), foreground colour (primary when
// none) and line limit; text that does not fit is truncated at its end with "…".
class Text : public View {
 public:
  explicit Text(std::string text);
};

// A picture: from the asset catalogue by name, a system symbol, or decoded pixels. Symbols and
// template pictures take the foreground colour and are sized from the font and image scale;
// other pictures keep their point size unless made resizable.
class ImageView : public View {
 public:
  explicit ImageView(Image picture);
  static ImageView named(std::string name);
  static ImageView systemName(std::string name);

  [[nodiscard]] ImageView resizable() const;
  // How the picture draws in the accented rendering mode (where the environment offers it);
  // nullopt leaves the system's default.
  [[nodiscard]] ImageView widgetAccentedRenderingMode(
      std::optional<WidgetAccentedRenderingMode> mode) const;
  // Resampling of a bitmap picture; without it, smooth resampling of good quality.
  [[nodiscard]] ImageView interpolation(ImageInterpolation quality) const;

  explicit ImageView(std::shared_ptr<const detail::Node> node) : View(std::move(node)) {}
};

// A shape as a view: filled with the foreground colour unless `fill` or `stroke` says otherwise.
class Shape : public View {
 public:
  explicit Shape(ShapeOutline outline);
  [[nodiscard]] View fill(const Color& color) const;
  [[nodiscard]] View stroke(const Color& color, double lineWidth = 1) const;
  // A border drawn inside the shape's edge.
  [[nodiscard]] View strokeBorder(const Color& color, double lineWidth = 1) const;

 private:
  ShapeOutline outline_;
};

ShapeOutline RectangleShape();
ShapeOutline RoundedRectangleShape(double cornerRadius,
                                   RoundedCornerStyle style = RoundedCornerStyle::continuous);
ShapeOutline CircleShape();
ShapeOutline CapsuleShape();
ShapeOutline ContainerRelativeShape();

inline Shape Rectangle() { return Shape(RectangleShape()); }
inline Shape RoundedRectangle(double cornerRadius,
                              RoundedCornerStyle style = RoundedCornerStyle::continuous) {
  return Shape(RoundedRectangleShape(cornerRadius, style));
}
inline Shape Circle() { return Shape(CircleShape()); }
inline Shape Capsule() { return Shape(CapsuleShape()); }

// The system's translucent backdrop of a lock-screen widget; fills the space it is offered.
View AccessoryWidgetBackground();

}  // namespace platform
