// The multiple-cards widget's configuration intent: an optional list of cards, at most 4, 6 and
// 12 on the small, medium and large home-screen families and 1 elsewhere. An absent list differs
// from an empty one only in how it is stored; the provider treats both alike. Configurations saved
// under "ViewMultipleCardsIntent" become this intent (key "cards").
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "QuilloryWidgetExtension/CardAppEntity.h"
#include "platform/appintents/AppIntent.h"

namespace quillory {

struct ViewMultipleCards {
  static constexpr std::string_view typeName = "ViewMultipleCards";

  std::optional<std::vector<CardAppEntity>> cards;

  [[nodiscard]] static platform::IntentMetadata metadata();
  [[nodiscard]] static platform::IntentCollectionSize cardsCollectionSize();
  [[nodiscard]] static auto parameters() {
    return std::tuple{platform::parameter(
        &ViewMultipleCards::cards,
        {.key = "cards", .title = "Cards", .collectionSize = cardsCollectionSize()})};
  }

  // Does nothing.
  [[nodiscard]] boost::asio::awaitable<platform::IntentResult<>> perform() const;
};

}  // namespace quillory
