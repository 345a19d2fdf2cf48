/*
 * Describes ViewSelectedCard to the intent system: metadata() gives its title, the older class
 * name it takes over, its flags and the summary "Display <card> card", and
 * predictionConfiguration() supplies one prediction keyed on the card parameter.
 */
#include "QuilloryWidgetExtension/ViewSelectedCard.h"

#include <string>

namespace quillory {

platform::IntentMetadata ViewSelectedCard::metadata() {
  platform::IntentMetadata m;
  m.title = "View Selected Card";
  m.intentClassName = "ViewSelectedCardIntent";
  m.isWidgetConfiguration = true;
  m.isPredictable = true;
  m.isForegroundContinuable = true;
  m.parameterSummary = platform::ParameterSummary{{std::string("Display "),
                                                   platform::ParameterSummary::Parameter{"card"},
                                                   std::string(" card")}};
  return m;
}

std::vector<platform::IntentPrediction<ViewSelectedCard>>
ViewSelectedCard::predictionConfiguration() {
  // For a card whose display text is "Gym", the prediction reads "Open Gym card" with the subtitle
  // "View and display barcode" and no image.
  return {platform::IntentPrediction<ViewSelectedCard>{
      {"card"}, [](const ViewSelectedCard& intent) {
        // Without a card the prediction names none; the program predicts only chosen cards.
        const std::string shown = intent.card ? intent.card->displayString : std::string();
        return platform::DisplayRepresentation{
            "Open " + shown + " card", std::string("View and display barcode"), std::nullopt};
      }}};
}

}  // namespace quillory
