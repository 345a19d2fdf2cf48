// The node behind a `View`: its kind, its parameters and its children. Internal to platform/ui.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/View.h"

namespace platform::detail {

enum class NodeKind : std::uint8_t {
  // leaves and containers
  empty,
  zstack,
  vstack,
  hstack,
  spacer,
  geometryReader,
  lazyVGrid,
  link,
  label,
  text,
  image,
  color,
  shape,
  accessoryBackground,
  // modifiers (one child; background, overlay and container background add a second)
  frame,
  flexibleFrame,
  padding,
  aspectRatio,
  background,
  overlay,
  containerBackground,
  opacity,
  clipShape,
  shadow,
  contentShape,
  style,
  unredacted,
  onAppear,
};

enum class ImageSource : std::uint8_t { asset, symbol, picture };

// Attributes a `style` node hands down to the views below it.
struct StyleChange {
  std::optional<Color> foreground;
  std::optional<Font> font;
  bool bold = false;
  bool setsLineLimit = false;
  std::optional<int> lineLimit;
  std::optional<ImageScale> imageScale;
  std::optional<bool> accentable;
};

struct Node {
  NodeKind kind = NodeKind::empty;
  std::vector<View> children;

  // stacks, frames, overlays, backgrounds
  Alignment alignment;
  std::optional<double> spacing;  // stacks, grid rows; spacer minimum length
  // grid
  std::vector<GridItem> columns;
  // geometry reader
  std::function<View(const GeometryProxy&)> content;
  // link url, label title, text, image name
  std::string string;
  // image
  ImageSource imageSource = ImageSource::asset;
  std::optional<Image> picture;
  bool resizable = false;
  std::optional<WidgetAccentedRenderingMode> accentedMode;
  std::optional<ImageInterpolation> interpolation;
  // colour views, shape fill/stroke, shadow colour
  std::optional<Color> color;
  // shape, clip, content shape
  ShapeOutline shape;
  enum class Paint : std::uint8_t { fill, stroke, strokeBorder } paint = Paint::fill;
  double lineWidth = 1;
  // frame / flexible frame
  FlexibleFrame limits;
  // padding
  EdgeInsets insets;
  // aspect ratio
  std::optional<double> ratio;
  ContentMode contentMode = ContentMode::fit;
  // opacity, shadow
  double amount = 1;
  double radius = 0;
  Point offset;
  // style
  StyleChange style;
  // appear action
  std::function<void()> action;
};

}  // namespace platform::detail
