#include "platform/ui/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>

#include "platform/ui/SystemSymbols.h"
#include "platform/ui/WidgetSizes.h"
#include "platform/ui/detail/AreaAverage.h"
#include "platform/ui/detail/CairoHandles.h"
#include "platform/ui/detail/Node.h"
#include "platform/ui/detail/PngEncoder.h"
#include "platform/ui/detail/RenderingModeTint.h"
#include "platform/ui/detail/ShadowMask.h"
#include "platform/ui/detail/Svg.h"
#include "platform/ui/detail/TextLayout.h"
#include "platform/ui/detail/Unpremultiply.h"

namespace platform {

using detail::ContextPtr;
using detail::fitsSurface;
using detail::Node;
using detail::NodeKind;
using detail::PatternPtr;
using detail::SurfacePtr;
using detail::usable;

namespace {

constexpr double kPi = std::numbers::pi;
// What the system shows behind a widget whose background it removed for the accented mode.
constexpr RGBA kAccentedBackdrop{0.13, 0.13, 0.15, 1};
// The lock screen's translucent widget backdrop.
constexpr RGBA kAccessoryBackdrop{0.5, 0.5, 0.5, 0.35};

void roundedRectPath(cairo_t* cr, Rect r, double radius) {
  radius = std::max(0.0, std::min({radius, r.width / 2, r.height / 2}));
  if (radius <= 0) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.maxX() - radius, r.y + radius, radius, -kPi / 2, 0);
  cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, kPi / 2);
  cairo_arc(cr, r.x + radius, r.maxY() - radius, radius, kPi / 2, kPi);
  cairo_arc(cr, r.x + radius, r.y + radius, radius, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

class Painter {
 public:
  Painter(const LayoutTree& tree, double scale)
      : tree_(tree), env_(tree.environment), tint_(env_), scale_(scale) {}

  void paint(cairo_t* cr, bool clipToWidgetShape) {
    drawContainerBackground(cr);
    draw(cr, tree_.root);
    // Cutting the corners away afterwards is much cheaper than drawing everything through a
    // rounded clip.
    if (clipToWidgetShape) clearOutsideWidgetShape(cr);
  }

 private:
  void clearOutsideWidgetShape(cairo_t* cr) {
    Rect whole{0, 0, tree_.size.width, tree_.size.height};
    if (env_.widgetFamily == WidgetFamily::accessoryCorner) {
      clearOutsideCornerSegment(cr, whole);
      return;
    }
    double radius = env_.widgetFamily == WidgetFamily::accessoryCircular
                        ? std::min(whole.width, whole.height) / 2
                        : widgetCornerRadius(env_.widgetFamily, env_.device);
    radius = std::min({radius, whole.width / 2, whole.height / 2});
    if (radius <= 0) return;
    cairo_save(cr);
    // Removing with an opaque source equals clearing, and cairo keeps it to the shape's extents.
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    // Each corner on its own: a path over the whole widget would make cairo visit every pixel.
    struct Corner {
      double x, y, angle;
    };
    const std::array<Corner, 4> corners{{{whole.x, whole.y, kPi},
                                         {whole.maxX(), whole.y, 3 * kPi / 2},
                                         {whole.maxX(), whole.maxY(), 0},
                                         {whole.x, whole.maxY(), kPi / 2}}};
    for (const Corner& corner : corners) {
      double cx = corner.x + (corner.x == whole.x ? radius : -radius);
      double cy = corner.y + (corner.y == whole.y ? radius : -radius);
      cairo_new_path(cr);
      cairo_move_to(cr, corner.x, corner.y);
      cairo_arc(cr, cx, cy, radius, corner.angle, corner.angle + kPi / 2);
      cairo_close_path(cr);
      cairo_fill(cr);
    }
    if (env_.widgetFamily == WidgetFamily::accessoryCircular && whole.width != whole.height) {
      // A circle in a non-square widget leaves bands beside it.
      double side = std::min(whole.width, whole.height);
      double x = (whole.width - side) / 2;
      double y = (whole.height - side) / 2;
      cairo_rectangle(cr, 0, 0, whole.width, y);
      cairo_rectangle(cr, 0, y + side, whole.width, whole.height - y - side);
      cairo_rectangle(cr, 0, 0, x, whole.height);
      cairo_rectangle(cr, x + side, 0, whole.width - x - side, whole.height);
      cairo_fill(cr);
    }
    cairo_restore(cr);
  }

  // A corner complication sits in the screen's top-leading corner; the watch shows the part of
  // its square inside a circle about the square's inner corner, so the outer edge follows the
  // rounded screen corner.
  static void clearOutsideCornerSegment(cairo_t* cr, Rect whole) {
    const double radius = widgetCornerSegmentRadius(whole.size());
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_new_path(cr);
    cairo_rectangle(cr, whole.x, whole.y, whole.width, whole.height);
    cairo_new_sub_path(cr);
    cairo_arc(cr, whole.maxX(), whole.maxY(), radius, 0, 2 * kPi);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
  }

  void drawContainerBackground(cairo_t* cr) {
    switch (env_.widgetRenderingMode) {
      case WidgetRenderingMode::accented:
        setSource(cr, kAccentedBackdrop);
        cairo_paint(cr);
        return;
      case WidgetRenderingMode::vibrant:
        return;
      case WidgetRenderingMode::fullColor:
        if (tree_.containerBackground) draw(cr, *tree_.containerBackground);
        return;
    }
  }

  // Sets a colour as the source, faded by the opacities of single primitives drawn directly.
  void setSource(cairo_t* cr, const RGBA& c) const {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alpha_);
  }

  [[nodiscard]] std::optional<RGBA> resolve(const Color& color) const {
    return color.resolve(env_.colorScheme);
  }

  void drawChildren(cairo_t* cr, const LayoutNode& node) {
    for (const LayoutNode& child : node.children) draw(cr, child);
  }

  void outlinePath(cairo_t* cr, const ShapeOutline& shape, Rect r) {
    switch (shape.kind) {
      case ShapeOutline::Kind::rectangle:
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        return;
      case ShapeOutline::Kind::roundedRectangle:
        roundedRectPath(cr, r, shape.cornerRadius);
        return;
      case ShapeOutline::Kind::capsule:
        roundedRectPath(cr, r, std::min(r.width, r.height) / 2);
        return;
      case ShapeOutline::Kind::circle:
        cairo_new_sub_path(cr);
        cairo_arc(cr, r.x + r.width / 2, r.y + r.height / 2, std::min(r.width, r.height) / 2, 0,
                  2 * kPi);
        cairo_close_path(cr);
        return;
      case ShapeOutline::Kind::containerRelative: {
        // Concentric with the widget's own corners.
        double inset =
            std::min({r.x, r.y, tree_.size.width - r.maxX(), tree_.size.height - r.maxY()});
        double radius = widgetCornerRadius(env_.widgetFamily, env_.device) - std::max(0.0, inset);
        roundedRectPath(cr, r, radius);
        return;
      }
    }
  }

  void drawShape(cairo_t* cr, const LayoutNode& layout) {
    const Node& node = *layout.node;
    auto color = resolve(node.color.value_or(layout.foreground));
    if (!color || color->alpha <= 0) return;
    setSource(cr, tint_.primitive(*color, layout.accentable));
    Rect r = layout.frame;
    cairo_new_path(cr);
    switch (node.paint) {
      case Node::Paint::fill:
        outlinePath(cr, node.shape, r);
        cairo_fill(cr);
        return;
      case Node::Paint::strokeBorder: {
        double half = node.lineWidth / 2;
        r = {r.x + half, r.y + half, std::max(0.0, r.width - node.lineWidth),
             std::max(0.0, r.height - node.lineWidth)};
        [[fallthrough]];
      }
      case Node::Paint::stroke:
        outlinePath(cr, node.shape, r);
        cairo_set_line_width(cr, node.lineWidth);
        cairo_stroke(cr);
        return;
    }
  }

  static cairo_filter_t filterFor(std::optional<ImageInterpolation> quality) {
    if (!quality) return CAIRO_FILTER_GOOD;
    switch (*quality) {
      case ImageInterpolation::none:
        return CAIRO_FILTER_NEAREST;
      case ImageInterpolation::low:
        return CAIRO_FILTER_FAST;
      case ImageInterpolation::medium:
        return CAIRO_FILTER_GOOD;
      case ImageInterpolation::high:
        return CAIRO_FILTER_BEST;
    }
    return CAIRO_FILTER_GOOD;
  }

  // Paints decoded pixels stretched over `frame`. A picture asked to keep hard pixel edges
  // (nearest neighbour) is area-averaged instead: point sampling draws a barcode's equal modules
  // one or two pixels wide at random (reduced, it drops or doubles them), and scanners then fail
  // on dense codes, and on wide-to-narrow codes such as Codabar even when enlarged. Averaging keeps
  // every bar's width exact and blends each edge over at most one pixel when enlarged.
  static void paintBitmap(cairo_t* cr, const Image& image, Rect frame,
                          cairo_filter_t filter = CAIRO_FILTER_GOOD) {
    if (image.isEmpty() || frame.width <= 0 || frame.height <= 0) return;
    if (filter == CAIRO_FILTER_NEAREST && paintAreaAveraged(cr, image, frame)) return;
    auto words = image.argb32();
    // cairo only reads a source surface; the pixels stay untouched.
    SurfacePtr surface(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(words.data())),
        CAIRO_FORMAT_ARGB32, image.width(), image.height(), image.stride()));
    if (!usable(surface)) return;
    cairo_save(cr);
    cairo_translate(cr, frame.x, frame.y);
    cairo_scale(cr, frame.width / image.width(), frame.height / image.height());
    cairo_set_source_surface(cr, surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), filter);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, image.width(), image.height());
    cairo_fill(cr);
    cairo_restore(cr);
  }

  // Draws `image` over `frame` averaged onto whole device pixels; false, drawing nothing, when the
  // drawing is rotated or flipped (pictures never are) or the picture cannot be resampled.
  static bool paintAreaAveraged(cairo_t* cr, const Image& image, Rect frame) {
    cairo_matrix_t toDevice;
    cairo_get_matrix(cr, &toDevice);
    if (toDevice.xy != 0 || toDevice.yx != 0 || toDevice.xx <= 0 || toDevice.yy <= 0) return false;
    const double left = toDevice.xx * frame.x + toDevice.x0;
    const double top = toDevice.yy * frame.y + toDevice.y0;
    const double right = toDevice.xx * frame.maxX() + toDevice.x0;
    const double bottom = toDevice.yy * frame.maxY() + toDevice.y0;
    auto averaged = detail::areaAverage(image, left, top, right, bottom);
    if (!averaged) return false;
    SurfacePtr surface(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(averaged->words.data()), CAIRO_FORMAT_ARGB32,
        averaged->width, averaged->height, averaged->width * 4));
    cairo_save(cr);
    // Device pixels map one to one; the frame's own edges still clip (and antialias) the picture.
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, surface.get(), averaged->x, averaged->y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_set_matrix(cr, &toDevice);
    cairo_rectangle(cr, frame.x, frame.y, frame.width, frame.height);
    cairo_fill(cr);
    cairo_restore(cr);
    return true;
  }

  // nullptr when the text does not parse or SVG drawing is unavailable; the picture then draws
  // as nothing.
  const detail::SvgDocument* svgDocument(const AssetImage& asset) {
    auto it = svgDocuments_.find(&asset);
    if (it == svgDocuments_.end()) {
      it = svgDocuments_.emplace(&asset, detail::SvgDocument::parse(asset.svg)).first;
    }
    return it->second ? &*it->second : nullptr;
  }

  void paintAsset(cairo_t* cr, const AssetImage& asset, Rect frame, cairo_filter_t filter) {
    if (asset.bitmap) {
      paintBitmap(cr, *asset.bitmap, frame, filter);
      return;
    }
    if (const detail::SvgDocument* document = svgDocument(asset)) document->render(cr, frame);
  }

  void drawImage(cairo_t* cr, const LayoutNode& layout) {
    const Node& node = *layout.node;
    Rect frame = layout.frame;
    if (frame.width <= 0 || frame.height <= 0) return;
    if (node.imageSource == detail::ImageSource::symbol) {
      auto color = resolve(layout.foreground);
      if (!color) return;
      setSource(cr, tint_.primitive(*color, layout.accentable));
      drawSystemSymbol(cr, node.string, frame);
      return;
    }
    const AssetImage* asset = layout.asset.get();
    if (node.imageSource == detail::ImageSource::asset && !asset) return;

    cairo_save(cr);
    cairo_rectangle(cr, frame.x, frame.y, frame.width, frame.height);
    cairo_clip(cr);
    cairo_push_group(cr);
    if (asset) {
      paintAsset(cr, *asset, frame, filterFor(node.interpolation));
    } else if (node.picture) {
      paintBitmap(cr, *node.picture, frame, filterFor(node.interpolation));
    }
    PatternPtr pattern(cairo_pop_group(cr));

    if (asset && asset->isTemplate) {
      // Template pictures are silhouettes in the foreground colour, like symbols.
      auto color = resolve(layout.foreground);
      if (color) {
        setSource(cr, tint_.primitive(*color, layout.accentable));
        cairo_mask(cr, pattern.get());
      }
    } else {
      detail::RenderingModeTint::recolor(
          pattern.get(), tint_.picture(layout.node->accentedMode, layout.accentable));
      cairo_set_source(cr, pattern.get());
      cairo_paint_with_alpha(cr, alpha_);
    }
    cairo_restore(cr);
  }

  void drawText(cairo_t* cr, const LayoutNode& layout) {
    auto color = resolve(layout.foreground);
    if (!color || color->alpha <= 0) return;
    // A hair of slack so the text breaks exactly where it was measured.
    const double width = layout.frame.width + 0.01;
    const Point origin{layout.frame.x, layout.frame.y};
    if (env_.widgetRenderingMode == WidgetRenderingMode::fullColor) {
      RGBA faded = *color;
      faded.alpha *= alpha_;
      detail::drawText(cr, layout.node->string, layout.font, width, layout.lineLimit, origin,
                       faded);
      return;
    }
    // Colour glyphs (emoji) ignore the source colour; tint them like pictures.
    RGBA glyphColor = tint_.glyphColor(*color, layout.accentable);
    glyphColor.alpha *= alpha_;
    cairo_save(cr);
    Rect bounds = inkBounds(layout);
    cairo_rectangle(cr, bounds.x, bounds.y, bounds.width, bounds.height);
    cairo_clip(cr);
    cairo_push_group(cr);
    detail::drawText(cr, layout.node->string, layout.font, width, layout.lineLimit, origin,
                     glyphColor);
    PatternPtr pattern(cairo_pop_group(cr));
    detail::RenderingModeTint::recolor(pattern.get(), tint_.glyphs(layout.accentable));
    cairo_set_source(cr, pattern.get());
    cairo_paint(cr);
    cairo_restore(cr);
  }

  // Whether the subtree draws one primitive only, so fading it equals fading its colour.
  static bool drawsOnePrimitive(const LayoutNode& layout) {
    const LayoutNode* node = &layout;
    while (true) {
      switch (node->node->kind) {
        case NodeKind::color:
        case NodeKind::shape:
        case NodeKind::text:
        case NodeKind::image:
        case NodeKind::accessoryBackground:
        case NodeKind::empty:
        case NodeKind::spacer:
          return true;
        case NodeKind::opacity:
        case NodeKind::style:
        case NodeKind::link:
        case NodeKind::frame:
        case NodeKind::flexibleFrame:
        case NodeKind::padding:
        case NodeKind::aspectRatio:
        case NodeKind::contentShape:
        case NodeKind::unredacted:
        case NodeKind::onAppear:
        case NodeKind::clipShape:
          if (node->children.size() != 1) return node->children.empty();
          node = &node->children.front();
          continue;
        default:
          return false;
      }
    }
  }

  // Where a subtree may paint: its frames, grown by shadows and strokes.
  static Rect inkBounds(const LayoutNode& layout) {
    Rect bounds = layout.frame;
    double grow = 0;
    if (layout.node->kind == NodeKind::shadow) {
      grow = 2 * layout.node->radius + 1 +
             std::max(std::abs(layout.node->offset.x), std::abs(layout.node->offset.y));
    } else if (layout.node->kind == NodeKind::shape) {
      grow = layout.node->lineWidth;
    } else if (layout.node->kind == NodeKind::text) {
      grow = layout.font.pointSize() / 2;  // glyphs may reach past their logical box
    }
    bounds = {bounds.x - grow, bounds.y - grow, bounds.width + 2 * grow, bounds.height + 2 * grow};
    for (const LayoutNode& child : layout.children) {
      Rect inner = inkBounds(child);
      double x = std::min(bounds.x, inner.x);
      double y = std::min(bounds.y, inner.y);
      bounds = {x, y, std::max(bounds.maxX(), inner.maxX()) - x,
                std::max(bounds.maxY(), inner.maxY()) - y};
    }
    return bounds;
  }

  void drawOpacity(cairo_t* cr, const LayoutNode& layout) {
    double amount = std::clamp(layout.node->amount, 0.0, 1.0);
    if (amount <= 0) return;
    if (amount >= 1) {
      drawChildren(cr, layout);
      return;
    }
    if (drawsOnePrimitive(layout)) {
      double saved = alpha_;
      alpha_ *= amount;
      drawChildren(cr, layout);
      alpha_ = saved;
      return;
    }
    // A group is as large as the clip; keep it to what the content can touch.
    cairo_save(cr);
    Rect bounds = inkBounds(layout);
    cairo_rectangle(cr, bounds.x, bounds.y, bounds.width, bounds.height);
    cairo_clip(cr);
    double saved = alpha_;
    alpha_ = 1;
    cairo_push_group(cr);
    drawChildren(cr, layout);
    cairo_pop_group_to_source(cr);
    alpha_ = saved;
    cairo_paint_with_alpha(cr, amount * alpha_);
    cairo_restore(cr);
  }

  void drawClip(cairo_t* cr, const LayoutNode& layout) {
    cairo_save(cr);
    cairo_new_path(cr);
    outlinePath(cr, layout.node->shape, layout.frame);
    cairo_clip(cr);
    drawChildren(cr, layout);
    cairo_restore(cr);
  }

  void drawShadow(cairo_t* cr, const LayoutNode& layout) {
    const Node& node = *layout.node;
    auto color = node.color ? resolve(*node.color) : std::nullopt;
    if (!color || color->alpha <= 0) {
      drawChildren(cr, layout);
      return;
    }
    detail::ShadowMask mask =
        detail::shadowMask(inkBounds(layout), node.radius, scale_, [&](cairo_t* inner) {
          double saved = alpha_;
          drawChildren(inner, layout);
          alpha_ = saved;
        });
    switch (mask.outcome) {
      case detail::ShadowMask::Outcome::nothing:
        return;
      case detail::ShadowMask::Outcome::contentOnly:
        drawChildren(cr, layout);
        return;
      case detail::ShadowMask::Outcome::ready:
        break;
    }
    cairo_save(cr);
    setSource(cr, tint_.primitive(*color, false));
    cairo_mask_surface(cr, mask.surface.get(), mask.area.x + node.offset.x,
                       mask.area.y + node.offset.y);
    cairo_restore(cr);
    drawChildren(cr, layout);
  }

  void draw(cairo_t* cr, const LayoutNode& layout) {
    const Node& node = *layout.node;
    switch (node.kind) {
      case NodeKind::empty:
      case NodeKind::spacer:
        return;
      case NodeKind::color: {
        auto color = resolve(*node.color);
        if (!color || color->alpha <= 0) return;
        setSource(cr, tint_.primitive(*color, layout.accentable));
        cairo_rectangle(cr, layout.frame.x, layout.frame.y, layout.frame.width,
                        layout.frame.height);
        cairo_fill(cr);
        return;
      }
      case NodeKind::shape:
        drawShape(cr, layout);
        return;
      case NodeKind::accessoryBackground:
        setSource(cr, kAccessoryBackdrop);
        cairo_new_path(cr);
        roundedRectPath(cr, layout.frame, std::min(layout.frame.width, layout.frame.height) / 2);
        cairo_fill(cr);
        return;
      case NodeKind::text:
        drawText(cr, layout);
        return;
      case NodeKind::image:
        drawImage(cr, layout);
        return;
      case NodeKind::background:
        if (layout.children.size() == 2) {
          draw(cr, layout.children[1]);
          draw(cr, layout.children[0]);
        }
        return;
      case NodeKind::opacity:
        drawOpacity(cr, layout);
        return;
      case NodeKind::clipShape:
        drawClip(cr, layout);
        return;
      case NodeKind::shadow:
        drawShadow(cr, layout);
        return;
      default:
        drawChildren(cr, layout);
        return;
    }
  }

  const LayoutTree& tree_;
  const EnvironmentValues& env_;
  detail::RenderingModeTint tint_;
  double scale_;
  // The fade of the primitive being drawn (opacity applied without a group).
  double alpha_ = 1;
  std::map<const AssetImage*, std::optional<detail::SvgDocument>> svgDocuments_;
};

double effectiveScale(const LayoutTree& tree, const RenderOptions& options) {
  double scale = options.scale > 0 && std::isfinite(options.scale) ? options.scale
                                                                   : tree.environment.displayScale;
  return scale > 0 && std::isfinite(scale) ? scale : 1;
}

// The last finished surface of this thread, kept for the next render of the same size: a fresh
// multi-megabyte surface is handed back to the system when destroyed and costs a page fault per
// 4 KiB when drawn into again, which is far slower than clearing memory already at hand.
thread_local SurfacePtr spareSurface;

// A render's surface; handed back as the spare when done with.
class RenderSurface {
 public:
  explicit RenderSurface(SurfacePtr surface) : surface_(std::move(surface)) {}
  RenderSurface(RenderSurface&&) noexcept = default;
  RenderSurface& operator=(RenderSurface&&) = delete;
  ~RenderSurface() {
    if (usable() && cairo_surface_get_reference_count(surface_.get()) == 1) {
      spareSurface = std::move(surface_);
    }
  }

  [[nodiscard]] cairo_surface_t* get() const { return surface_.get(); }
  [[nodiscard]] bool usable() const { return detail::usable(surface_); }

 private:
  SurfacePtr surface_;
};

// A cleared ARGB32 surface, the spare one when its size fits.
SurfacePtr clearSurface(int width, int height) {
  SurfacePtr spare = std::move(spareSurface);
  if (spare && cairo_image_surface_get_width(spare.get()) == width &&
      cairo_image_surface_get_height(spare.get()) == height) {
    cairo_surface_flush(spare.get());
    std::memset(cairo_image_surface_get_data(spare.get()), 0,
                static_cast<std::size_t>(cairo_image_surface_get_stride(spare.get())) * height);
    cairo_surface_mark_dirty(spare.get());
    return spare;
  }
  spare.reset();  // before the new one, so the memory can be taken again
  return SurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

RenderSurface renderSurface(const LayoutTree& tree, const RenderOptions& options) {
  const double scale = effectiveScale(tree, options);
  const double exactWidth = std::max(1.0, std::ceil(tree.size.width * scale - 1e-9));
  const double exactHeight = std::max(1.0, std::ceil(tree.size.height * scale - 1e-9));
  // A picture no surface can hold is no picture (the callers' empty result), not a broken one.
  if (!fitsSurface(exactWidth, exactHeight)) return RenderSurface(nullptr);
  RenderSurface surface(clearSurface(static_cast<int>(exactWidth), static_cast<int>(exactHeight)));
  if (!surface.usable()) return RenderSurface(nullptr);
  ContextPtr cr(cairo_create(surface.get()));
  cairo_scale(cr.get(), scale, scale);
  Painter(tree, scale).paint(cr.get(), options.clipToWidgetShape);
  cr.reset();
  cairo_surface_flush(surface.get());
  return surface;
}

}  // namespace

Image renderImage(const LayoutTree& tree, const RenderOptions& options) {
  RenderSurface surface = renderSurface(tree, options);
  if (!surface.usable()) return {};
  int width = cairo_image_surface_get_width(surface.get());
  int height = cairo_image_surface_get_height(surface.get());
  int stride = cairo_image_surface_get_stride(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    detail::unpremultiplyRow(
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride),
        width, &rgba[static_cast<std::size_t>(y) * width * 4]);
  }
  return Image::fromRGBA(width, height, rgba, effectiveScale(tree, options));
}

std::string renderPNG(const LayoutTree& tree, const RenderOptions& options) {
  RenderSurface surface = renderSurface(tree, options);
  if (!surface.usable()) return {};
  return detail::encodePNG(
      cairo_image_surface_get_data(surface.get()), cairo_image_surface_get_width(surface.get()),
      cairo_image_surface_get_height(surface.get()), cairo_image_surface_get_stride(surface.get()));
}

bool writePNG(const LayoutTree& tree, const std::filesystem::path& path,
              const RenderOptions& options) {
  std::string bytes = renderPNG(tree, options);
  if (bytes.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace platform
