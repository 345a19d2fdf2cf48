/*
 * Declares ViewMultipleCards to the intent system: metadata() names it and marks it as a widget
 * configuration, cardsCollectionSize() bounds the cards list for each family, and perform()
 * finishes at once with an empty result.
 */
#include "QuilloryWidgetExtension/ViewMultipleCards.h"

namespace quillory {

platform::IntentMetadata ViewMultipleCards::metadata() {
  platform::IntentMetadata m;
  m.title = "View Multiple Cards";
  m.intentClassName = "ViewMultipleCardsIntent";
  m.isWidgetConfiguration = true;
  m.parameterSummary = platform::ParameterSummary{};  // no summary sentence
  return m;
}

platform::IntentCollectionSize ViewMultipleCards::cardsCollectionSize() {
  using F = platform::IntentWidgetFamily;
  // The small, medium and large home-screen families hold 4, 6 and 12 cards; every other family
  // listed here holds 1.
  return platform::IntentCollectionSize{{{F::systemSmall, 4},
                                         {F::systemMedium, 6},
                                         {F::systemLarge, 12},
                                         {F::systemExtraLarge, 1},
                                         {F::accessoryInline, 1},
                                         {F::accessoryCorner, 1},
                                         {F::accessoryCircular, 1},
                                         {F::accessoryRectangular, 1}},
                                        std::nullopt};
}

// The intent only carries the chosen cards, so performing it has no side effect.
boost::asio::awaitable<platform::IntentResult<>> ViewMultipleCards::perform() const {
  co_return platform::IntentResult<>{};
}

}  // namespace quillory
