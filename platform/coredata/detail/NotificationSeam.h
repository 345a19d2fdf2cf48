// Observers of the store's notifications until they reach the shared notification centre.
#pragma once

#include <functional>
#include <string>

#include "platform/coredata/StoreNotifications.h"

namespace platform::coredata_detail {

using StoreObserver =
    std::function<void(const std::string& name, const void* object, const UserInfo& userInfo)>;

int addStoreObserver(StoreObserver observer);
void removeStoreObserver(int id);

}  // namespace platform::coredata_detail
