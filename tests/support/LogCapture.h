// Records every entry of the labelled loggers made after the first call of `capturedEntries()`.
#pragma once

#include <string>
#include <vector>

#include "platform/logging/Logger.h"

namespace quillory::testing {

struct CapturedEntry {
  std::string label;
  platform::LogLevel level;
  std::string message;
  std::string file;
  std::string function;
};

// Installs the capturing handler on first call (once per process) and gives what it holds.
std::vector<CapturedEntry> capturedEntries();
void clearCapturedEntries();

}  // namespace quillory::testing
