// The phone's perform of `ViewSelectedCard`: it stores the choice for the containing app.
#include <string>

#include "Globals/Singletons.h"
#include "QuilloryWidgetExtension/SettingsKeys.h"
#include "QuilloryWidgetExtension/ViewSelectedCard.h"
#include "platform/concurrency/MainActor.h"

namespace quillory {
namespace {

// The key belongs to the main actor; the write itself may happen anywhere.
boost::asio::awaitable<platform::Defaults::Key<std::string>> intentSelectedCardKey() {
  co_return SettingsKeys::shared().intentSelectedCard;
}

}  // namespace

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
