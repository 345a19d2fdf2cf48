// The one reader of whole files. Every file the system reads goes through it, so a failed open or
// a failed read reaches the caller as an error instead of a silently short text.
//
// Files are read with plain reads, never mapped: another program may rewrite a file in place
// (truncate, then write) while we read it, and a mapped page past the new end would kill the
// process. With `ReadCheck::unchanged`, a file whose size or change times differ after the read
// from before it, or from what was read, changed under us: the read fails with EAGAIN and the
// caller keeps what it had. Thread-safe; each thread reads through its own buffer.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

namespace platform {

enum class ReadCheck {
  none,       // whatever the file held while it was read
  unchanged,  // fail when the file changed during the read
};

// Hands the file to `chunk` piece by piece as it arrives; returns the total byte count. A folder
// fails with EISDIR.
[[nodiscard]] Result<std::size_t> readInChunks(const std::filesystem::path& path,
                                               const std::function<void(std::string_view)>& chunk,
                                               ReadCheck check = ReadCheck::none);

// The whole file as one text.
[[nodiscard]] Result<std::string> readWholeFile(const std::filesystem::path& path,
                                                ReadCheck check = ReadCheck::none);

}  // namespace platform
