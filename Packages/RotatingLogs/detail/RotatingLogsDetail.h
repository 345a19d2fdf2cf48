// Pieces of RotatingLogs that tests check on their own.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/DateFormatter.h"

namespace quillory::detail {

// The widget extension: "NSExtension" is a dictionary of texts whose
// "NSExtensionPointIdentifier" is the widget extension point.
[[nodiscard]] bool isWidget(const platform::Bundle& bundle);
// A test-distribution build: the store receipt's last path component is "sandboxReceipt".
[[nodiscard]] bool isTestFlight(const platform::Bundle& bundle);

[[nodiscard]] std::string dailyFileName(std::string_view bundleID, std::string_view day,
                                        bool widget);
[[nodiscard]] std::string lineTemplate(const platform::Bundle& bundle, bool testFlight);

// Newest first by creation date; an entry whose date cannot be read is never moved before
// another one, and entries that compare equal keep their listing order.
void sortNewestFirst(
    std::vector<std::filesystem::path>& entries,
    const std::function<std::optional<platform::Date>(const std::filesystem::path&)>& creationDate);

[[nodiscard]] std::map<std::string, std::string> deviceInfo();
[[nodiscard]] std::map<std::string, std::string> accessibilityInfo();

}  // namespace quillory::detail
