/*
 * Keeps a process-wide list of store observers with increasing ids from 1. `postNotification`
 * copies the list under the lock and calls each copy outside it. An observer may therefore add or
 * remove observers while a post runs, and one removed during a post may still receive that post.
 */
#include <mutex>
#include <vector>

#include "platform/coredata/StoreNotifications.h"
#include "platform/coredata/detail/NotificationSeam.h"

namespace platform::coredata_detail {
namespace {

std::mutex observersMutex;
std::vector<std::pair<int, StoreObserver>> observers;  // Guarded by observersMutex.
int nextObserver = 1;                                  // Guarded by observersMutex.

}  // namespace

void postNotification(const std::string& name, const void* object, UserInfo userInfo) {
  std::vector<StoreObserver> copy;
  {
    std::lock_guard lock(observersMutex);
    for (const auto& [id, observer] : observers) copy.push_back(observer);
  }
  for (const auto& observer : copy) observer(name, object, userInfo);
}

int addStoreObserver(StoreObserver observer) {
  std::lock_guard lock(observersMutex);
  observers.emplace_back(nextObserver, std::move(observer));
  return nextObserver++;
}

void removeStoreObserver(int id) {
  std::lock_guard lock(observersMutex);
  // An unknown id removes nothing.
  std::erase_if(observers, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace platform::coredata_detail
