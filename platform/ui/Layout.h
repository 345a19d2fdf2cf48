// The layout pass: turns a view tree into frames, the way a stack-based UI toolkit does.
//
// A parent proposes a size to its child, the child chooses its own size, and the parent places it.
// Stacks offer their space to their children from the least to the most flexible, each child an
// equal share of what is left; spacers take what remains. Frames, padding and aspect ratios change
// the proposal on the way down and the chosen size on the way up. Geometry readers build their
// content here, from the size they are given.
//
// `layoutView` proposes the widget's size to the root and centres the root's chosen size in it.
// The result owns everything it refers to (the views and the content built by geometry readers),
// so it stays valid after the caller's views are gone. Layout never fails: unknown pictures
// measure as empty, and text that does not fit is truncated.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Environment.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace platform {

namespace detail {
struct Node;
}

// One placed node, in widget coordinates (points, origin at the widget's top-leading corner).
struct LayoutNode {
  const detail::Node* node = nullptr;
  Rect frame;

  // Inherited attributes in force at this node.
  Color foreground = Color::primary();
  Font font;
  std::optional<int> lineLimit;
  ImageScale imageScale = ImageScale::medium;
  bool accentable = false;

  // Text: lines laid out and whether the text was cut.
  int lineCount = 0;
  bool truncated = false;
  // Named pictures, as the catalogue gave them (null when missing or not a named picture).
  std::shared_ptr<const AssetImage> asset;

  std::vector<LayoutNode> children;
};

struct LayoutTree {
  Size size;
  EnvironmentValues environment;
  LayoutNode root;
  // The widget's container background, laid out over the whole widget (the outermost one wins).
  std::optional<LayoutNode> containerBackground;
  // Keeps the nodes that `LayoutNode::node` points into alive.
  std::vector<View> retained;
};

[[nodiscard]] LayoutTree layoutView(const View& root, Size size,
                                    const EnvironmentValues& environment);

// The size `view` chooses for `proposal`, with the attributes of a root view.
[[nodiscard]] Size sizeThatFits(const View& view, ProposedSize proposal,
                                const EnvironmentValues& environment);

}  // namespace platform
