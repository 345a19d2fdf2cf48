/*
 * Sizes and positions a view tree. `layoutView` measures the root against the given size, centres
 * it, and then `place` walks the tree, writing each node's frame, inherited style, text metrics
 * and resolved asset picture into a `LayoutNode`. Measuring goes through a cache keyed by node,
 * style pointer and proposal, so `place` can re-ask a child with the same proposal it was measured
 * with and get the same answer. Styles are interned in a deque so their pointers stay stable and
 * can serve as keys. Asset lookups and geometry-reader contents are also computed once per layout.
 */
#include "platform/ui/Layout.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <numeric>
#include <unordered_map>

#include "platform/ui/SystemSymbols.h"
#include "platform/ui/detail/Node.h"
#include "platform/ui/detail/TextLayout.h"

namespace platform {

using detail::Node;
using detail::NodeKind;

namespace {

// Spacing between stack children, grid columns and grid rows when none is given, and the minimum
// length of a spacer without its own.
constexpr double kDefaultSpacing = 8;
// What a view that fills its space chooses when offered no particular size.
constexpr double kDefaultLength = 10;

// Attributes flowing down the tree.
struct Style {
  // The root style's values, which `derive` copies and overrides further down the tree.
  Color foreground = Color::primary();
  Font font;
  bool bold = false;
  std::optional<int> lineLimit;
  ImageScale imageScale = ImageScale::medium;
  bool accentable = false;

  [[nodiscard]] Font effectiveFont() const { return bold ? font.bold() : font; }
};

// Multiplies the font's point size to give a symbol's side. For example, body at medium is 17 ×
// 1.1 = 18.7 points.
double symbolScaleFactor(ImageScale scale) {
  switch (scale) {
    case ImageScale::small:
      return 0.85;
    case ImageScale::medium:
      return 1.1;
    case ImageScale::large:
      return 1.4;
  }
  return 1.1;
}

// Proposals as cache keys: a missing length is encoded as -1 (lengths are never negative).
double key(std::optional<double> length) { return length ? *length : -1; }

// Two measurements share a cache entry only for the same node, the same interned style and equal
// encoded lengths.
struct MeasureKey {
  const Node* node;
  const Style* style;
  double width;
  double height;
  friend bool operator==(const MeasureKey&, const MeasureKey&) = default;
};

// Combines the four member hashes with the usual multiply-by-31 scheme.
struct MeasureKeyHash {
  std::size_t operator()(const MeasureKey& k) const {
    std::size_t h = std::hash<const void*>()(k.node);
    h = h * 31 + std::hash<const void*>()(k.style);
    h = h * 31 + std::hash<double>()(k.width);
    h = h * 31 + std::hash<double>()(k.height);
    return h;
  }
};

// An unspecified length stays unspecified, and a specified one never goes below zero.
std::optional<double> shrink(std::optional<double> length, double by) {
  if (!length) return std::nullopt;
  return std::max(0.0, *length - by);
}

// What a fixed frame offers its child: its ideal lengths where set, else what it was offered.
ProposedSize frameChildProposal(const FlexibleFrame& f, ProposedSize p) {
  // Each axis is decided on its own, so a frame with only an ideal width still passes the offered
  // height through.
  return {f.idealWidth ? f.idealWidth : p.width, f.idealHeight ? f.idealHeight : p.height};
}

// What a flexible frame offers its child: the offer clamped to its limits, or its ideal length
// when offered none.
ProposedSize flexibleFrameChildProposal(const FlexibleFrame& f, ProposedSize p) {
  // For example, with minimum 50 and maximum 100, an offer of 200 becomes 100 and an offer of 20
  // becomes 50. The maximum is applied last, so it wins when it is below the minimum.
  auto limit = [](std::optional<double> proposed, std::optional<double> minimum,
                  std::optional<double> ideal, std::optional<double> maximum) {
    if (!proposed) return ideal;
    double length = *proposed;
    if (minimum) length = std::max(*minimum, length);
    if (maximum) length = std::min(*maximum, length);
    return std::optional<double>(length);
  };
  return {limit(p.width, f.minWidth, f.idealWidth, f.maxWidth),
          limit(p.height, f.minHeight, f.idealHeight, f.maxHeight)};
}

// Takes the insets off the offer. For example, a width of 100 with 16 points on each side offers
// 68.
ProposedSize paddedChildProposal(const EdgeInsets& e, ProposedSize p) {
  return {shrink(p.width, e.leading + e.trailing), shrink(p.height, e.top + e.bottom)};
}

// An explicit spacing of 0 makes a spacer able to shrink to nothing.
double spacerMinimum(const Node& spacer) { return spacer.spacing.value_or(kDefaultSpacing); }

// Holds the per-layout state: the interned styles, the derived-style map, the measure cache, the
// asset cache and the geometry-reader contents. It also holds a pointer to the tree being filled,
// which must outlive it.
class Layouter {
 public:
  Layouter(const EnvironmentValues& environment, LayoutTree* tree)
      : environment_(environment), tree_(tree) {
    // The first style is the root style. A deque keeps the addresses of earlier styles valid as
    // `derive` appends more.
    styles_.emplace_back();
  }

  const Style* rootStyle() const { return &styles_.front(); }

  // The single entry point for sizes. Calls from `computeSize` and from `place` both go through
  // the cache, so a subtree is computed once per distinct proposal and style.
  Size measure(const Node& node, ProposedSize p, const Style* style) {
    MeasureKey k{&node, style, key(p.width), key(p.height)};
    if (auto it = cache_.find(k); it != cache_.end()) return it->second;
    Size size = computeSize(node, p, style);
    cache_.emplace(k, size);
    return size;
  }

  void place(const Node& node, Rect frame, ProposedSize p, const Style* style, LayoutNode& out);

 private:
  Size computeSize(const Node& node, ProposedSize p, const Style* style);
  const Style* derive(const Style* parent, const Node& styleNode);
  Size imageNaturalSize(const Node& node, const Style& style);
  std::shared_ptr<const AssetImage> asset(const std::string& name);
  const Node& geometryContent(const Node& reader, Size size);

  struct StackPlan {
    Size size;
    std::vector<const Node*> children;
    std::vector<ProposedSize> proposals;
    std::vector<Size> sizes;
    std::vector<double> spacingBefore;
  };
  StackPlan planStack(const Node& node, ProposedSize p, const Style* style, bool horizontal);

  struct GridPlan {
    Size size;
    std::vector<const Node*> children;
    std::vector<double> columnX;
    std::vector<double> columnWidths;
    std::vector<double> rowY;
    std::vector<double> rowHeights;
    std::vector<Size> sizes;
  };
  GridPlan planGrid(const Node& node, ProposedSize p, const Style* style);

  Size aspectChildProposal(const Node& node, ProposedSize p, const Style* style,
                           ProposedSize* childProposal);

  const EnvironmentValues& environment_;
  LayoutTree* tree_;
  std::deque<Style> styles_;
  std::map<std::pair<const Style*, const Node*>, const Style*> derived_;
  std::unordered_map<MeasureKey, Size, MeasureKeyHash> cache_;
  std::map<std::string, std::shared_ptr<const AssetImage>> assets_;
  std::map<std::pair<const Node*, std::pair<double, double>>, View> geometry_;
};

// Gives one interned style per pair of parent style and style node, so repeated measuring returns
// the same pointer and keeps cache keys stable.
const Style* Layouter::derive(const Style* parent, const Node& styleNode) {
  auto k = std::make_pair(parent, &styleNode);
  if (auto it = derived_.find(k); it != derived_.end()) return it->second;
  Style style = *parent;
  const detail::StyleChange& change = styleNode.style;
  if (change.foreground) style.foreground = *change.foreground;
  if (change.font) style.font = *change.font;
  // Bold can only be switched on; a style node cannot turn it back off.
  if (change.bold) style.bold = true;
  // `setsLineLimit` lets a node set the limit to nullopt, removing an inherited limit, which a
  // plain optional could not express.
  if (change.setsLineLimit) style.lineLimit = change.lineLimit;
  if (change.imageScale) style.imageScale = *change.imageScale;
  if (change.accentable) style.accentable = *change.accentable;
  styles_.push_back(style);
  derived_.emplace(k, &styles_.back());
  return &styles_.back();
}

// Misses are cached as a null pointer, so the resolver is asked about each name at most once per
// layout, and without a resolver every asset is missing.
std::shared_ptr<const AssetImage> Layouter::asset(const std::string& name) {
  if (auto it = assets_.find(name); it != assets_.end()) return it->second;
  std::shared_ptr<const AssetImage> found;
  if (environment_.assetImages) {
    if (auto image = environment_.assetImages(name)) {
      found = std::make_shared<const AssetImage>(std::move(*image));
    }
  }
  assets_.emplace(name, found);
  return found;
}

// Non-resizable images keep this size whatever they are offered. Symbols and template assets
// follow the font and image scale, while pictures and other assets keep their own point size.
Size Layouter::imageNaturalSize(const Node& node, const Style& style) {
  double symbolSide = style.effectiveFont().pointSize() * symbolScaleFactor(style.imageScale);
  switch (node.imageSource) {
    case detail::ImageSource::symbol:
      // A name the system has no symbol of gives an empty image.
      if (!hasSystemSymbol(node.string)) return {};
      return {symbolSide, symbolSide};
    case detail::ImageSource::picture:
      if (!node.picture || node.picture->isEmpty()) return {};
      return {node.picture->pointWidth(), node.picture->pointHeight()};
    case detail::ImageSource::asset: {
      auto found = asset(node.string);
      if (!found) return {};
      if (found->isTemplate) {
        // Custom symbols size like system symbols, keeping their own proportions.
        if (found->size.height <= 0) return {symbolSide, symbolSide};
        // Height follows the symbol side and width keeps the asset's proportions. For example, an
        // asset of 20 × 10 at a side of 18.7 becomes 37.4 × 18.7.
        return {symbolSide * found->size.width / found->size.height, symbolSide};
      }
      return found->size;
    }
  }
  return {};
}

// Builds the reader's content once per reader and size, so measuring and placing use the same
// nodes.
const Node& Layouter::geometryContent(const Node& reader, Size size) {
  auto k = std::make_pair(&reader, std::make_pair(size.width, size.height));
  auto it = geometry_.find(k);
  if (it == geometry_.end()) {
    View content = reader.content ? reader.content(GeometryProxy{size}) : EmptyView();
    // The content is also added to the tree's retained views, which outlive this Layouter and its
    // map.
    tree_->retained.push_back(content);
    it = geometry_.emplace(k, content).first;
  }
  return it->second.node();
}

// Decides every child's proposal and size along one axis. Both measuring and placing call it with
// the same proposal, so their child sizes agree.
Layouter::StackPlan Layouter::planStack(const Node& node, ProposedSize p, const Style* style,
                                        bool horizontal) {
  StackPlan plan;
  for (const View& child : node.children) {
    // Empty children take neither room nor spacing.
    if (!child.isEmpty()) plan.children.push_back(&child.node());
  }
  const std::size_t n = plan.children.size();
  plan.proposals.resize(n);
  plan.sizes.resize(n);
  plan.spacingBefore.assign(n, 0);
  double totalSpacing = 0;
  for (std::size_t i = 1; i < n; ++i) {
    bool nextToSpacer = plan.children[i - 1]->kind == NodeKind::spacer ||
                        plan.children[i]->kind == NodeKind::spacer;
    // An explicit spacing applies everywhere. The default of 8 drops to 0 beside a spacer, so with
    // [text, spacer, text] the spacer alone separates the texts.
    plan.spacingBefore[i] = node.spacing.value_or(nextToSpacer ? 0 : kDefaultSpacing);
    totalSpacing += plan.spacingBefore[i];
  }

  std::optional<double> along = horizontal ? p.width : p.height;
  std::optional<double> cross = horizontal ? p.height : p.width;
  auto proposal = [&](std::optional<double> a) {
    return horizontal ? ProposedSize{a, cross} : ProposedSize{cross, a};
  };
  auto alongOf = [&](Size s) { return horizontal ? s.width : s.height; };

  auto spacerSize = [&](const Node&, double length) {
    return horizontal ? Size{length, 0} : Size{0, length};
  };

  // With no length along the axis, every child gets its ideal length and spacers get their
  // minimum.
  if (!along) {
    for (std::size_t i = 0; i < n; ++i) {
      const Node& child = *plan.children[i];
      plan.proposals[i] = proposal(std::nullopt);
      plan.sizes[i] = child.kind == NodeKind::spacer ? spacerSize(child, spacerMinimum(child))
                                                     : measure(child, plan.proposals[i], style);
    }
  } else {
    std::vector<double> flexibility(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Node& child = *plan.children[i];
      if (child.kind == NodeKind::spacer) {
        flexibility[i] = kInfinity;
        continue;
      }
      // Flexibility is how far a child can grow, from its length at an offer of zero to its length
      // at an infinite offer; a fixed image has 0.
      double minimum = alongOf(measure(child, proposal(0.0), style));
      double maximum = alongOf(measure(child, proposal(kInfinity), style));
      flexibility[i] = maximum - minimum;
    }
    // Views take their shares from the least to the most flexible; spacers come last and
    // split what the others leave, their minimum lengths kept back for them meanwhile.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      bool spacerA = plan.children[a]->kind == NodeKind::spacer;
      bool spacerB = plan.children[b]->kind == NodeKind::spacer;
      // Places spacers after every other child whatever their flexibility.
      if (spacerA != spacerB) return spacerB;
      return flexibility[a] < flexibility[b];
    });
    double reserved = 0;
    std::size_t spacersLeft = 0;
    for (const Node* child : plan.children) {
      if (child->kind == NodeKind::spacer) {
        // Spacers' minimums are held back while the other children take their shares, so the
        // others cannot use that room.
        reserved += spacerMinimum(*child);
        ++spacersLeft;
      }
    }
    double remaining = *along - totalSpacing;
    std::size_t othersLeft = n - spacersLeft;
    for (std::size_t i : order) {
      const Node& child = *plan.children[i];
      if (child.kind == NodeKind::spacer) {
        // Post-decrement divides by the number of spacers not yet sized, so the spacers split what
        // remains evenly.
        double share = std::max(0.0, remaining) / static_cast<double>(spacersLeft--);
        double length = std::max(spacerMinimum(child), share);
        plan.proposals[i] = proposal(length);
        plan.sizes[i] = spacerSize(child, length);
      } else {
        // For example, an HStack 100 wide with a 30-point image and a spacer of minimum 8: the
        // image is offered (100 − 8) / 1 = 92, takes 30, and the spacer gets the remaining 70.
        double share = std::max(0.0, remaining - reserved) / static_cast<double>(othersLeft--);
        plan.proposals[i] = proposal(share);
        plan.sizes[i] = measure(child, plan.proposals[i], style);
      }
      // Each child's actual size, not its offer, is taken off, so room a child declines passes to
      // the children after it.
      remaining -= alongOf(plan.sizes[i]);
    }
  }

  // The stack's length is the sum of its children plus the spacing; its thickness is the largest
  // child across the axis.
  double length = totalSpacing;
  double thickness = 0;
  for (const Size& s : plan.sizes) {
    length += alongOf(s);
    thickness = std::max(thickness, horizontal ? s.height : s.width);
  }
  plan.size = horizontal ? Size{length, thickness} : Size{thickness, length};
  return plan;
}

// Lays children out row by row across the columns. It sizes the columns from the offered width,
// then measures each child at its column's width with an unspecified height.
Layouter::GridPlan Layouter::planGrid(const Node& node, ProposedSize p, const Style* style) {
  GridPlan plan;
  for (const View& child : node.children) {
    if (!child.isEmpty()) plan.children.push_back(&child.node());
  }
  const auto& columns = node.columns;
  const std::size_t count = columns.size();
  double spacingTotal = 0;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    spacingTotal += columns[i].spacing.value_or(kDefaultSpacing);
  }
  double minimumWidth = spacingTotal;
  for (const GridItem& column : columns) minimumWidth += column.minimum;
  // An unspecified or infinite width falls back to the sum of the column minimums and the spacing.
  double width = (p.width && std::isfinite(*p.width)) ? std::max(*p.width, 0.0) : minimumWidth;

  // Flexible columns share what is left in order, each within its limits.
  double remaining = width - spacingTotal;
  plan.columnWidths.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Columns take their shares in order, each clamped to its limits. For example, a width of 200
    // with two columns of 50...80 and spacing 8 gives 80 and 80, for a used width of 168.
    double share = std::max(0.0, remaining) / static_cast<double>(count - i);
    double w =
        std::clamp(share, columns[i].minimum, std::max(columns[i].minimum, columns[i].maximum));
    plan.columnWidths[i] = w;
    remaining -= w;
  }
  double x = 0;
  for (std::size_t i = 0; i < count; ++i) {
    plan.columnX.push_back(x);
    x += plan.columnWidths[i] + (i + 1 < count ? columns[i].spacing.value_or(kDefaultSpacing) : 0);
  }
  double usedWidth = x;

  const double rowSpacing = node.spacing.value_or(kDefaultSpacing);
  plan.sizes.resize(plan.children.size());
  double y = 0;
  for (std::size_t start = 0; start < plan.children.size(); start += count) {
    double rowHeight = 0;
    for (std::size_t i = start; i < std::min(start + count, plan.children.size()); ++i) {
      plan.sizes[i] =
          measure(*plan.children[i], {plan.columnWidths[i - start], std::nullopt}, style);
      // A row is as tall as its tallest child; the last row may have fewer children than there are
      // columns.
      rowHeight = std::max(rowHeight, plan.sizes[i].height);
    }
    if (start > 0) y += rowSpacing;
    plan.rowY.push_back(y);
    plan.rowHeights.push_back(rowHeight);
    y += rowHeight;
  }
  plan.size = {usedWidth, y};
  return plan;
}

// The size an aspect-ratio modifier offers its child.
Size Layouter::aspectChildProposal(const Node& node, ProposedSize p, const Style* style,
                                   ProposedSize* childProposal) {
  // Uses the ideal size of the single child for the ratio when the node gives none, and as the
  // size when nothing is offered.
  const Node& child = node.children.front().node();
  Size ideal = measure(child, {}, style);
  double ratio = node.ratio.value_or(ideal.height > 0 ? ideal.width / ideal.height : 1);
  // A zero, negative, NaN or infinite ratio becomes 1.
  if (!(ratio > 0) || !std::isfinite(ratio)) ratio = 1;
  bool fit = node.contentMode == ContentMode::fit;
  std::optional<double> w = p.width;
  std::optional<double> h = p.height;
  // Infinite offers are treated as unspecified, so the size comes from the other axis or from the
  // ideal size.
  if (w && !std::isfinite(*w)) w.reset();
  if (h && !std::isfinite(*h)) h.reset();
  Size size;
  if (w && h) {
    // For example, an offer of 200 × 100 at ratio 1 is wider. Fit then takes 100 × 100 from the
    // height, and fill takes 200 × 200 from the width.
    bool wider = *w / std::max(*h, 1e-9) > ratio;
    if (fit == wider) {
      size = {*h * ratio, *h};
    } else {
      size = {*w, *w / ratio};
    }
    // A fitting child offered no height gets nothing, even when width is available.
    if (*h == 0 && fit) size = {0, 0};
  } else if (w) {
    size = {*w, *w / ratio};
  } else if (h) {
    size = {*h * ratio, *h};
  } else if (ideal.height > 0 && node.ratio) {
    size = {ideal.height * ratio, ideal.height};
  } else {
    size = ideal;
  }
  *childProposal = ProposedSize::of(size);
  // The returned size is the child's answer to the derived proposal, not the proposal itself.
  return measure(child, *childProposal, style);
}

Size Layouter::computeSize(const Node& node, ProposedSize p, const Style* style) {
  // Views that fill their space take what they are offered, and 10 on any axis offered nothing.
  auto fill = [&] {
    return Size{p.width.value_or(kDefaultLength), p.height.value_or(kDefaultLength)};
  };
  switch (node.kind) {
    case NodeKind::empty:
      return {};
    case NodeKind::color:
    case NodeKind::shape:
    case NodeKind::accessoryBackground:
    case NodeKind::geometryReader:
      return fill();
    case NodeKind::spacer: {
      double minimum = spacerMinimum(node);
      // Outside stacks a spacer takes the offer on both axes but never less than its minimum.
      return {std::max(minimum, p.width.value_or(minimum)),
              std::max(minimum, p.height.value_or(minimum))};
    }
    case NodeKind::text: {
      const Font font = style->effectiveFont();
      std::optional<int> lines = style->lineLimit;
      if (p.height && std::isfinite(*p.height)) {
        int fitting =
            std::max(1, static_cast<int>(std::floor(*p.height / detail::lineHeight(font) + 1e-6)));
        lines = lines ? std::min(*lines, fitting) : fitting;
      }
      return detail::measureText(node.string, font, p.width, lines).size;
    }
    case NodeKind::image: {
      Size natural = imageNaturalSize(node, *style);
      if (!node.resizable) return natural;
      // A resizable image takes the offer on each axis it gets and its natural length on the
      // others.
      return {p.width.value_or(natural.width), p.height.value_or(natural.height)};
    }
    case NodeKind::hstack:
    // A label is laid out as a horizontal stack of its children.
    case NodeKind::label:
      return planStack(node, p, style, true).size;
    case NodeKind::vstack:
      return planStack(node, p, style, false).size;
    case NodeKind::zstack: {
      Size size;
      for (const View& child : node.children) {
        if (child.isEmpty()) continue;
        // Every child gets the same offer, and the stack is as large as its largest child on each
        // axis.
        Size s = measure(child.node(), p, style);
        size.width = std::max(size.width, s.width);
        size.height = std::max(size.height, s.height);
      }
      return size;
    }
    case NodeKind::lazyVGrid:
      return planGrid(node, p, style).size;
    case NodeKind::frame: {
      const FlexibleFrame& f = node.limits;
      Size child = measure(node.children.front().node(), frameChildProposal(f, p), style);
      // Reports the ideal lengths where set, whatever the child chose.
      return {f.idealWidth.value_or(child.width), f.idealHeight.value_or(child.height)};
    }
    case NodeKind::flexibleFrame: {
      const FlexibleFrame& f = node.limits;
      Size child = measure(node.children.front().node(), flexibleFrameChildProposal(f, p), style);
      auto choose = [](double chosen, std::optional<double> proposed, std::optional<double> minimum,
                       std::optional<double> ideal, std::optional<double> maximum) {
        // For example, with no minimum, an infinite maximum, an offer of 300 and a child of 50,
        // the width becomes min(∞, max(50, 300)) = 300. An infinite maximum makes the frame fill
        // its offer.
        double offered = proposed ? *proposed : ideal.value_or(chosen);
        double length = chosen;
        if (minimum) length = std::max(*minimum, std::min(length, offered));
        if (maximum) length = std::min(*maximum, std::max(length, offered));
        return length;
      };
      return {choose(child.width, p.width, f.minWidth, f.idealWidth, f.maxWidth),
              choose(child.height, p.height, f.minHeight, f.idealHeight, f.maxHeight)};
    }
    case NodeKind::padding: {
      const EdgeInsets& e = node.insets;
      Size child = measure(node.children.front().node(), paddedChildProposal(e, p), style);
      // The insets are added back even when the offer was smaller than them.
      return {child.width + e.leading + e.trailing, child.height + e.top + e.bottom};
    }
    case NodeKind::aspectRatio: {
      ProposedSize childProposal;
      return aspectChildProposal(node, p, style, &childProposal);
    }
    case NodeKind::style:
      return measure(node.children.front().node(), p, derive(style, node));
    case NodeKind::link:
    case NodeKind::background:
    case NodeKind::overlay:
    case NodeKind::containerBackground:
    case NodeKind::opacity:
    case NodeKind::clipShape:
    case NodeKind::shadow:
    case NodeKind::contentShape:
    case NodeKind::unredacted:
    case NodeKind::onAppear:
      // These modifiers take the size of their first child.
      return measure(node.children.front().node(), p, style);
  }
  return {};
}

void Layouter::place(const Node& node, Rect frame, ProposedSize p, const Style* style,
                     LayoutNode& out) {
  out.node = &node;
  out.frame = frame;
  // Each node records the style in effect at it, so a renderer needs no style of its own.
  out.foreground = style->foreground;
  out.font = style->effectiveFont();
  out.lineLimit = style->lineLimit;
  out.imageScale = style->imageScale;
  out.accentable = style->accentable;

  auto placeChild = [&](const Node& child, Rect rect, ProposedSize proposal, const Style* s) {
    out.children.emplace_back();
    place(child, rect, proposal, s, out.children.back());
  };
  auto aligned = [&](Size size, Alignment alignment, Rect in) {
    return Rect{in.x + alignedOffset(alignment.horizontal, in.width, size.width),
                in.y + alignedOffset(alignment.vertical, in.height, size.height), size.width,
                size.height};
  };
  auto passThrough = [&](const Style* s) {
    const Node& child = node.children.front().node();
    placeChild(child, frame, p, s);
  };

  switch (node.kind) {
    case NodeKind::empty:
    case NodeKind::color:
    case NodeKind::shape:
    case NodeKind::accessoryBackground:
    case NodeKind::spacer:
      return;
    case NodeKind::text: {
      std::optional<int> lines = style->lineLimit;
      const Font font = style->effectiveFont();
      // Recounts the lines from the frame actually given, and stores the count and truncation for
      // the renderer.
      if (std::isfinite(frame.height)) {
        int fitting = std::max(
            1, static_cast<int>(std::floor(frame.height / detail::lineHeight(font) + 1e-6)));
        lines = lines ? std::min(*lines, fitting) : fitting;
      }
      auto metrics = detail::measureText(node.string, font, frame.width, lines);
      out.lineLimit = lines;
      out.lineCount = metrics.lineCount;
      out.truncated = metrics.truncated;
      return;
    }
    case NodeKind::image:
      // Attaches the cached asset picture, or null when it is missing, so the renderer does not
      // resolve names again.
      if (node.imageSource == detail::ImageSource::asset) out.asset = asset(node.string);
      return;
    case NodeKind::geometryReader: {
      Size size = frame.size();
      const Node& content = geometryContent(node, size);
      Size chosen = measure(content, ProposedSize::of(size), style);
      // The content is offered the reader's whole size and placed at the reader's top-leading
      // corner.
      placeChild(content, {frame.x, frame.y, chosen.width, chosen.height}, ProposedSize::of(size),
                 style);
      return;
    }
    case NodeKind::hstack:
    case NodeKind::vstack:
    case NodeKind::label: {
      bool horizontal = node.kind != NodeKind::vstack;
      // Same plan as in measuring, so each child's frame is the size it was measured at. Children
      // are aligned across the axis by the node's alignment.
      StackPlan plan = planStack(node, p, style, horizontal);
      double position = horizontal ? frame.x : frame.y;
      for (std::size_t i = 0; i < plan.children.size(); ++i) {
        position += plan.spacingBefore[i];
        Size s = plan.sizes[i];
        Rect rect =
            horizontal
                ? Rect{position,
                       frame.y + alignedOffset(node.alignment.vertical, frame.height, s.height),
                       s.width, s.height}
                : Rect{frame.x + alignedOffset(node.alignment.horizontal, frame.width, s.width),
                       position, s.width, s.height};
        placeChild(*plan.children[i], rect, plan.proposals[i], style);
        position += horizontal ? s.width : s.height;
      }
      return;
    }
    case NodeKind::zstack:
      for (const View& child : node.children) {
        if (child.isEmpty()) continue;
        Size s = measure(child.node(), p, style);
        placeChild(child.node(), aligned(s, node.alignment, frame), p, style);
      }
      return;
    case NodeKind::lazyVGrid: {
      GridPlan plan = planGrid(node, p, style);
      double originX =
          frame.x + alignedOffset(node.alignment.horizontal, frame.width, plan.size.width);
      const std::size_t count = node.columns.size();
      for (std::size_t i = 0; i < plan.children.size(); ++i) {
        std::size_t row = i / count;
        std::size_t column = i % count;
        Rect cell{originX + plan.columnX[column], frame.y + plan.rowY[row],
                  plan.columnWidths[column], plan.rowHeights[row]};
        placeChild(*plan.children[i], aligned(plan.sizes[i], Alignment::center(), cell),
                   {plan.columnWidths[column], std::nullopt}, style);
      }
      return;
    }
    case NodeKind::frame:
    case NodeKind::flexibleFrame: {
      ProposedSize childProposal = node.kind == NodeKind::frame
                                       ? frameChildProposal(node.limits, p)
                                       : flexibleFrameChildProposal(node.limits, p);
      const Node& child = node.children.front().node();
      Size s = measure(child, childProposal, style);
      // The child keeps its own size and is aligned inside the frame's rectangle.
      placeChild(child, aligned(s, node.alignment, frame), childProposal, style);
      return;
    }
    case NodeKind::padding: {
      const EdgeInsets& e = node.insets;
      ProposedSize childProposal = paddedChildProposal(e, p);
      // The inner rectangle never gets a negative width or height.
      Rect inner{frame.x + e.leading, frame.y + e.top,
                 std::max(0.0, frame.width - e.leading - e.trailing),
                 std::max(0.0, frame.height - e.top - e.bottom)};
      placeChild(node.children.front().node(), inner, childProposal, style);
      return;
    }
    case NodeKind::aspectRatio: {
      ProposedSize childProposal;
      Size s = aspectChildProposal(node, p, style, &childProposal);
      placeChild(node.children.front().node(), aligned(s, Alignment::center(), frame),
                 childProposal, style);
      return;
    }
    case NodeKind::background:
    case NodeKind::overlay: {
      const Node& primary = node.children[0].node();
      const Node& secondary = node.children[1].node();
      // The primary child fills the modifier's frame. The secondary one is offered that frame's
      // size and aligned within it.
      placeChild(primary, frame, p, style);
      ProposedSize secondaryProposal = ProposedSize::of(frame.size());
      Size s = measure(secondary, secondaryProposal, style);
      placeChild(secondary, aligned(s, node.alignment, frame), secondaryProposal, style);
      return;
    }
    case NodeKind::containerBackground: {
      if (!tree_->containerBackground) {
        // Claimed before the content is placed below, so the outermost declaration wins.
        tree_->containerBackground.emplace();
        const Node& content = node.children[1].node();
        Rect whole{0, 0, tree_->size.width, tree_->size.height};
        // The background content is measured and placed over the whole tree size, not over this
        // node's frame, and is stored apart from the main tree.
        Size s = measure(content, ProposedSize::of(whole.size()), style);
        LayoutNode background;
        place(content, aligned(s, node.alignment, whole), ProposedSize::of(whole.size()), style,
              background);
        tree_->containerBackground = std::move(background);
      }
      // The content, the first child, is placed as usual whether or not this node's background was
      // taken.
      passThrough(style);
      return;
    }
    case NodeKind::style:
      passThrough(derive(style, node));
      return;
    case NodeKind::link:
    case NodeKind::opacity:
    case NodeKind::clipShape:
    case NodeKind::shadow:
    case NodeKind::contentShape:
    case NodeKind::unredacted:
    case NodeKind::onAppear:
      passThrough(style);
      return;
  }
}

}  // namespace

// Measures the root against the full size and centres the chosen size. For example, 100 × 50 in
// 170 × 170 starts at (35, 60).
LayoutTree layoutView(const View& root, Size size, const EnvironmentValues& environment) {
  LayoutTree tree;
  tree.size = size;
  tree.environment = environment;
  tree.retained.push_back(root);
  // The layouter refers to the tree's own copy of the environment, which lives as long as the
  // tree.
  Layouter layouter(tree.environment, &tree);
  ProposedSize proposal = ProposedSize::of(size);
  Size chosen = layouter.measure(root.node(), proposal, layouter.rootStyle());
  Rect frame{(size.width - chosen.width) / 2, (size.height - chosen.height) / 2, chosen.width,
             chosen.height};
  layouter.place(root.node(), frame, proposal, layouter.rootStyle(), tree.root);
  return tree;
}

// Measures without placing. The scratch tree holds any geometry-reader content built during
// measuring and is discarded afterwards.
Size sizeThatFits(const View& view, ProposedSize proposal, const EnvironmentValues& environment) {
  LayoutTree scratch;
  scratch.environment = environment;
  Layouter layouter(scratch.environment, &scratch);
  return layouter.measure(view.node(), proposal, layouter.rootStyle());
}

}  // namespace platform
