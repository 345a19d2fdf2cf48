// Notifications of the object store, posted on the process's default notification centre.
//
// Remote change: posted (object: the coordinator) when a store with the remote-change option sees
// history written by another coordinator, in this process or another process that shares the
// file. User info: NSStoreUUIDKey (text), NSPersistentHistoryTokenKey (PersistentHistoryToken of
// the newest transaction), "storeURL" (std::filesystem::path). Posted on a watcher thread.
#pragma once

namespace platform {

inline constexpr const char* NSPersistentStoreRemoteChangeNotification =
    "NSPersistentStoreRemoteChangeNotification";
inline constexpr const char* NSStoreUUIDKey = "NSStoreUUIDKey";
inline constexpr const char* NSPersistentHistoryTokenKey = "historyToken";

}  // namespace platform
