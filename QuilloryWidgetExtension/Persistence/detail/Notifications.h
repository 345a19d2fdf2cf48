// The notification centre as the controller uses it: post, observe (on the main actor or on the
// posting thread), stop observing.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <string>

namespace quillory::persistence_detail {

struct Notification {
  std::string name;
  const void* object = nullptr;
  std::map<std::string, std::any> userInfo;
};

using ObserverToken = int;

void post(const std::string& name, const void* object, std::map<std::string, std::any> userInfo = {});
// `object` nullptr: from any sender. `onMainActor`: delivered on the main actor, else on the
// posting thread.
ObserverToken addObserver(const std::string& name, const void* object, bool onMainActor,
                          std::function<void(const Notification&)> block);
void removeObserver(ObserverToken token);

}  // namespace quillory::persistence_detail
