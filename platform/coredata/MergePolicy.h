// How a save settles a conflict: an object changed in the context whose row another context or
// process changed since it was read.
#pragma once

namespace platform {

enum class MergePolicy {
  // The save fails and changes nothing.
  error,
  // Property by property: what the context changed wins, the other properties keep the store's
  // values.
  mergeByPropertyObjectTrump,
};

}  // namespace platform
