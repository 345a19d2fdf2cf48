// The object store's errors: the platform's domain and codes, each under the platform's name.
//
// A fault that the platform reports by raising (a fetch of an unknown entity or key path) comes
// here as an error value with the general kCoreDataError; its description says which fault it was.
#pragma once

#include "platform/foundation/Error.h"

namespace platform {

inline constexpr int kManagedObjectMergeError = 133020;
inline constexpr int kPersistentStoreIncompatibleSchemaError = 134020;
inline constexpr int kPersistentStoreSaveError = 134030;
inline constexpr int kCoreDataError = 134060;
inline constexpr int kPersistentStoreOperationError = 134070;
inline constexpr int kPersistentStoreOpenError = 134080;
// No public name: the code the platform gives when a history or generation token refers to stores
// that are not loaded.
inline constexpr int kTokenStoresNotFoundError = 134501;

}  // namespace platform
