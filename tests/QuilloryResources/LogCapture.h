// Records the lines of every labelled logger made after the first call of `capturedLogLines()`.
#pragma once

#include <string>
#include <vector>

#include "platform/logging/Logger.h"

namespace quillory::testing {

struct CapturedLine {
  std::string label;
  platform::LogLevel level;
  std::string message;
};

// Installs the capturing handler on first call (once per process) and gives what it holds.
std::vector<CapturedLine> capturedLogLines();
void clearCapturedLogLines();

}  // namespace quillory::testing
