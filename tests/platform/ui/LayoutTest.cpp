/*
 * Checks the layout engine by building view trees, laying them out at a given size and reading
 * positions and attributes back from the tree dump. Most tests call layoutView, then dumpTree,
 * then the TreeQuery helpers nodesOfKind and frameOf, which find nodes by kind in tree order;
 * sizeThatFits gives sizes without building a tree. Table-driven cases use SCOPED_TRACE so that a
 * failure names its case. Further tests cover how hostView reruns appear actions, the JSON form of
 * the dump and the table of widget sizes per device.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Layout.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewHost.h"
#include "platform/ui/WidgetSizes.h"
#include "tests/platform/ui/TreeQuery.h"

namespace platform {
namespace {

using testing::frameOf;
using testing::nodesOfKind;
using testing::number;

// Compares all four edges within 1e-6, so layouts that divide a width, such as a grid's thirds,
// still match exact expectations.
void expectRect(const Rect& actual, const Rect& expected) {
  constexpr double kTolerance = 1e-6;
  EXPECT_NEAR(actual.x, expected.x, kTolerance);
  EXPECT_NEAR(actual.y, expected.y, kTolerance);
  EXPECT_NEAR(actual.width, expected.width, kTolerance);
  EXPECT_NEAR(actual.height, expected.height, kTolerance);
}

// A rigid coloured box: the way tests mark a child whose place they check.
View box(double width, double height) { return View(Color::red()).frame(width, height); }

// The frames of the nodes of `kind`, in tree order.
std::vector<Rect> framesOf(const LayoutTree& tree, std::string_view kind) {
  auto dump = dumpTree(tree);
  std::vector<Rect> frames;
  // dump.at("root") is the laid-out view tree; the top level of the dump also carries widget-wide
  // entries such as colorScheme and family.
  for (const auto* node : nodesOfKind(dump.at("root"), kind)) frames.push_back(frameOf(*node));
  return frames;
}

TEST(Layout, CardLayoutSplitsHeightBetweenPaddedHeaderAndBoundedArea) {
  constexpr double kPadding = 10;
  std::optional<Size> offered;
  // The GeometryReader is offered the whole widget, so w and h are both 170 and the header and the
  // area below are sized as fractions of it.
  View root = ZStack({GeometryReader([&](const GeometryProxy& geo) {
    offered = geo.size;
    const double w = geo.size.width;
    const double h = geo.size.height;
    // With spacing 0 and a zero spacer, the header and the area touch: the header frame is 0.3 ×
    // 170 − 2 × 10 = 31 high, padding makes it 51, and the area is 0.7 × 170 = 119 high from y 51,
    // which fills the 170.
    return View(VStack(
        HorizontalAlignment::center, 0,
        {
            HStack({ImageView::systemName("star"), Text("Card").bold().lineLimit(1), Spacer()})
                .frame(std::nullopt, 0.3 * h - 2 * kPadding)
                .padding(kPadding),
            Spacer(0),
            HStack(
                {Spacer(0),
                 Rectangle()
                     .fill(Color::white())
                     .frame(w, 0.7 * h)
                     .frame(FlexibleFrame{
                         .minWidth = 0, .maxWidth = w, .minHeight = 0.7 * h, .maxHeight = 0.7 * h}),
                 Spacer(0)}),
        }));
  })});
  auto tree = layoutView(root, {170, 170}, {});

  ASSERT_TRUE(offered);
  EXPECT_EQ(*offered, (Size{170, 170}));
  auto dump = dumpTree(tree);
  auto paddings = nodesOfKind(dump.at("root"), "padding");
  ASSERT_EQ(paddings.size(), 1u);
  expectRect(frameOf(*paddings[0]), {0, 0, 170, 51});
  auto frames = nodesOfKind(dump.at("root"), "frame");
  ASSERT_EQ(frames.size(), 2u);
  expectRect(frameOf(*frames[0]), {10, 10, 150, 31});  // header: 0.3 H − 2 P
  expectRect(frameOf(*frames[1]), {0, 51, 170, 119});  // barcode area: 0.7 H
  // The header keeps its symbol and name on the leading side.
  auto images = nodesOfKind(dump.at("root"), "image");
  ASSERT_EQ(images.size(), 1u);
  // The trailing Spacer pushes the symbol to the leading edge, so it sits only the 10 points of
  // padding in.
  EXPECT_NEAR(frameOf(*images[0]).x, 10, 1e-6);
}

TEST(Layout, StacksSpaceChildrenAndSpacersTakeWhatIsLeft) {
  // boxStarts holds the start of each box along the stack's axis, in tree order; only the boxes
  // are frame nodes, so texts, colours and spacers are not counted.
  struct Case {
    const char* name;
    View stack;
    Size size;
    std::vector<double> boxStarts;  // x for horizontal stacks, y for vertical ones
    bool vertical = false;
  };
  // With the default spacing of 8, three 20-point boxes take 76 of 200 and are centred from (200 −
  // 76) / 2 = 62, giving 62, 90 and 118; in the overflow case 50 + 30 + 50 = 130 in 100 is centred
  // from −15, so the second box starts at −15 + 50 + 30 = 65.
  std::vector<Case> cases = {
      {"default spacing between views",
       HStack({box(20, 20), box(20, 20), box(20, 20)}),
       {200, 100},
       {62, 90, 118}},
      {"no default spacing next to a spacer",
       HStack({box(20, 20), Spacer(), box(20, 20)}),
       {200, 100},
       {0, 180}},
      {"spacer keeps its minimum even when it overflows",
       HStack({box(50, 20), Spacer(30), box(50, 20)}),
       {100, 100},
       {-15, 65}},
      {"explicit spacing also next to spacers",
       HStack(VerticalAlignment::center, 4, {box(20, 20), Spacer(0), box(20, 20)}),
       {100, 100},
       {0, 80}},
      {"two spacers share the rest", HStack({Spacer(), box(20, 20), Spacer()}), {100, 100}, {40}},
      {"vertical stack",
       VStack(HorizontalAlignment::center, 0, {box(20, 20), Spacer(0), box(20, 20)}),
       {100, 100},
       {0, 80},
       true},
      {"flexible view shares with a text and leaves room for the spacer's minimum",
       HStack({Text("Hi"), View(Color::blue()), Spacer()}),
       {200, 100},
       {}},
  };
  // Explicit spacing 4 around Spacer(0) leaves the spacer 100 − 40 − 8 = 52, so the second box
  // starts at 80; two spacers around one box split the remaining 80 and put it at 40. The last
  // case has no boxes, so here only its empty frame count is checked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = layoutView(c.stack, c.size, {});
    auto frames = framesOf(tree, "frame");
    ASSERT_EQ(frames.size(), c.boxStarts.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_NEAR(c.vertical ? frames[i].y : frames[i].x, c.boxStarts[i], 1e-6) << i;
    }
  }

  // The colour takes everything but the text, its spacing and the spacer's 8 points.
  auto tree = layoutView(HStack({Text("Hi"), View(Color::blue()), Spacer()}), {200, 100}, {});
  auto text = framesOf(tree, "text").at(0);
  auto color = framesOf(tree, "color").at(0);
  // The colour starts 8 after the text, the default spacing between two views, and ends at 192
  // because the trailing Spacer keeps a minimum of 8 and takes no spacing of its own.
  EXPECT_NEAR(color.x, text.maxX() + 8, 1e-6);
  EXPECT_NEAR(color.maxX(), 192, 1e-6);
}

TEST(Layout, FramesAndPaddingChooseSizes) {
  struct Case {
    const char* name;
    View view;
    ProposedSize proposal;
    Size expected;
  };
  View fixed = box(20, 20);
  // A rigid child keeps its own size inside a flexible frame only where the limits allow: the
  // unbounded maximum takes all 200 of the width but only the child's 20 of height, and minWidth
  // 50 wins over an offer of 10. Default padding turns 20 into 52, so 16 on each edge.
  std::vector<Case> cases = {
      {"fixed width keeps the offered height",
       View(Color::red()).frame(50, std::nullopt),
       {200, 100},
       {50, 100}},
      {"maximum clamps a filling child",
       View(Color::red()).frame(FlexibleFrame{.maxWidth = 80}),
       {200, 100},
       {80, 100}},
      {"minimum grows past the offer",
       View(Color::red()).frame(FlexibleFrame{.minWidth = 120}),
       {100, 100},
       {120, 100}},
      {"unbounded maximum fills around a rigid child",
       fixed.frame(FlexibleFrame{.minWidth = 0, .maxWidth = kInfinity}),
       {200, 100},
       {200, 20}},
      {"minimum around a rigid child",
       fixed.frame(FlexibleFrame{.minWidth = 50}),
       {10, 100},
       {50, 20}},
      {"maximum below a rigid child",
       fixed.frame(FlexibleFrame{.maxWidth = 10}),
       {200, 100},
       {10, 20}},
      {"equal height limits",
       fixed.frame(FlexibleFrame{.minHeight = 30, .maxHeight = 30}),
       {200, 100},
       {20, 30}},
      {"ideal width answers an open offer",
       View(Color::red()).frame(FlexibleFrame{.idealWidth = 40}),
       {},
       {40, 10}},
      {"horizontal padding", fixed.padding(Edges::horizontal(), 5), {}, {30, 20}},
      {"default padding on all edges", fixed.padding(), {}, {52, 52}},
      {"padding shrinks the offer",
       View(Color::red()).padding(EdgeInsets{1, 2, 3, 4}),
       {100, 100},
       {100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // sizeThatFits answers the proposal without placing anything; an empty proposal {} leaves both
    // axes open, and there the colour with idealWidth 40 reports 40 by 10.
    Size size = sizeThatFits(c.view, c.proposal, {});
    EXPECT_NEAR(size.width, c.expected.width, 1e-6);
    EXPECT_NEAR(size.height, c.expected.height, 1e-6);
  }
}

TEST(Layout, FramesAndPaddingPlaceTheirChild) {
  auto tree = layoutView(
      box(20, 20).frame(FlexibleFrame{
          .maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::bottomTrailing()}),
      {100, 60}, {});
  // A 100 × 60 frame with bottom-trailing alignment puts the 20 × 20 box at 100 − 20 = 80 across
  // and 60 − 20 = 40 down.
  expectRect(framesOf(tree, "frame").at(0), {80, 40, 20, 20});

  tree = layoutView(View(Color::red()).padding(EdgeInsets{1, 2, 3, 4}), {100, 100}, {});
  // EdgeInsets{1, 2, 3, 4} reads as top, leading, bottom, trailing: the colour starts at (2, 1)
  // and keeps 100 − 2 − 4 = 94 by 100 − 1 − 3 = 96.
  expectRect(framesOf(tree, "color").at(0), {2, 1, 94, 96});
}

TEST(Layout, ResizableImageScaledToFitKeepsItsAspectRatio) {
  // A 100 × 50 opaque white picture, wider than tall, so that fitting and filling give different
  // results.
  std::vector<std::uint8_t> pixels(100 * 50 * 4, 255);
  Image wide = Image::fromRGBA(100, 50, pixels);
  struct Case {
    const char* name;
    View view;
    Rect expected;
  };
  // Expected rects are relative to the frame: fitting 100 × 50 into 80 × 80 scales by 0.8 to 80 ×
  // 40, centred at y 20; filling scales by 80 / 50 = 1.6 to 160 × 80, centred at x −40; a picture
  // that is not resizable stays 100 × 50 and overhangs from (−10, 15).
  std::vector<Case> cases = {
      {"fit in a square", ImageView(wide).resizable().scaledToFit().frame(80, 80), {0, 20, 80, 40}},
      {"fit in a tall frame",
       ImageView(wide).resizable().scaledToFit().frame(40, 100),
       {0, 40, 40, 20}},
      {"fill a square",
       ImageView(wide).resizable().scaledToFill().frame(80, 80),
       {-40, 0, 160, 80}},
      {"not resizable keeps its size",
       ImageView(wide).scaledToFit().frame(80, 80),
       {-10, 15, 100, 50}},
      {"explicit ratio",
       ImageView(wide).resizable().aspectRatio(1, ContentMode::fit).frame(80, 40),
       {20, 0, 40, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The offer is at least 80 high so it never clips an expected height; subtracting the frame's
    // origin below makes the check independent of where the frame lands in the widget.
    auto tree = layoutView(c.view, {80, std::max(80.0, c.expected.height)}, {});
    auto frame = framesOf(tree, "frame").at(0);
    auto image = framesOf(tree, "image").at(0);
    expectRect({image.x - frame.x, image.y - frame.y, image.width, image.height}, c.expected);
  }
}

TEST(Layout, GridRowsAndColumnsShareTheWidth) {
  ViewList cells;
  // Seven cells with no width of their own but a fixed height of 30, so the flexible columns
  // decide their widths.
  for (int i = 0; i < 7; ++i) cells.push_back(View(Color::clear()).frame(std::nullopt, 30));
  // After the insert the EmptyView is the third child; the test expects only the seven clear cells
  // as frame nodes, laid out with no gap for it.
  cells.insert(cells.begin() + 2, EmptyView());  // takes no cell
  std::vector<GridItem> columns(3, GridItem::flexible());
  auto tree = layoutView(LazyVGrid(columns, HorizontalAlignment::center, 10, cells).padding(10),
                         {364, 170}, {});
  auto frames = framesOf(tree, "frame");
  ASSERT_EQ(frames.size(), 7u);
  // The 364-point widget less 10 of padding on each side leaves 344; two 8-point gaps between
  // three columns leave 328, so each column is 109.33.
  const double column = (344.0 - 2 * 8) / 3;
  const double top = 10 + (150.0 - 110) / 2;  // three rows of 30 and two gaps of 10, centred
  // Cell i sits in column i % 3 and row i / 3. Rows are 30 high plus the grid's spacing of 10, and
  // cell 6 starts the third row alone at x 10.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    expectRect(frames[i], {10 + static_cast<double>(i % 3) * (column + 8),
                           top + static_cast<double>(i / 3) * 40, column, 30});
  }
  // The grid reports its content height, 3 × 30 + 2 × 10, not the 150 it was offered.
  EXPECT_NEAR(framesOf(tree, "lazyVGrid").at(0).height, 110, 1e-6);
}

TEST(Layout, ZStackAlignsChildren) {
  struct Case {
    Alignment alignment;
    Point expected;
  };
  for (const Case& c : std::vector<Case>{{Alignment::topLeading(), {0, 0}},
                                         {Alignment::center(), {40, 20}},
                                         {Alignment::bottomTrailing(), {80, 40}},
                                         {Alignment::top(), {40, 0}},
                                         {Alignment::trailing(), {80, 20}}}) {
    // The 100 × 60 box fills the offer, so the 20 × 20 box is offset by 0, 40 or 80 across and 0,
    // 20 or 40 down: none, half or all of the leftover 80 × 40.
    auto tree = layoutView(ZStack(c.alignment, {box(100, 60), box(20, 20)}), {100, 60}, {});
    // Index 1 is the small box because framesOf lists nodes in tree order and it is the second
    // child.
    auto small = framesOf(tree, "frame").at(1);
    EXPECT_NEAR(small.x, c.expected.x, 1e-6);
    EXPECT_NEAR(small.y, c.expected.y, 1e-6);
  }
}

TEST(Layout, TextHonoursLineLimitAndOfferedHeight) {
  const std::string longText =
      "A rather long card name that cannot possibly fit on one line of a small widget";
  struct Case {
    const char* name;
    View view;
    Size size;
    int lines;
    bool truncated;
  };
  // The last case sets no lineLimit: the 20-point offered height alone leaves room for one caption
  // line, so the text truncates.
  std::vector<Case> cases = {
      {"one line", Text(longText).lineLimit(1), {100, 200}, 1, true},
      {"two lines", Text(longText).lineLimit(2), {100, 200}, 2, true},
      {"no limit wraps all", Text(longText), {100, 400}, -1, false},
      {"short text", Text("Hi").lineLimit(1), {100, 200}, 1, false},
      {"offered height limits lines", Text(longText).font(Font::caption()), {100, 20}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dump = dumpTree(layoutView(c.view, c.size, {}));
    auto texts = nodesOfKind(dump.at("root"), "text");
    ASSERT_EQ(texts.size(), 1u);
    // lineCount and truncated come from the dump's text node; a lines value of −1 marks a case
    // with no limit, where the test only requires more than two lines.
    int lines = static_cast<int>(texts[0]->at("lineCount").as_int64());
    if (c.lines > 0) {
      EXPECT_EQ(lines, c.lines);
    } else {
      EXPECT_GT(lines, 2);
    }
    EXPECT_EQ(texts[0]->at("truncated").as_bool(), c.truncated);
    Rect frame = frameOf(*texts[0]);
    // However the text wraps, its frame never grows wider than the offered width.
    EXPECT_LE(frame.width, c.size.width + 1e-6);
    EXPECT_GT(frame.height, 0);
  }
}

TEST(Layout, LabelPutsItsIconBeforeItsTitleOnOneLine) {
  auto dump =
      dumpTree(layoutView(Label("Quillory", ImageView::systemName("barcode")), {257, 26}, {}));
  auto labels = nodesOfKind(dump.at("root"), "label");
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0]->at("title"), "Quillory");
  Rect icon = frameOf(*nodesOfKind(dump.at("root"), "image").at(0));
  const auto* title = nodesOfKind(dump.at("root"), "text").at(0);
  Rect text = frameOf(*title);
  EXPECT_EQ(title->at("text"), "Quillory");
  EXPECT_EQ(title->at("lineCount").as_int64(), 1);
  EXPECT_LT(icon.maxX(), text.x);
  // Icon and title are both centred on half the 26-point height.
  EXPECT_NEAR(icon.y + icon.height / 2, 13, 1e-6);
  EXPECT_NEAR(text.y + text.height / 2, 13, 1e-6);
}

TEST(Layout, InheritedAttributesFlowDownAndNearestWins) {
  // The outer modifiers set colour, font, weight, image scale and accentability for every child;
  // the inner text's own colour and widgetAccentable(false) override them because the nearest
  // setting wins.
  View view = VStack({
                         Text("outer"),
                         Text("inner").foregroundColor(Color::red()).widgetAccentable(false),
                         ImageView::systemName("star"),
                     })
                  .foregroundColor(Color::white())
                  .font(Font::caption())
                  .bold()
                  .imageScale(ImageScale::large)
                  .widgetAccentable();
  auto dump = dumpTree(layoutView(view, {170, 170}, {}));
  auto texts = nodesOfKind(dump.at("root"), "text");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->at("foregroundColor").at("name"), "white");
  EXPECT_EQ(texts[0]->at("font"), "caption");
  EXPECT_EQ(texts[0]->at("weight"), "bold");
  EXPECT_TRUE(texts[0]->at("accentable").as_bool());
  EXPECT_EQ(texts[1]->at("foregroundColor").at("name"), "red");
  EXPECT_FALSE(texts[1]->at("accentable").as_bool());
  auto images = nodesOfKind(dump.at("root"), "image");
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]->at("image").at("imageScale"), "large");
  // A large symbol in the caption font is larger than a medium one.
  auto medium =
      dumpTree(layoutView(ImageView::systemName("star").font(Font::caption()), {170, 170}, {}));
  // The comparison keeps the caption font and changes only the image scale, so the large scale set
  // on the stack must reach the symbol.
  EXPECT_GT(frameOf(*images[0]).width, frameOf(*nodesOfKind(medium.at("root"), "image")[0]).width);
}

TEST(TreeDump, DescribesLinksOpacityPaddingShadowAndContainerBackground) {
  View tile =
      Link("quillory://ABC", RoundedRectangle(10)
                                 .fill(Color::blue())
                                 .opacity(0.9)
                                 .shadow(Color(Color::RGBColorSpace::sRGBLinear, 0, 0.2), 1, 0, 1)
                                 .overlay(RoundedRectangle(10).stroke(Color::white(), 0.25))
                                 .padding(Edges::horizontal(), 10));
  // containerBackground is taken out of the content and reported at the top level of the dump.
  View root = tile.containerBackground(Color::green())
                  .containerBackground(Color::clear());  // the outermost declaration wins
  EnvironmentValues environment;
  environment.colorScheme = ColorScheme::dark;
  auto tree = layoutView(root, {170, 170}, environment);
  auto dump = dumpTree(tree);
  const auto& top = dump.as_object();
  EXPECT_EQ(top.at("colorScheme"), "dark");
  // The environment sets only the colour scheme, yet the dump still reports the family as
  // systemSmall.
  EXPECT_EQ(top.at("family"), "systemSmall");

  auto links = nodesOfKind(top.at("root"), "link");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0]->at("url"), "quillory://ABC");
  auto opacities = nodesOfKind(top.at("root"), "opacity");
  ASSERT_EQ(opacities.size(), 1u);
  EXPECT_DOUBLE_EQ(number(opacities[0]->at("opacity")), 0.9);
  auto paddings = nodesOfKind(top.at("root"), "padding");
  ASSERT_EQ(paddings.size(), 1u);
  // Edges::horizontal() pads only the leading and trailing edges, so top stays 0.
  EXPECT_DOUBLE_EQ(number(paddings[0]->at("padding").at("leading")), 10);
  EXPECT_DOUBLE_EQ(number(paddings[0]->at("padding").at("top")), 0);
  auto shadows = nodesOfKind(top.at("root"), "shadow");
  ASSERT_EQ(shadows.size(), 1u);
  const auto& shadow = shadows[0]->at("shadow");
  EXPECT_DOUBLE_EQ(number(shadow.at("color").at("alpha")), 0.2);
  EXPECT_DOUBLE_EQ(number(shadow.at("color").at("red")), 0);
  // The arguments after the shadow's colour appear in the dump as radius 1 and y 1.
  EXPECT_DOUBLE_EQ(number(shadow.at("radius")), 1);
  EXPECT_DOUBLE_EQ(number(shadow.at("y")), 1);
  auto shapes = nodesOfKind(top.at("root"), "shape");
  // The fill and the overlay's stroke are two shape nodes, the fill first in tree order.
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0]->at("fill").at("name"), "blue");
  EXPECT_DOUBLE_EQ(number(shapes[1]->at("stroke").at("lineWidth")), 0.25);
  EXPECT_EQ(shapes[1]->at("stroke").at("color").at("name"), "white");

  // The container background covers the widget and takes no room from the content.
  ASSERT_TRUE(top.at("containerBackground").is_object());
  const auto& background = top.at("containerBackground").as_object();
  EXPECT_EQ(background.at("color").at("name"), "clear");
  expectRect(frameOf(background), {0, 0, 170, 170});
  // The padding node also spans the full 170 × 170, so the background took no room from the
  // content.
  expectRect(frameOf(*paddings[0]), {0, 0, 170, 170});

  // The text form is JSON with numbers in their shortest form.
  std::string text = dumpTreeJSON(tree);
  // Parsing the text and writing it out again gives the same string, so the dump is already in the
  // serializer's form; 0.9 and 170 appear with no extra digits or decimal point.
  EXPECT_EQ(toJSONText(boost::json::parse(text)), text);
  EXPECT_NE(text.find("\"opacity\":0.9,"), std::string::npos);
  EXPECT_NE(text.find("\"width\":170,"), std::string::npos);
}

TEST(ViewHost, AppearActionStoresStateAndTheBodyIsRebuiltOnce) {
  struct Counter {
    State<int> appearances{0};
    State<std::string> text{"before"};
    View body(const EnvironmentValues&) const {
      // The action captures a copy of the view; the test expects that copy's State to share
      // storage with view, because the final check reads 1 through the original.
      return Text(text.get()).onAppear([*this] {
        appearances.set(appearances.get() + 1);
        text.set("after");
      });
    }
  };
  Counter view;
  // hostView runs the appear action after the first layout and builds the body again, so the
  // dumped text is the updated one.
  auto dump = dumpTree(hostView(view, {170, 170}, {}));
  auto texts = nodesOfKind(dump.at("root"), "text");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->at("text"), "after");
  // A count of one shows that the action ran once and not again on the rebuilt tree.
  EXPECT_EQ(view.appearances.get(), 1);
}

TEST(ViewHost, ActionThatKeepsChangingTheTreeStopsAfterTheLastPass) {
  State<int> builds{0};
  // builds counts body evaluations and also sizes the child list, so each build differs from the
  // one before.
  ViewBody body = [&](const EnvironmentValues&) {
    builds.set(builds.get() + 1);
    // A new view appears at a new position on every build.
    ViewList children(static_cast<std::size_t>(builds.get()), View(Color::clear()));
    // The text with the action moves one place further along on each build, so hostView sees a new
    // appearance on every pass.
    children.push_back(Text("x").onAppear([] {}));
    return View(ZStack(children));
  };
  (void)hostView(body, {100, 100}, {});
  // Because every pass changes the tree, the rebuilding never settles; hostView stops after
  // kMaxHostPasses builds.
  EXPECT_EQ(builds.get(), kMaxHostPasses);
}

TEST(WidgetSizes, FamiliesOfEachDevice) {
  struct Case {
    WidgetFamily family;
    DeviceKind device;
    std::optional<Size> size;
  };
  // std::nullopt marks a family the device does not offer, such as accessoryCorner on the phone or
  // systemSmall on the watch.
  for (const Case& c : std::vector<Case>{
           {WidgetFamily::systemSmall, DeviceKind::phone, Size{170, 170}},
           {WidgetFamily::systemMedium, DeviceKind::phone, Size{364, 170}},
           {WidgetFamily::systemLarge, DeviceKind::phone, Size{364, 382}},
           {WidgetFamily::accessoryCircular, DeviceKind::phone, Size{76, 76}},
           {WidgetFamily::accessoryInline, DeviceKind::phone, Size{257, 26}},
           {WidgetFamily::accessoryCorner, DeviceKind::phone, std::nullopt},
           {WidgetFamily::accessoryCircular, DeviceKind::watch, Size{50, 50}},
           {WidgetFamily::accessoryCorner, DeviceKind::watch, Size{40, 40}},
           {WidgetFamily::accessoryInline, DeviceKind::watch, Size{184, 20}},
           {WidgetFamily::systemSmall, DeviceKind::watch, std::nullopt},
       }) {
    SCOPED_TRACE(std::string(widgetFamilyName(c.family)));
    EXPECT_EQ(widgetSize(c.family, c.device), c.size);
  }
}

}  // namespace
}  // namespace platform
