/*
 * Checks a data model when it is built and answers lookups by name over its entities and their
 * properties. The constructor rejects empty or repeated entity names, then walks each entity's
 * properties, resolving every relationship's destination with `entity` and its inverse with
 * `relationshipIndex`. All lookups are linear scans by exact name.
 */
#include "platform/coredata/Model.h"

#include <cmath>
#include <set>
#include <stdexcept>

namespace platform {
// Returns the first match; the constructor already refuses an entity whose attribute names repeat.
int EntityDescription::attributeIndex(std::string_view attribute) const {
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    if (attributes[i].name == attribute) return static_cast<int>(i);
  }
  return -1;
}

int EntityDescription::relationshipIndex(std::string_view relationship) const {
  for (std::size_t i = 0; i < relationships.size(); ++i) {
    if (relationships[i].name == relationship) return static_cast<int>(i);
  }
  return -1;
}

// Entity names are checked in a pass of their own first, so every later `entity` lookup finds
// exactly one entity for a name.
ManagedObjectModel::ManagedObjectModel(std::string name, std::vector<EntityDescription> entities)
    : name_(std::move(name)), entities_(std::move(entities)) {
  std::set<std::string> entityNames;
  for (const auto& e : entities_) {
    if (e.name.empty() || !entityNames.insert(e.name).second) {
      throw std::invalid_argument("model " + name_ + ": duplicate or empty entity name " + e.name);
    }
  }
  for (const auto& e : entities_) {
    // One set spans attributes and relationships, so an attribute and a relationship of the same
    // entity may not share a name.
    std::set<std::string> names;
    for (const auto& a : e.attributes) {
      if (!names.insert(a.name).second) {
        throw std::invalid_argument("model " + name_ + ": duplicate property " + e.name + "." +
                                    a.name);
      }
    }
    for (const auto& r : e.relationships) {
      if (!names.insert(r.name).second) {
        throw std::invalid_argument("model " + name_ + ": duplicate property " + e.name + "." +
                                    r.name);
      }
      const EntityDescription* destination = entity(r.destinationEntity);
      if (destination == nullptr) {
        throw std::invalid_argument("model " + name_ + ": unknown destination of " + e.name + "." +
                                    r.name);
      }
      // Only a to-one relationship may leave its inverse empty; a to-many one with an empty
      // inverse is refused.
      if (r.inverseName.empty()) {
        if (r.toMany) {
          throw std::invalid_argument("model " + name_ + ": to-many " + e.name + "." + r.name +
                                      " needs a to-one inverse");
        }
        continue;
      }
      const int inverse = destination->relationshipIndex(r.inverseName);
      if (inverse < 0) {
        throw std::invalid_argument("model " + name_ + ": unknown inverse of " + e.name + "." +
                                    r.name);
      }
      const auto& back = destination->relationships[static_cast<std::size_t>(inverse)];
      // Each side must name the other, and at most one may be to-many. Folder.notes (to-many,
      // inverse "folder") with Note.folder (to-one, destination Folder, inverse "notes") passes,
      // and the same check runs again when Note.folder is reached.
      if (back.inverseName != r.name || back.destinationEntity != e.name ||
          (back.toMany && r.toMany)) {
        throw std::invalid_argument("model " + name_ + ": inverse of " + e.name + "." + r.name +
                                    " does not point back, or both sides are to-many");
      }
    }
  }
}

// The pointer aims into `entities_`, which no member shown changes after construction, so it stays
// valid while the model lives.
const EntityDescription* ManagedObjectModel::entity(std::string_view name) const {
  for (const auto& e : entities_) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

}  // namespace platform
