// File operations the system uses, with errors as values.
//
// Folders of the running program come from the device root (Device.h) and the main bundle
// (Bundle.h). Every operation is safe to call from any thread; none throws.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform {

using Date = std::chrono::system_clock::time_point;

struct DirectoryEntry {
  std::filesystem::path url;
  std::optional<bool> isRegularFile;  // nullopt when the property cannot be read
};

class FileManager {
 public:
  // ---- Folders of the running program
  // The app-group container, created on first use; absent when the main bundle does not declare
  // the group or the folder cannot be had.
  [[nodiscard]] static std::optional<std::filesystem::path> containerURL(
      std::string_view applicationGroupIdentifier);
  // Application Support of the user domain; created when `create` is set and it is missing.
  [[nodiscard]] static Result<std::filesystem::path> applicationSupportDirectory(
      bool create = true);
  [[nodiscard]] static Result<std::filesystem::path> cachesDirectory(bool create = true);
  [[nodiscard]] static Result<std::filesystem::path> preferencesDirectory(bool create = true);
  // The program's temporary folder (created when missing).
  [[nodiscard]] static std::filesystem::path temporaryDirectory();
  // A fresh, empty, uniquely named folder for building an item before it is moved into place.
  [[nodiscard]] static Result<std::filesystem::path> itemReplacementDirectory();

  // ---- Queries
  [[nodiscard]] static bool fileExists(const std::filesystem::path& path);
  [[nodiscard]] static bool fileExists(const std::filesystem::path& path, bool& isDirectory);
  [[nodiscard]] static bool isRegularFile(const std::filesystem::path& path);
  // The birth time of the file system entry; nullopt where the file system does not record it.
  [[nodiscard]] static std::optional<Date> creationDate(const std::filesystem::path& path);
  [[nodiscard]] static std::optional<Date> modificationDate(const std::filesystem::path& path);

  // ---- Folders
  [[nodiscard]] static Status createDirectory(const std::filesystem::path& path,
                                              bool withIntermediateDirectories = true);
  // One level, in the order the file system lists it, hidden entries included.
  [[nodiscard]] static Result<std::vector<std::filesystem::path>> contentsOfDirectory(
      const std::filesystem::path& path);
  // Every entry below `root` at any depth; hidden entries (and what lies below hidden folders)
  // are skipped. Order: depth first, each folder in listing order.
  [[nodiscard]] static std::vector<DirectoryEntry> enumerateSkippingHiddenFiles(
      const std::filesystem::path& root);

  // ---- Items
  // Removes a file or a folder with its contents.
  [[nodiscard]] static Status removeItem(const std::filesystem::path& path);
  [[nodiscard]] static Status moveItem(const std::filesystem::path& from,
                                       const std::filesystem::path& to);
  // Puts `replacement` (a file or a folder) in the place of the existing item `original` in one
  // step, so readers see the old item or the new one, never neither; the old item is deleted and
  // `replacement` no longer exists afterwards. No backup is kept; the new item keeps its own
  // metadata. On failure `original` is left as it was.
  [[nodiscard]] static Status replaceItemAt(const std::filesystem::path& original,
                                            const std::filesystem::path& replacement);
  [[nodiscard]] static Result<std::string> contentsOfFile(const std::filesystem::path& path);
  // Writes through a temporary file in the same folder and a rename, so readers see the old or
  // the new content, never a part.
  [[nodiscard]] static Status writeAtomically(const std::filesystem::path& path,
                                              std::string_view data);
  // The same without flushing to the disk first: much faster for many small files, but after a
  // crash the file may be empty. For files that are checked when read and fetched again. Where
  // the file system allows, the content is written as an unnamed file that is then linked in, so
  // no temporary name is made for a file that did not exist.
  [[nodiscard]] static Status writeAtomicallyWithoutSync(const std::filesystem::path& path,
                                                         std::string_view data);
  // The name of the file that writeAtomically or writeAtomicallyWithoutSync was writing when it
  // used `fileName` as its temporary name in the same folder; nullopt for any other name. Such a
  // temporary file outlives its write only when the writing process died in between.
  [[nodiscard]] static std::optional<std::string> atomicWriteTarget(std::string_view fileName);
};

}  // namespace platform
