/*
 * Declares the extension's three widgets and the bundle that groups them. Each widget's body
 * builds an app-intent configuration from its intent type, timeline provider and entry view, then
 * adds a name, a description and its families. Finally `promptsForConfiguration` adjusts it by
 * system version. Creating the bundle also rotates the log files.
 */
#include "QuilloryWidgetExtension/QuilloryWidgets.h"

#include "Packages/RotatingLogs/RotatingLogs.h"
#include "QuilloryWidgetExtension/WidgetEntryViews.h"
#include "QuilloryWidgetExtension/WidgetProviders.h"
#include "platform/foundation/Device.h"
#include "platform/widgetkit/HostProtocol.h"

namespace quillory {
namespace {

using platform::WidgetFamily;

// The single-card and multiple-cards entry views are never redacted; the usage widget's may be.
platform::WidgetConfiguration::Content entryView(std::string_view kind) {
  // Any kind other than the single-card widget's gets the multi-card content. The flag is true
  // only for `MultiCardWidget`, so the usage widget gets `multipleCardWidgetContent(false)`.
  if (kind == QuilloryWidget::kind) return singleBarcodeWidgetContent();
  return multipleCardWidgetContent(kind == MultiCardWidget::kind);
}

}  // namespace

platform::WidgetConfiguration promptsForConfiguration(platform::WidgetConfiguration configuration) {
  // On system 18 or later the widget asks the user to configure it when it is added; on 17 or
  // lower the configuration is returned unchanged.
  if (platform::systemMajorVersion() >= 18) {
    return std::move(configuration).promptsForUserConfiguration();
  }
  return configuration;
}

// The only widget that also offers the circular and inline accessory families; the other two offer
// the small, medium and large home-screen sizes.
platform::WidgetConfiguration QuilloryWidget::body() const {
  return promptsForConfiguration(
      platform::AppIntentConfiguration<ViewSelectedCard>(
          std::string(kind), SingleBarcodeWidgetProvider{}, entryView(kind))
          .configurationDisplayName("Single Card")
          .description("Shows a single card for fast access.")
          .supportedFamilies({WidgetFamily::accessoryCircular, WidgetFamily::accessoryInline,
                              WidgetFamily::systemSmall, WidgetFamily::systemMedium})
          .contentMarginsDisabled());
}

platform::WidgetConfiguration MultiCardWidget::body() const {
  return promptsForConfiguration(
      platform::AppIntentConfiguration<ViewMultipleCards>(
          std::string(kind), MultipleCardWidgetProvider{}, entryView(kind))
          .configurationDisplayName("Multiple Cards")
          .description("Shows multiple cards for fast access.")
          .supportedFamilies(
              {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge})
          .contentMarginsDisabled());
}

platform::WidgetConfiguration CardUsageWidget::body() const {
  return promptsForConfiguration(
      platform::AppIntentConfiguration<CardUsageWidgetConfigurationAppIntent>(
          std::string(kind), CardUsageWidgetProvider{}, entryView(kind))
          .configurationDisplayName("Most/Recently Used Cards")
          .description("Show your most used or recently used cards.")
          .supportedFamilies(
              {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge})
          .contentMarginsDisabled());
}

QuilloryWidgets::QuilloryWidgets() {
  // Logs are rotated under the containing app's bundle identifier rather than the extension's own,
  // each time a bundle object is constructed.
  RotatingLogs::rotateLogs(7, platform::containingAppBundleIdentifier());
}

std::vector<platform::WidgetConfiguration> QuilloryWidgets::body() const {
  // Each widget is a temporary built only to produce its configuration; this order is the order in
  // which they are listed.
  return {QuilloryWidget().body(), MultiCardWidget().body(), CardUsageWidget().body()};
}

// The bundle is handed out as an owned base-class pointer.
std::unique_ptr<platform::WidgetBundle> makeQuilloryWidgets() {
  return std::make_unique<QuilloryWidgets>();
}

}  // namespace quillory
