// The running operating system's release description, "/etc/os-release" (a list of KEY=value
// lines, values optionally quoted).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The value of `key` ("NAME", "VERSION_ID", ...) without its quotes; empty when the file or the
// key is missing. Thread-safe.
[[nodiscard]] std::string osReleaseValue(std::string_view key,
                                         const std::filesystem::path& file = "/etc/os-release");

}  // namespace platform
