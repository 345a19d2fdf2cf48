// The watch's perform of `ViewSelectedCard`: the watch has no shared settings, so it only logs
// the choice and answers the card.
#include "Globals/FakeLog.h"
#include "QuilloryWidgetExtension/ViewSelectedCard.h"

namespace quillory {

boost::asio::awaitable<platform::IntentResult<CardAppEntity>> ViewSelectedCard::perform() const {
  FakeLog::setUp();
  const CardAppEntity chosen = card.value_or(CardAppEntity{});
  FakeLog::info([&] {
    return "Performing intent for card named: " + chosen.displayString + " with id: " + chosen.id;
  });
  co_return platform::IntentResult<CardAppEntity>{chosen};
}

}  // namespace quillory
