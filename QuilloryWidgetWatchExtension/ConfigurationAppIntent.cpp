/*
 * Supplies the configuration intent's metadata, marked as a widget configuration, and a perform
 * that completes at once with an empty result.
 */
#include "QuilloryWidgetWatchExtension/ConfigurationAppIntent.h"

namespace quillory {

platform::IntentMetadata ConfigurationAppIntent::metadata() {
  platform::IntentMetadata m;
  m.title = "Configuration";
  m.isWidgetConfiguration = true;
  return m;
}

boost::asio::awaitable<platform::IntentResult<>> ConfigurationAppIntent::perform() const {
  co_return platform::IntentResult<>{};
}

}  // namespace quillory
