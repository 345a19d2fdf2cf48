/*
 * Implements a configuration's family test and its modifiers. Each modifier can be called only on
 * an rvalue, changes one field and moves the whole configuration into its result, so a chain
 * starting at AppIntentConfiguration passes one object along by moves rather than copies.
 */
#include "platform/widgetkit/WidgetConfiguration.h"

#include <algorithm>

namespace platform {

// Linear search over the listed families; an empty list supports none.
bool WidgetConfiguration::supports(WidgetFamily family) const {
  return std::find(families_.begin(), families_.end(), family) != families_.end();
}

WidgetConfiguration WidgetConfiguration::configurationDisplayName(std::string name) && {
  displayName_ = std::move(name);
  return std::move(*this);
}

WidgetConfiguration WidgetConfiguration::description(std::string text) && {
  description_ = std::move(text);
  return std::move(*this);
}

WidgetConfiguration WidgetConfiguration::supportedFamilies(std::vector<WidgetFamily> families) && {
  families_ = std::move(families);
  return std::move(*this);
}

WidgetConfiguration WidgetConfiguration::contentMarginsDisabled() && {
  contentMarginsDisabled_ = true;
  return std::move(*this);
}

WidgetConfiguration WidgetConfiguration::promptsForUserConfiguration() && {
  prompts_ = true;
  return std::move(*this);
}

WidgetConfiguration WidgetConfiguration::content(Content content) && {
  content_ = std::move(content);
  return std::move(*this);
}

}  // namespace platform
