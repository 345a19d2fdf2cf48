/*
 * Gives the store commands one loaded persistence controller, a message built from its stores'
 * load errors, and a wait for cloud mirroring to settle.
 */
#include "tools/app/CardStore.h"

#include "platform/concurrency/MainActor.h"
#include "platform/foundation/ProtectedData.h"

namespace quillory::app {

PersistenceController& loadedController() {
  auto& controller = PersistenceController::shared();
  // The protected-data check is installed before persistentContainer() builds the container.
  controller.setProtectedDataAvailability([] { return platform::isProtectedDataAvailable(); });
  (void)controller.persistentContainer();
  return controller;
}

std::string loadFailure(const PersistenceController& controller) {
  std::string text = "The card store could not be loaded";
  // With no recorded errors the text is the bare sentence; each error adds "; name: error".
  for (const auto& [name, error] : controller.storeLoadErrors()) text += "; " + name + ": " + error;
  return text;
}

void settleMirroring(PersistenceController& controller) {
  platform::MainActor::runUntil([&controller] { return controller.isMirrorSettled(); });
}

}  // namespace quillory::app
