/*
 * Builds the watch extension's widget bundle. The factory makeWatchWidgets creates a
 * QuilloryWidgets, whose constructor sets up the log facade and whose body yields the one
 * WatchWidget configuration. That configuration ties the widget kind to ConfigurationAppIntent,
 * the WatchWidgetProvider timeline and the renderer from watchWidgetContent, while
 * watchExtensionIntents lists ViewSelectedCard as the extra intent type.
 */
#include "QuilloryWidgetWatchExtension/QuilloryWidgets.h"

#include "Globals/FakeLog.h"
#include "QuilloryWidgetExtension/ViewSelectedCard.h"
#include "QuilloryWidgetWatchExtension/WatchWidgetEntryView.h"
#include "QuilloryWidgetWatchExtension/WatchWidgetProvider.h"

namespace quillory {

platform::WidgetConfiguration WatchWidget::body() const {
  using platform::WidgetFamily;
  // No link and no widget URL: a tap opens the watch app, the platform's default.
  return platform::AppIntentConfiguration<ConfigurationAppIntent>(
             std::string(kind), WatchWidgetProvider{}, watchWidgetContent())
      .configurationDisplayName("Open Quillory")
      .description("Shortcut for fast access.")
      .supportedFamilies({WidgetFamily::accessoryCircular, WidgetFamily::accessoryInline,
                          WidgetFamily::accessoryCorner});
}

QuilloryWidgets::QuilloryWidgets() {
  FakeLog::setUp();
  FakeLog::info("Watch Widget initialised");
}

std::vector<platform::WidgetConfiguration> QuilloryWidgets::body() const {
  // A fresh WatchWidget each call; it holds no state beyond its kind.
  return {WatchWidget().body()};
}

std::unique_ptr<platform::WidgetBundle> makeWatchWidgets() {
  return std::make_unique<QuilloryWidgets>();
}

std::vector<platform::IntentType> watchExtensionIntents() {
  return {platform::makeIntentType<ViewSelectedCard>()};
}

}  // namespace quillory
