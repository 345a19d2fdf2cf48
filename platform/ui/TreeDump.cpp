/*
 * Turns a laid-out view tree into a boost::json document. dumpTree writes the tree's size and
 * environment, then hands the container background and the root to a Dumper, which walks
 * LayoutNode children recursively. Each node gets its kind name and rounded frame, then fields
 * chosen by its kind. Those fields come partly from the declared Node (what the view asked for)
 * and partly from the LayoutNode (what layout resolved, such as font, foreground colour and line
 * count). The Dumper holds the tree's colour scheme for the whole walk, so every colour is
 * resolved the same way; small helpers map enums to the strings the document uses.
 */
#include "platform/ui/TreeDump.h"

#include <boost/json.hpp>
#include <cmath>

#include "platform/foundation/JSON.h"
#include "platform/ui/SystemSymbols.h"
#include "platform/ui/detail/Node.h"

namespace platform {

using detail::Node;
using detail::NodeKind;
namespace json = boost::json;

namespace {

double rounded(double value) {
  if (!std::isfinite(value)) return value;
  double r = std::round(value * 1e6) / 1e6;
  // A tiny negative such as -0.0000001 rounds to -0.0, which compares equal to 0 and is replaced
  // by +0.
  return r == 0 ? 0 : r;  // no "-0"
}

// Absent lengths become null. Infinite ones become the strings "infinity" or "-infinity" because
// JSON numbers cannot hold them, and finite ones are rounded. Used for frame limits, spacings, the
// aspect ratio and grid column bounds.
json::value length(std::optional<double> value) {
  if (!value) return nullptr;
  if (std::isinf(*value)) return *value > 0 ? "infinity" : "-infinity";
  return rounded(*value);
}

json::object frameJSON(const Rect& r) {
  return {{"x", rounded(r.x)},
          {"y", rounded(r.y)},
          {"width", rounded(r.width)},
          {"height", rounded(r.height)}};
}

// accessoryBackground is written as "accessoryWidgetBackground", the name of its public
// constructor. The trailing "unknown" is reached only for a value outside the enumerators.
std::string_view nodeKindName(NodeKind kind) {
  switch (kind) {
    case NodeKind::empty:
      return "empty";
    case NodeKind::zstack:
      return "zstack";
    case NodeKind::vstack:
      return "vstack";
    case NodeKind::hstack:
      return "hstack";
    case NodeKind::spacer:
      return "spacer";
    case NodeKind::geometryReader:
      return "geometryReader";
    case NodeKind::lazyVGrid:
      return "lazyVGrid";
    case NodeKind::link:
      return "link";
    case NodeKind::label:
      return "label";
    case NodeKind::text:
      return "text";
    case NodeKind::image:
      return "image";
    case NodeKind::color:
      return "color";
    case NodeKind::shape:
      return "shape";
    case NodeKind::accessoryBackground:
      return "accessoryWidgetBackground";
    case NodeKind::frame:
      return "frame";
    case NodeKind::flexibleFrame:
      return "flexibleFrame";
    case NodeKind::padding:
      return "padding";
    case NodeKind::aspectRatio:
      return "aspectRatio";
    case NodeKind::background:
      return "background";
    case NodeKind::overlay:
      return "overlay";
    case NodeKind::containerBackground:
      return "containerBackground";
    case NodeKind::opacity:
      return "opacity";
    case NodeKind::clipShape:
      return "clipShape";
    case NodeKind::shadow:
      return "shadow";
    case NodeKind::contentShape:
      return "contentShape";
    case NodeKind::style:
      return "style";
    case NodeKind::unredacted:
      return "unredacted";
    case NodeKind::onAppear:
      return "onAppear";
  }
  return "unknown";
}

// As with the other enum name helpers below, a value outside the enumerators falls back to a
// default name instead of failing.
std::string_view horizontalName(HorizontalAlignment a) {
  switch (a) {
    case HorizontalAlignment::leading:
      return "leading";
    case HorizontalAlignment::center:
      return "center";
    case HorizontalAlignment::trailing:
      return "trailing";
  }
  return "center";
}

std::string_view verticalName(VerticalAlignment a) {
  switch (a) {
    case VerticalAlignment::top:
      return "top";
    case VerticalAlignment::center:
      return "center";
    case VerticalAlignment::bottom:
      return "bottom";
  }
  return "center";
}

// When either axis is centred, only the other axis's name is used; otherwise the vertical name
// comes first, followed by the capitalised horizontal name. For example, top + leading gives
// "topLeading", center + trailing gives "trailing", and bottom + center gives "bottom".
std::string alignmentName(Alignment a) {
  if (a == Alignment::center()) return "center";
  if (a.vertical == VerticalAlignment::center) return std::string(horizontalName(a.horizontal));
  if (a.horizontal == HorizontalAlignment::center) return std::string(verticalName(a.vertical));
  std::string h(horizontalName(a.horizontal));
  // Capitalises by ASCII arithmetic; this works because all three horizontal names begin with a
  // lowercase letter.
  h[0] = static_cast<char>(h[0] - 'a' + 'A');
  return std::string(verticalName(a.vertical)) + h;
}

std::string_view interpolationName(ImageInterpolation quality) {
  switch (quality) {
    case ImageInterpolation::none:
      return "none";
    case ImageInterpolation::low:
      return "low";
    case ImageInterpolation::medium:
      return "medium";
    case ImageInterpolation::high:
      return "high";
  }
  return "high";
}

std::string_view imageScaleName(ImageScale s) {
  switch (s) {
    case ImageScale::small:
      return "small";
    case ImageScale::medium:
      return "medium";
    case ImageScale::large:
      return "large";
  }
  return "medium";
}

// Names only the kind; the shape case writes the corner radius and style separately.
std::string_view shapeName(const ShapeOutline& shape) {
  switch (shape.kind) {
    case ShapeOutline::Kind::rectangle:
      return "rectangle";
    case ShapeOutline::Kind::roundedRectangle:
      return "roundedRectangle";
    case ShapeOutline::Kind::circle:
      return "circle";
    case ShapeOutline::Kind::capsule:
      return "capsule";
    case ShapeOutline::Kind::containerRelative:
      return "containerRelative";
  }
  return "rectangle";
}

// Keeps the scheme so that colours in one dump all resolve against the tree's colour scheme;
// node() recurses into children.
class Dumper {
 public:
  explicit Dumper(ColorScheme scheme) : scheme_(scheme) {}

  // When resolve yields nothing, all four components are null, so the object always has the same
  // keys; the description is written in both cases.
  json::value color(const Color& c) const {
    json::object out;
    if (auto rgba = c.resolve(scheme_)) {
      out = {{"red", rounded(rgba->red)},
             {"green", rounded(rgba->green)},
             {"blue", rounded(rgba->blue)},
             {"alpha", rounded(rgba->alpha)}};
    } else {
      out = {{"red", nullptr}, {"green", nullptr}, {"blue", nullptr}, {"alpha", nullptr}};
    }
    out["name"] = c.description();
    return out;
  }

  // Requires layout.node to be set; dumpTree checks this only for the root.
  json::value node(const LayoutNode& layout) const {
    const Node& n = *layout.node;
    json::object out;
    out["kind"] = nodeKindName(n.kind);
    out["frame"] = frameJSON(layout.frame);
    // Per-kind fields mix the declared node n (strings, own colours, shapes, limits) with values
    // layout resolved from inherited attributes (font, foreground, line count, truncation, image
    // scale, accentability).
    switch (n.kind) {
      case NodeKind::text:
        out["text"] = n.string;
        out["font"] = layout.font.styleName();
        out["weight"] = layout.font.weightName();
        out["lineLimit"] = layout.lineLimit ? json::value(*layout.lineLimit) : json::value(nullptr);
        out["lineCount"] = layout.lineCount;
        out["truncated"] = layout.truncated;
        out["foregroundColor"] = color(layout.foreground);
        out["accentable"] = layout.accentable;
        break;
      case NodeKind::image: {
        json::object image;
        // Symbols always take the foreground colour, and assets only when found and marked as
        // template; pictures never do, because tinted starts false for them and their case leaves
        // it unchanged.
        bool tinted = n.imageSource == detail::ImageSource::symbol;
        switch (n.imageSource) {
          case detail::ImageSource::asset:
            image["source"] = "asset";
            image["name"] = n.string;
            image["found"] = layout.asset != nullptr;
            tinted = layout.asset && layout.asset->isTemplate;
            break;
          case detail::ImageSource::symbol:
            image["source"] = "symbol";
            image["name"] = n.string;
            image["found"] = hasSystemSymbol(n.string);
            break;
          case detail::ImageSource::picture:
            image["source"] = "picture";
            image["name"] = nullptr;
            // Pixel sizes appear only when the node actually holds a picture.
            if (n.picture) {
              image["pixelWidth"] = n.picture->width();
              image["pixelHeight"] = n.picture->height();
            }
            break;
        }
        image["resizable"] = n.resizable;
        image["accentedRenderingMode"] =
            n.accentedMode ? json::value(accentedRenderingModeName(*n.accentedMode))
                           : json::value(nullptr);
        // The image scale is the inherited value resolved by layout; interpolation is the node's
        // own setting, null when never set.
        image["imageScale"] = imageScaleName(layout.imageScale);
        image["interpolation"] = n.interpolation ? json::value(interpolationName(*n.interpolation))
                                                 : json::value(nullptr);
        out["image"] = std::move(image);
        if (tinted) out["foregroundColor"] = color(layout.foreground);
        out["accentable"] = layout.accentable;
        break;
      }
      case NodeKind::color:
        out["color"] = color(*n.color);
        out["accentable"] = layout.accentable;
        break;
      case NodeKind::shape:
        out["shape"] = shapeName(n.shape);
        out["cornerRadius"] = rounded(n.shape.cornerRadius);
        out["cornerStyle"] =
            n.shape.cornerStyle == RoundedCornerStyle::continuous ? "continuous" : "circular";
        // A shape without its own colour is painted with the inherited foreground, so the dump
        // shows the colour that will actually be used.
        if (n.paint == Node::Paint::fill) {
          out["fill"] = color(n.color.value_or(layout.foreground));
        } else {
          out["stroke"] = {{"color", color(n.color.value_or(layout.foreground))},
                           {"lineWidth", rounded(n.lineWidth)},
                           {"inside", n.paint == Node::Paint::strokeBorder}};
        }
        out["accentable"] = layout.accentable;
        break;
      case NodeKind::link:
        out["url"] = n.string;
        break;
      case NodeKind::label:
        out["title"] = n.string;
        break;
      case NodeKind::opacity:
        out["opacity"] = rounded(n.amount);
        break;
      case NodeKind::padding:
        out["padding"] = {{"top", rounded(n.insets.top)},
                          {"leading", rounded(n.insets.leading)},
                          {"bottom", rounded(n.insets.bottom)},
                          {"trailing", rounded(n.insets.trailing)}};
        break;
      case NodeKind::shadow:
        out["shadow"] = {{"color", n.color ? color(*n.color) : json::value(nullptr)},
                         {"radius", rounded(n.radius)},
                         {"x", rounded(n.offset.x)},
                         {"y", rounded(n.offset.y)}};
        break;
      case NodeKind::clipShape:
      case NodeKind::contentShape:
        out["shape"] = shapeName(n.shape);
        break;
      // Lists only the attributes this style node sets. setsLineLimit separates an explicit
      // lineLimit(nullopt), dumped as null, from an untouched limit, which leaves the key out.
      case NodeKind::style: {
        const detail::StyleChange& s = n.style;
        if (s.foreground) out["foregroundColor"] = color(*s.foreground);
        if (s.font) out["font"] = s.font->styleName();
        if (s.bold) out["bold"] = true;
        if (s.setsLineLimit) {
          out["lineLimit"] = s.lineLimit ? json::value(*s.lineLimit) : json::value(nullptr);
        }
        if (s.imageScale) out["imageScale"] = imageScaleName(*s.imageScale);
        if (s.accentable) out["widgetAccentable"] = *s.accentable;
        break;
      }
      // View::frame stores its fixed width and height as the ideal limits, so they are read back
      // from there.
      case NodeKind::frame:
        out["width"] = length(n.limits.idealWidth);
        out["height"] = length(n.limits.idealHeight);
        out["alignment"] = alignmentName(n.alignment);
        break;
      case NodeKind::flexibleFrame:
        out["minWidth"] = length(n.limits.minWidth);
        out["idealWidth"] = length(n.limits.idealWidth);
        out["maxWidth"] = length(n.limits.maxWidth);
        out["minHeight"] = length(n.limits.minHeight);
        out["idealHeight"] = length(n.limits.idealHeight);
        out["maxHeight"] = length(n.limits.maxHeight);
        out["alignment"] = alignmentName(n.alignment);
        break;
      case NodeKind::aspectRatio:
        out["ratio"] = length(n.ratio);
        out["contentMode"] = n.contentMode == ContentMode::fit ? "fit" : "fill";
        break;
      case NodeKind::zstack:
      case NodeKind::background:
      case NodeKind::overlay:
      case NodeKind::containerBackground:
        out["alignment"] = alignmentName(n.alignment);
        break;
      // A vstack uses only the horizontal alignment and an hstack only the vertical; the other
      // axis is filler set by their constructors.
      case NodeKind::vstack:
        out["alignment"] = horizontalName(n.alignment.horizontal);
        out["spacing"] = length(n.spacing);
        break;
      case NodeKind::hstack:
        out["alignment"] = verticalName(n.alignment.vertical);
        out["spacing"] = length(n.spacing);
        break;
      case NodeKind::spacer:
        // Spacer stores its minimum length in the spacing field.
        out["minLength"] = length(n.spacing);
        break;
      case NodeKind::lazyVGrid: {
        json::array columns;
        for (const GridItem& c : n.columns) {
          columns.push_back({{"minimum", length(c.minimum)},
                             {"maximum", length(c.maximum)},
                             {"spacing", length(c.spacing)}});
        }
        out["columns"] = std::move(columns);
        out["spacing"] = length(n.spacing);
        out["alignment"] = horizontalName(n.alignment.horizontal);
        break;
      }
      // These kinds carry nothing beyond their kind, frame and children.
      case NodeKind::empty:
      case NodeKind::geometryReader:
      case NodeKind::accessoryBackground:
      case NodeKind::unredacted:
      case NodeKind::onAppear:
        break;
    }
    // The "children" key is left out for leaves rather than written as an empty array.
    if (!layout.children.empty()) {
      json::array children;
      for (const LayoutNode& child : layout.children) children.push_back(node(child));
      out["children"] = std::move(children);
    }
    return out;
  }

 private:
  ColorScheme scheme_;
};

}  // namespace

// The container background is dumped as a separate top-level node. The root is null when the tree
// has no root node.
json::value dumpTree(const LayoutTree& tree) {
  Dumper dumper(tree.environment.colorScheme);
  json::object out;
  out["size"] = {{"width", rounded(tree.size.width)}, {"height", rounded(tree.size.height)}};
  out["family"] = widgetFamilyName(tree.environment.widgetFamily);
  out["renderingMode"] = widgetRenderingModeName(tree.environment.widgetRenderingMode);
  out["colorScheme"] = colorSchemeName(tree.environment.colorScheme);
  out["osVersion"] = tree.environment.osMajorVersion;
  out["containerBackground"] =
      tree.containerBackground ? dumper.node(*tree.containerBackground) : json::value(nullptr);
  out["root"] = tree.root.node ? dumper.node(tree.root) : json::value(nullptr);
  return out;
}

std::string dumpTreeJSON(const LayoutTree& tree) { return toJSONText(dumpTree(tree)); }

// Serialisation goes through the foundation JSON writer, which the header says writes numbers in
// their shortest round-trip form.
std::string toJSONText(const json::value& value) { return platform::jsonio::serialize(value); }

}  // namespace platform
