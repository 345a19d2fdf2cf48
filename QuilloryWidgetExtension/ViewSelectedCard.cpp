#include "QuilloryWidgetExtension/ViewSelectedCard.h"

#include <string>

#include "Globals/Singletons.h"
#include "QuilloryWidgetExtension/SettingsKeys.h"
#include "platform/concurrency/MainActor.h"

namespace quillory {
namespace {

// The key belongs to the main actor; the write itself may happen anywhere.
boost::asio::awaitable<platform::Defaults::Key<std::string>> intentSelectedCardKey() {
  co_return SettingsKeys::shared().intentSelectedCard;
}

}  // namespace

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
  return {platform::IntentPrediction<ViewSelectedCard>{
      {"card"}, [](const ViewSelectedCard& intent) {
        // Without a card the prediction names none; the program predicts only chosen cards.
        const std::string shown = intent.card ? intent.card->displayString : std::string();
        return platform::DisplayRepresentation{
            "Open " + shown + " card", std::string("View and display barcode"), std::nullopt};
      }}};
}

boost::asio::awaitable<platform::IntentResult<CardAppEntity>> ViewSelectedCard::perform() const {
  const CardAppEntity chosen = card.value_or(CardAppEntity{});
  log.verbose([&] {
    return "Performing intent for card named: " + chosen.displayString + " with id: " + chosen.id;
  });
  const auto key = co_await platform::MainActor::run(intentSelectedCardKey());
  key.set(chosen.id);
  co_return platform::IntentResult<CardAppEntity>{chosen};
}

}  // namespace quillory
