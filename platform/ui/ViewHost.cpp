/*
 * Builds a hosted view's body, lays it out, and walks the laid-out tree and its container
 * background for onAppear actions, naming each by its child-index path. An action runs only the
 * first time its path is seen. When any action ran, the body is built and laid out again so the
 * tree reflects stored state, for at most kMaxHostPasses passes, and the last tree is returned.
 */
#include "platform/ui/ViewHost.h"

#include <set>
#include <string>
#include <vector>

#include "platform/ui/detail/Node.h"

namespace platform {

namespace {

struct Appearance {
  std::string position;
  const std::function<void()>* action;
};

void collectAppearances(const LayoutNode& node, const std::string& position,
                        std::vector<Appearance>& out) {
  if (node.node && node.node->kind == detail::NodeKind::onAppear && node.node->action) {
    out.push_back({position, &node.node->action});
  }
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    // Paths differ by prefix: the root is "" with children "/0", "/1", while the background is
    // "background" with children "background/0".
    collectAppearances(node.children[i], position + "/" + std::to_string(i), out);
  }
}

}  // namespace

LayoutTree hostView(const ViewBody& body, Size size, const EnvironmentValues& environment) {
  std::set<std::string> appeared;
  LayoutTree tree;
  for (int pass = 0; pass < kMaxHostPasses; ++pass) {
    tree = layoutView(body(environment), size, environment);
    std::vector<Appearance> appearances;
    collectAppearances(tree.root, "", appearances);
    if (tree.containerBackground) {
      collectAppearances(*tree.containerBackground, "background", appearances);
    }
    bool ran = false;
    for (const Appearance& appearance : appearances) {
      // A failed insert means this path already ran its action in an earlier pass, so it is
      // skipped.
      if (!appeared.insert(appearance.position).second) continue;
      (*appearance.action)();
      ran = true;
    }
    // Nothing new appeared, so another rebuild would give the same tree.
    if (!ran) break;
  }
  return tree;
}

}  // namespace platform
