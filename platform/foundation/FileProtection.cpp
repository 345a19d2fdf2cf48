/*
 * Keeps a file's protection class as text in an extended attribute and reads it back. One table
 * maps each enum value to its text. rawValue and setFileProtection use it to turn the enum into
 * text, and fileProtection matches the attribute bytes against the same table to get the enum
 * back.
 */
#include "platform/foundation/FileProtection.h"

#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <string>

namespace platform {
namespace {

constexpr const char* kAttribute = "user.quillory.protection";

constexpr std::array<std::pair<FileProtectionType, std::string_view>, 4> kRawValues{{
    {FileProtectionType::none, "none"},
    {FileProtectionType::complete, "complete"},
    {FileProtectionType::completeUnlessOpen, "completeUnlessOpen"},
    {FileProtectionType::completeUntilFirstUserAuthentication,
     "completeUntilFirstUserAuthentication"},
}};

}  // namespace

std::string_view rawValue(FileProtectionType type) {
  for (const auto& [value, raw] : kRawValues) {
    if (value == type) return raw;
  }
  // A value missing from the table, such as an integer cast to the enum, is written as "none".
  return "none";
}

Status setFileProtection(const std::filesystem::path& path, FileProtectionType type) {
  std::string_view raw = rawValue(type);
  // The size excludes any terminator, so the attribute holds exactly the text bytes. Flags 0
  // creates the attribute or replaces it.
  if (::setxattr(path.c_str(), kAttribute, raw.data(), raw.size(), 0) != 0) {
    return posixError(errno, "set protection of", path);
  }
  return {};
}

Result<FileProtectionType> fileProtection(const std::filesystem::path& path) {
  // This holds the longest text in the table (36 bytes). A longer stored value makes getxattr
  // fail, and that failure is returned as an error.
  char buffer[64];
  ssize_t n = ::getxattr(path.c_str(), kAttribute, buffer, sizeof buffer);
  if (n < 0) return posixError(errno, "read protection of", path);
  std::string_view raw(buffer, static_cast<std::size_t>(n));
  for (const auto& [value, text] : kRawValues) {
    if (text == raw) return value;
  }
  // Attribute text that matches no entry is reported as EINVAL rather than mapped to a default.
  return posixError(EINVAL, "read protection of", path);
}

}  // namespace platform
