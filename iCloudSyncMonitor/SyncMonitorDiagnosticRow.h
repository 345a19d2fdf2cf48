// One line of the sync diagnostics: a fixed English title and its value.
#pragma once

#include <string>

namespace quillory {

struct SyncMonitorDiagnosticRow {
  std::string title;
  std::string value;

  // Rows are identified by their title.
  [[nodiscard]] const std::string& id() const { return title; }

  friend bool operator==(const SyncMonitorDiagnosticRow&,
                         const SyncMonitorDiagnosticRow&) = default;
};

}  // namespace quillory
