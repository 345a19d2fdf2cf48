/*
 * Builds the immutable node tree behind View. Each constructor or modifier makes a fresh Node,
 * fills only the fields its kind uses, and hands it over as shared_ptr<const Node>, so a built
 * view is never changed and subtrees are shared by every view that contains them. Modifiers put
 * the receiver as the first child of a new node, and layering modifiers add their content as the
 * second child. The inherited-attribute modifiers all become style nodes that differ only in which
 * StyleChange field they set. ImageView's modifiers instead copy the image node itself and change
 * one field, so image options add no wrapper nodes.
 */
#include "platform/ui/View.h"

#include <utility>

#include "platform/ui/detail/Node.h"

namespace platform {

using detail::Node;
using detail::NodeKind;

namespace {

// Returns a mutable node so callers can fill it before it converts to shared_ptr<const Node>.
std::shared_ptr<Node> makeNode(NodeKind kind) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  return node;
}

std::shared_ptr<const Node> emptyNode() {
  // Built once on first use, with thread-safe static initialisation. Every default View shares
  // this node instead of allocating; isEmpty tests the kind, not this pointer.
  static const std::shared_ptr<const Node> empty = makeNode(NodeKind::empty);
  return empty;
}

}  // namespace

View::View() : node_(emptyNode()) {}

View::View(const Color& color) {
  auto node = makeNode(NodeKind::color);
  node->color = color;
  node_ = std::move(node);
}

bool View::isEmpty() const { return node_->kind == NodeKind::empty; }

namespace {

// A modifier node around `child`.
std::shared_ptr<Node> wrapping(NodeKind kind, const View& child) {
  // The receiver is always children[0]; background, overlay and containerBackground push their
  // content after it as children[1].
  auto node = makeNode(kind);
  node->children.push_back(child);
  return node;
}

}  // namespace

View View::frame(std::optional<double> width, std::optional<double> height,
                 Alignment alignment) const {
  auto node = wrapping(NodeKind::frame, *this);
  node->limits.idealWidth = width;
  node->limits.idealHeight = height;
  node->limits.alignment = alignment;
  // The alignment goes into both the limits and the node, and the dump reads node->alignment.
  node->alignment = alignment;
  return View(std::move(node));
}

View View::frame(const FlexibleFrame& limits) const {
  auto node = wrapping(NodeKind::flexibleFrame, *this);
  node->limits = limits;
  node->alignment = limits.alignment;
  return View(std::move(node));
}

// Chains down: padding(10) becomes padding(Edges::all(), 10), which becomes the insets 10 on every
// edge.
View View::padding(double amount) const { return padding(Edges::all(), amount); }

View View::padding(Edges edges, double amount) const { return padding(edges.insets(amount)); }

View View::padding(EdgeInsets insets) const {
  auto node = wrapping(NodeKind::padding, *this);
  node->insets = insets;
  return View(std::move(node));
}

View View::aspectRatio(std::optional<double> ratio, ContentMode mode) const {
  auto node = wrapping(NodeKind::aspectRatio, *this);
  // A nullopt ratio keeps the child's own ratio; scaledToFit and scaledToFill pass nullopt.
  node->ratio = ratio;
  node->contentMode = mode;
  return View(std::move(node));
}

View View::background(const View& content, Alignment alignment) const {
  auto node = wrapping(NodeKind::background, *this);
  node->children.push_back(content);
  node->alignment = alignment;
  return View(std::move(node));
}

View View::overlay(const View& content, Alignment alignment) const {
  auto node = wrapping(NodeKind::overlay, *this);
  node->children.push_back(content);
  node->alignment = alignment;
  return View(std::move(node));
}

// Built like background; the header says this content takes no space where it is declared.
View View::containerBackground(const View& content, Alignment alignment) const {
  auto node = wrapping(NodeKind::containerBackground, *this);
  node->children.push_back(content);
  node->alignment = alignment;
  return View(std::move(node));
}

View View::opacity(double value) const {
  auto node = wrapping(NodeKind::opacity, *this);
  node->amount = value;
  return View(std::move(node));
}

View View::clipShape(const ShapeOutline& shape) const {
  auto node = wrapping(NodeKind::clipShape, *this);
  node->shape = shape;
  return View(std::move(node));
}

View View::shadow(const Color& color, double radius, double x, double y) const {
  auto node = wrapping(NodeKind::shadow, *this);
  node->color = color;
  node->radius = radius;
  node->offset = {x, y};
  return View(std::move(node));
}

View View::contentShape(const ShapeOutline& shape) const {
  auto node = wrapping(NodeKind::contentShape, *this);
  node->shape = shape;
  return View(std::move(node));
}

namespace {

// The callback fills in the StyleChange, and fields it leaves unset inherit from above. Each call
// adds one node, so Text(a).bold().lineLimit(1) nests two style nodes, with the lineLimit node
// outermost.
View styled(const View& child, const std::function<void(detail::StyleChange&)>& change) {
  auto node = wrapping(NodeKind::style, child);
  change(node->style);
  return View(std::move(node));
}

}  // namespace

View View::foregroundColor(const Color& color) const {
  // The lambda runs inside styled before this returns, so capturing color by reference needs it
  // only for the duration of the call.
  return styled(*this, [&](detail::StyleChange& s) { s.foreground = color; });
}

View View::font(const Font& font) const {
  return styled(*this, [&](detail::StyleChange& s) { s.font = font; });
}

View View::bold() const {
  return styled(*this, [](detail::StyleChange& s) { s.bold = true; });
}

View View::lineLimit(std::optional<int> lines) const {
  return styled(*this, [&](detail::StyleChange& s) {
    // Marks that a limit was given, so lineLimit(std::nullopt), which removes an inherited limit,
    // differs from setting nothing.
    s.setsLineLimit = true;
    s.lineLimit = lines;
  });
}

View View::imageScale(ImageScale scale) const {
  return styled(*this, [&](detail::StyleChange& s) { s.imageScale = scale; });
}

View View::widgetAccentable(bool accentable) const {
  return styled(*this, [&](detail::StyleChange& s) { s.accentable = accentable; });
}

View View::unredacted() const { return View(wrapping(NodeKind::unredacted, *this)); }

View View::onAppear(std::function<void()> action) const {
  auto node = wrapping(NodeKind::onAppear, *this);
  // Stored only; the host runs it, not the layout pass.
  node->action = std::move(action);
  return View(std::move(node));
}

View EmptyView() { return View(); }

namespace {

std::shared_ptr<const Node> containerNode(NodeKind kind, Alignment alignment,
                                          std::optional<double> spacing, ViewList children) {
  // Shared by the stacks and Spacer; Spacer passes its minimum length as spacing and no children.
  auto node = makeNode(kind);
  node->alignment = alignment;
  node->spacing = spacing;
  node->children = std::move(children);
  return node;
}

std::shared_ptr<const Node> gridNode(std::vector<GridItem> columns, HorizontalAlignment alignment,
                                     std::optional<double> spacing, ViewList children) {
  auto node = makeNode(NodeKind::lazyVGrid);
  node->columns = std::move(columns);
  // An empty column list becomes one flexible column (minimum 10, maximum infinity), so every grid
  // has at least one column.
  if (node->columns.empty()) node->columns.push_back(GridItem::flexible());
  // Only the horizontal alignment is used; the vertical centre just fills the pair.
  node->alignment = {alignment, VerticalAlignment::center};
  node->spacing = spacing;
  node->children = std::move(children);
  return node;
}

std::shared_ptr<const Node> stringNode(NodeKind kind, std::string string,
                                       std::optional<View> child = std::nullopt) {
  auto node = makeNode(kind);
  node->string = std::move(string);
  // Link passes its label as the only child; Text passes none.
  if (child) node->children.push_back(*child);
  return node;
}

std::shared_ptr<const Node> geometryNode(std::function<View(const GeometryProxy&)> content) {
  auto node = makeNode(NodeKind::geometryReader);
  node->content = std::move(content);
  return node;
}

std::shared_ptr<const Node> pictureNode(Image picture) {
  auto node = makeNode(NodeKind::image);
  node->imageSource = detail::ImageSource::picture;
  node->picture = std::move(picture);
  return node;
}

std::shared_ptr<const Node> shapeNode(ShapeOutline outline) {
  auto node = makeNode(NodeKind::shape);
  node->shape = outline;
  return node;
}

}  // namespace

ZStack::ZStack(Alignment alignment, ViewList children)
    : View(containerNode(NodeKind::zstack, alignment, std::nullopt, std::move(children))) {}

VStack::VStack(HorizontalAlignment alignment, std::optional<double> spacing, ViewList children)
    : View(containerNode(NodeKind::vstack, {alignment, VerticalAlignment::center}, spacing,
                         std::move(children))) {}

HStack::HStack(VerticalAlignment alignment, std::optional<double> spacing, ViewList children)
    : View(containerNode(NodeKind::hstack, {HorizontalAlignment::center, alignment}, spacing,
                         std::move(children))) {}

Spacer::Spacer(std::optional<double> minLength)
    : View(containerNode(NodeKind::spacer, Alignment::center(), minLength, {})) {}

GeometryReader::GeometryReader(std::function<View(const GeometryProxy&)> content)
    : View(geometryNode(std::move(content))) {}

LazyVGrid::LazyVGrid(std::vector<GridItem> columns, HorizontalAlignment alignment,
                     std::optional<double> spacing, ViewList children)
    : View(gridNode(std::move(columns), alignment, spacing, std::move(children))) {}

Link::Link(std::string url, const View& label)
    : View(stringNode(NodeKind::link, std::move(url), label)) {}

namespace {

// A label lays out as its icon and its title side by side.
std::shared_ptr<const Node> labelNode(std::string title, const View& icon) {
  auto node = makeNode(NodeKind::label);
  // The icon comes first, then the title as a Text child; string keeps the title for the dump, and
  // 6 points separate the two.
  node->children = {icon, Text(title)};
  node->string = std::move(title);
  node->spacing = 6;
  return node;
}

}  // namespace

Label::Label(std::string title, const View& icon) : View(labelNode(std::move(title), icon)) {}

Text::Text(std::string text) : View(stringNode(NodeKind::text, std::move(text))) {}

ImageView::ImageView(Image picture) : View(pictureNode(std::move(picture))) {}

ImageView ImageView::named(std::string name) {
  auto node = makeNode(NodeKind::image);
  node->imageSource = detail::ImageSource::asset;
  node->string = std::move(name);
  return ImageView(std::shared_ptr<const Node>(std::move(node)));
}

ImageView ImageView::systemName(std::string name) {
  auto node = makeNode(NodeKind::image);
  node->imageSource = detail::ImageSource::symbol;
  node->string = std::move(name);
  return ImageView(std::shared_ptr<const Node>(std::move(node)));
}

ImageView ImageView::resizable() const {
  // Copies the whole current node, children included by shared reference, and changes one field.
  // The original ImageView keeps its node unchanged, and each chained call makes another copy.
  auto node = std::make_shared<Node>(this->node());
  node->resizable = true;
  return ImageView(std::shared_ptr<const Node>(std::move(node)));
}

ImageView ImageView::widgetAccentedRenderingMode(
    std::optional<WidgetAccentedRenderingMode> mode) const {
  auto node = std::make_shared<Node>(this->node());
  node->accentedMode = mode;
  return ImageView(std::shared_ptr<const Node>(std::move(node)));
}

ImageView ImageView::interpolation(ImageInterpolation quality) const {
  auto node = std::make_shared<Node>(this->node());
  node->interpolation = quality;
  return ImageView(std::shared_ptr<const Node>(std::move(node)));
}

// outline_ lets fill and stroke rebuild the shape. This plain node has no own colour, so it is
// painted with the inherited foreground.
Shape::Shape(ShapeOutline outline) : View(shapeNode(outline)), outline_(outline) {}

View Shape::fill(const Color& color) const {
  // Makes a new node rather than wrapping this one, so Rectangle().fill(c) gives a single shape
  // node instead of a nested one.
  auto node = makeNode(NodeKind::shape);
  node->shape = outline_;
  node->color = color;
  node->paint = Node::Paint::fill;
  return View(std::move(node));
}

View Shape::stroke(const Color& color, double lineWidth) const {
  auto node = makeNode(NodeKind::shape);
  node->shape = outline_;
  node->color = color;
  node->paint = Node::Paint::stroke;
  node->lineWidth = lineWidth;
  return View(std::move(node));
}

View Shape::strokeBorder(const Color& color, double lineWidth) const {
  auto node = makeNode(NodeKind::shape);
  node->shape = outline_;
  node->color = color;
  node->paint = Node::Paint::strokeBorder;
  node->lineWidth = lineWidth;
  return View(std::move(node));
}

// Value-initialised: rectangle kind, corner radius 0, circular corners.
ShapeOutline RectangleShape() { return {}; }
ShapeOutline RoundedRectangleShape(double cornerRadius, RoundedCornerStyle style) {
  return {ShapeOutline::Kind::roundedRectangle, cornerRadius, style};
}
ShapeOutline CircleShape() { return {ShapeOutline::Kind::circle, 0, RoundedCornerStyle::circular}; }
ShapeOutline CapsuleShape() {
  return {ShapeOutline::Kind::capsule, 0, RoundedCornerStyle::circular};
}
ShapeOutline ContainerRelativeShape() {
  // The only outline built here with continuous corners by default; circle and capsule carry
  // radius 0.
  return {ShapeOutline::Kind::containerRelative, 0, RoundedCornerStyle::continuous};
}

View AccessoryWidgetBackground() { return View(makeNode(NodeKind::accessoryBackground)); }

}  // namespace platform
