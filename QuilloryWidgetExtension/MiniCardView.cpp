/*
 * Draws one card tile of a widget grid. body wraps the tile in the card's deep link. content
 * layers a rounded background, shadowed or outlined, behind the emblem and an optional one-line
 * title. emblem picks a brand logo or the card's symbol. Tile sizes come from cardGridMetrics for
 * the environment's widget family, and cardCellHeight turns those metrics into one cell's height.
 */
#include "QuilloryWidgetExtension/MiniCardView.h"

#include "QuilloryResources/BrandLogoImage.h"
#include "QuilloryResources/HexColor.h"
#include "QuilloryWidgetExtension/BackportWidgetAccentedRenderingMode.h"
#include "QuilloryWidgetExtension/CardDisplay.h"
#include "QuilloryWidgetExtension/DeepLink.h"
#include "QuilloryWidgetExtension/GeneratedStringSymbols_Localizable.h"

namespace quillory {
namespace {

using platform::Alignment;
using platform::Color;
using platform::EnvironmentValues;
using platform::ImageView;
using platform::View;
using platform::WidgetFamily;
using platform::WidgetRenderingMode;

constexpr double kTileCornerRadius = 10;

}  // namespace

double cardCellHeight(WidgetFamily family, double gridHeight) {
  const CardGridMetrics metrics = cardGridMetrics(family);
  // The height left after the reserve is split evenly over the rows: a height of 350 with a
  // reserve of 50 and 4 rows gives 75 per cell.
  return (gridHeight - metrics.heightReserve) / metrics.rows;
}

CardGridMetrics cardGridMetrics(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::systemSmall:
      return {2, 2, 30, 4};
    case WidgetFamily::systemMedium:
      return {3, 2, 30, 6};
    case WidgetFamily::systemLarge:
      return {3, 4, 50, 12};
    default:
      // Every family not listed above shares this one set of metrics.
      return {1, 1, 20, std::nullopt};
  }
}

// ---- WidgetCardShadowModifier

View WidgetCardShadowModifier::body(const View& content,
                                    const EnvironmentValues& environment) const {
  // In the dark colour scheme the tile gets a 0.25-wide white outline of the same rounded shape
  // instead of a shadow.
  if (environment.colorScheme == platform::ColorScheme::dark) {
    return content.overlay(
        platform::RoundedRectangle(kTileCornerRadius, platform::RoundedCornerStyle::continuous)
            .stroke(Color::white().opacity(1.0), 0.25),
        Alignment::center());
  }
  // Otherwise the tile gets a dark shadow at 0.2 opacity whose radius is also passed as its
  // vertical offset.
  return content.shadow(Color(Color::RGBColorSpace::sRGBLinear, 0, 0.2), shadowRadius, 0,
                        shadowRadius);
}

// ---- MiniCardView

MiniCardView::MiniCardView(platform::GeometryProxy geo, CodableItem item,
                           const SettingsKeys& settings)
    : geo_(geo), item_(std::move(item)), settings_(settings) {}

platform::Color MiniCardView::cardColor() const { return cardColor(brandOf(item_)); }

// A recognised brand's colour overrides the card's own colour.
platform::Color MiniCardView::cardColor(const std::optional<Brand>& brand) const {
  if (brand) return colorForBrand(*brand);
  return item_.color.resolvedColor();
}

View MiniCardView::body(const EnvironmentValues& environment) const {
  auto url = deepLinkURL(item_);
  // A card whose link text does not form a URL draws nothing, not an unlinked tile.
  if (!url) return platform::EmptyView();
  return platform::Link(*url, content(brandOf(item_), environment));
}

View MiniCardView::content(const std::optional<Brand>& brand,
                           const EnvironmentValues& environment) const {
  // The sample card draws nothing. Equality ignores colour, uuid and the other skipped fields, so
  // any card equal to the sample on the compared fields is hidden as well.
  if (item_ == placeholderItem()) return platform::EmptyView();
  // The text colour follows the card's own colour, not the brand colour the fill may use.
  const Color textColor = contrastingTextColor(item_.color.resolvedColor(),
                                               settings_.overrideContrastingTextColor.value());

  // Branded fills are opaque and others are 0.9; in accented rendering mode the fill drops to
  // opacity 0.
  const View shape =
      platform::RoundedRectangle(kTileCornerRadius, platform::RoundedCornerStyle::continuous)
          .fill(cardColor(brand))
          .opacity(brand ? 1.0 : 0.9)
          .opacity(environment.widgetRenderingMode == WidgetRenderingMode::accented ? 0 : 1);
  // Radius 1.0 serves both the light-mode shadow and the dark-mode outline path.
  const View background = WidgetCardShadowModifier{1.0}.body(shape, environment);

  platform::ViewList column{
      platform::Spacer(2),
      platform::HStack(platform::VerticalAlignment::center, 0,
                       {platform::Spacer(2), emblem(brand, environment), platform::Spacer(2)}),
      platform::Spacer(2),
  };
  // Unbranded cards always get a title line; branded ones get it only when nameDisplayed is set.
  if (!brand || item_.nameDisplayed) {
    // The title is the value substituted into the "%@" format, not the format text itself.
    column.push_back(platform::Text(localized("%@", cardTitle(item_)))
                         .bold()
                         .font(platform::Font::footnote())
                         .lineLimit(1)
                         .padding(platform::Edges::horizontal(), 10)
                         .foregroundColor(textColor)
                         .widgetAccentable());
    column.push_back(platform::Spacer(0));
  }
  // The tile takes the width it is offered and the height of one grid cell of the current widget
  // family.
  return platform::ZStack(Alignment::center(),
                          {background, platform::VStack(platform::HorizontalAlignment::center, 0,
                                                        std::move(column))})
      .frame(std::nullopt, cardCellHeight(environment.widgetFamily, geo_.size.height));
}

View MiniCardView::emblem(const std::optional<Brand>& brand,
                          const EnvironmentValues& environment) const {
  const CardGridMetrics metrics = cardGridMetrics(environment.widgetFamily);
  // The logo box is 90% of a column width and 80% of a row height, each less 20. For example, a
  // 330-wide grid of 3 columns gives 330 / 3 × 0.9 − 20 = 79. Brands marked desaturate use the
  // desaturated accented mode.
  if (brand) {
    // Below system 18 the helper leaves the logo without a mode.
    return applyAccentedRenderingMode(ImageView(imageForBrand(*brand)).resizable(),
                                      brand->desaturate
                                          ? BackportWidgetAccentedRenderingMode::accentedDesaturated
                                          : BackportWidgetAccentedRenderingMode::accented,
                                      environment)
        .scaledToFit()
        .frame(geo_.size.width / metrics.columns * 0.9 - 20,
               geo_.size.height / metrics.rows * 0.8 - 20);
  }
  // Without a brand, the card's symbol is tinted with the same text colour the title uses.
  const Color textColor = contrastingTextColor(item_.color.resolvedColor(),
                                               settings_.overrideContrastingTextColor.value());
  return symbolImage(item_.symbol)
      .imageScale(platform::ImageScale::large)
      .foregroundColor(textColor)
      .widgetAccentable();
}

}  // namespace quillory
