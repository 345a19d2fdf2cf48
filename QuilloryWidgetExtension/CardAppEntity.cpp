/*
 * Gives the card entity its type and instance display text and its stored JSON form, and reads
 * that form back. It also runs the text search over a list of suggested entities. Storage and
 * search both use only the two fields id and displayString.
 */
#include "QuilloryWidgetExtension/CardAppEntity.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <boost/json/object.hpp>

#include "platform/foundation/Text.h"

namespace quillory {
namespace {

// Lower-casing by the root locale's rules, so a search finds the same cards in every language.
std::string lowercasedIndependently(std::string_view text) {
  // ICU takes a 32-bit length. The text is decoded from UTF-8, lowered and encoded back.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

platform::TypeDisplayRepresentation CardAppEntity::typeDisplayRepresentation() {
  // Built once on first call and copied out on each call.
  static const platform::TypeDisplayRepresentation representation{"Card", std::nullopt};
  return representation;
}

platform::DisplayRepresentation CardAppEntity::displayRepresentation() const {
  // The card's own text is the only value of the title, so it is shown unchanged.
  return platform::DisplayRepresentation{displayString, std::nullopt, std::nullopt};
}

boost::json::value CardAppEntity::toJSON() const {
  return boost::json::object{{"id", id}, {"displayString", displayString}};
}

std::optional<CardAppEntity> CardAppEntity::fromJSON(const boost::json::value& stored) {
  if (!stored.is_object()) return std::nullopt;
  const auto& o = stored.get_object();
  const boost::json::value* id = o.if_contains("id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  CardAppEntity entity;
  entity.id = id->get_string();
  // A missing or non-text displayString is not a failure; for example, {"id":"A"} gives id "A"
  // with an empty display text.
  if (const boost::json::value* shown = o.if_contains("displayString");
      shown != nullptr && shown->is_string()) {
    entity.displayString = shown->get_string();
  }
  return entity;
}

std::vector<CardAppEntity> entitiesMatching(const std::vector<CardAppEntity>& suggested,
                                            std::string_view text) {
  // The needle is lowered once, while each entity's id and display text are lowered on every call,
  // so for example "Cof" finds "Coffee".
  const std::string needle = lowercasedIndependently(text);
  std::vector<CardAppEntity> out;
  for (const auto& entity : suggested) {
    if (platform::text::contains(lowercasedIndependently(entity.id), needle) ||
        platform::text::contains(lowercasedIndependently(entity.displayString), needle)) {
      out.push_back(entity);
    }
  }
  return out;
}

}  // namespace quillory
