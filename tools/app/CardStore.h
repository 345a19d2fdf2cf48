// The card store as the containing app has it after launch, shared by the commands that use it.
#pragma once

#include <string>

#include "QuilloryWidgetExtension/Persistence/PersistenceController.h"

namespace quillory::app {

// The shared controller with its container built.
PersistenceController& loadedController();

// Why the stores did not load, for a message.
[[nodiscard]] std::string loadFailure(const PersistenceController& controller);

// Runs the main actor until the cloud mirroring has started and has nothing left to do (at once
// when it cannot run), so that what this process saved has gone to the cloud before it exits.
void settleMirroring(PersistenceController& controller);

}  // namespace quillory::app
