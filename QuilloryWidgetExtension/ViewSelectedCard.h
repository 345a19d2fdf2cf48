// The single-card widget's configuration intent, also predictable and performable: on the phone,
// performing it stores the chosen card's id under the shared setting "intentSelectedCard", which
// the containing app reads. Configurations saved under the older intent class
// "ViewSelectedCardIntent" become this intent (the parameter keeps the key "card").
//
// The type is shared with the watch extension, which has its own perform (it logs and answers the
// card, and stores nothing); the phone's perform is in ViewSelectedCardPerform.cpp.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "QuilloryWidgetExtension/CardAppEntity.h"
#include "platform/appintents/AppIntent.h"

namespace quillory {

struct ViewSelectedCard {
  static constexpr std::string_view typeName = "ViewSelectedCard";

  std::optional<CardAppEntity> card;  // no default: a new configuration has no card

  [[nodiscard]] static platform::IntentMetadata metadata();
  [[nodiscard]] static auto parameters() {
    return std::tuple{
        platform::parameter(&ViewSelectedCard::card, {.key = "card", .title = "Card"})};
  }
  [[nodiscard]] static std::vector<platform::IntentPrediction<ViewSelectedCard>>
  predictionConfiguration();

  // Logs the choice, stores the card's id (empty text without a card; phone only) and answers
  // the card, or an entity with empty id and display text without one. Never fails.
  [[nodiscard]] boost::asio::awaitable<platform::IntentResult<CardAppEntity>> perform() const;
};

}  // namespace quillory
