/*
 * Clears what a dead activation or refresh left in the brand asset directory.
 * removeInterruptedWork deletes the scratch folder and the fallback download. It also deletes
 * matching atomic-write temporaries at the top level and inside local_images, and logo folders set
 * aside. removeFinishedActivationLeftovers adds logos.zip when its change time is not after the
 * state file's modification time. Both take the directory lock as an argument, and every deletion
 * goes through removeInto.
 */
#include "BrandAssetFiles/AssetDirectoryLeftovers.h"

#include <sys/stat.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "platform/foundation/FileManager.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using platform::FileManager;

// The asset directory's layout, as the brand service's locations name it.
constexpr const char* kSeedZip = "logos.zip";
constexpr const char* kAppDownload = "logos.zip.app-download";
constexpr const char* kStaging = "baseline-staging";
constexpr const char* kState = "baseline-state.json";
constexpr const char* kImages = "local_images";
// A prefix, not a full name: any top-level entry starting with it matches, whatever follows
// "replaced-".
constexpr std::string_view kAsideOfImages = ".local_images.replaced-";

void removeInto(const fs::path& item, std::string name, std::vector<std::string>& removed) {
  // The name is recorded only when removal succeeded; a failed item stays for the next lock
  // holder.
  if (FileManager::removeItem(item).ok()) removed.push_back(std::move(name));
}

// Temporary files of atomic writes directly in `folder`: of the given targets, or of any file
// when `targets` is empty.
void removeTemporaries(const fs::path& folder, const std::string& prefix,
                       std::initializer_list<std::string_view> targets,
                       std::vector<std::string>& removed) {
  auto entries = FileManager::contentsOfDirectory(folder);
  if (!entries) return;
  for (const fs::path& entry : *entries) {
    const std::string name = entry.filename().string();
    // Names that are not an atomic write's temporary give no target and are left alone.
    const std::optional<std::string> target = FileManager::atomicWriteTarget(name);
    if (!target) continue;
    // An empty target list means every temporary in the folder; otherwise only the temporaries of
    // the listed files are removed.
    if (targets.size() > 0 && std::find(targets.begin(), targets.end(), *target) == targets.end()) {
      continue;
    }
    removeInto(entry, prefix + name, removed);
  }
}

// When the entry last changed (a rename counts: it is when a file was put in place).
std::optional<struct timespec> changed(const fs::path& path) {
  struct stat st {};
  // lstat reads the entry itself rather than a link's target.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_ctim;
}

std::optional<struct timespec> modified(const fs::path& path) {
  struct stat st {};
  // The state file's modification time, taken as when it was last written; stat follows links.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mtim;
}

bool notLater(const struct timespec& a, const struct timespec& b) {
  // Equal times count as not later, so an archive staged in the same nanosecond as the state write
  // is removed.
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

}  // namespace

std::vector<std::string> removeInterruptedWork(const fs::path& assetDirectory,
                                               const BrandAssetDirectoryLock&) {
  std::vector<std::string> removed;
  // Existence is checked first, so a missing item is neither tried nor reported.
  for (const char* item : {kStaging, kAppDownload}) {
    if (FileManager::fileExists(assetDirectory / item)) {
      removeInto(assetDirectory / item, item, removed);
    }
  }
  removeTemporaries(assetDirectory, "", {"brands.json", "watermark.txt", kState}, removed);
  // Logo temporaries are reported with their folder prefix, as "local_images/<name>".
  removeTemporaries(assetDirectory / kImages, std::string(kImages) + "/", {}, removed);
  if (auto entries = FileManager::contentsOfDirectory(assetDirectory)) {
    for (const fs::path& entry : *entries) {
      const std::string name = entry.filename().string();
      if (name.starts_with(kAsideOfImages)) removeInto(entry, name, removed);
    }
  }
  return removed;
}

std::vector<std::string> removeFinishedActivationLeftovers(const fs::path& assetDirectory,
                                                           const BrandAssetDirectoryLock& held) {
  std::vector<std::string> removed;
  const fs::path seedZip = assetDirectory / kSeedZip;
  const auto staged = changed(seedZip);
  const auto written = modified(assetDirectory / kState);
  // Both times must be readable. If either file is missing, logos.zip stays, and so does an
  // archive whose change time is 10 s after the state's write.
  if (staged && written && notLater(*staged, *written)) removeInto(seedZip, kSeedZip, removed);
  for (std::string& name : removeInterruptedWork(assetDirectory, held)) {
    removed.push_back(std::move(name));
  }
  return removed;
}

}  // namespace quillory
