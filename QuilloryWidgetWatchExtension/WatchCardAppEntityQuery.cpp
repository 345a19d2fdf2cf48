// The watch's bodies of the entity query: the watch has no card list, so the open-app entity is
// the only entity there is.
#include <string>
#include <vector>

#include "QuilloryWidgetExtension/CardAppEntity.h"
#include "QuilloryWidgetWatchExtension/GeneratedStringSymbols_Localizable.h"

namespace quillory {

CardAppEntity openAppEntity() {
  return CardAppEntity{std::string(kOpenAppEntityID), localized("[Open Quillory app]")};
}

boost::asio::awaitable<std::vector<CardAppEntity>> CardAppEntityQuery::suggestedEntities() const {
  co_return std::vector<CardAppEntity>{openAppEntity()};
}

boost::asio::awaitable<std::vector<CardAppEntity>> CardAppEntityQuery::entitiesFor(
    const std::vector<std::string>& identifiers) const {
  std::vector<CardAppEntity> out;
  for (const auto& id : identifiers) {
    if (id == kOpenAppEntityID) {
      // However often "1" is asked for, it names one entity.
      out.push_back(openAppEntity());
      break;
    }
  }
  co_return out;
}

boost::asio::awaitable<std::vector<CardAppEntity>> CardAppEntityQuery::entitiesMatching(
    const std::string& text) const {
  co_return quillory::entitiesMatching({openAppEntity()}, text);
}

}  // namespace quillory
