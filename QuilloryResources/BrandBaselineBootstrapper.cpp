#include "QuilloryResources/BrandBaselineBootstrapper.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "BrandRecord/Brand.h"
#include "QuilloryResources/BrandBaselineState.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Text.h"
#include "platform/zip/ZipReader.h"

namespace fs = std::filesystem;

namespace quillory {
namespace {

using platform::FileManager;

#define SITE PLATFORM_LOG_SITE("QuilloryResources")

// The three ways an archive can fail its own checks, and any platform error, with the text
// that the failure line shows.
struct ActivationError {
  std::string description;
};

const ActivationError kInvalidArchiveLayout{"The bootstrap archive layout is invalid."};
const ActivationError kInvalidWatermark{"The bootstrap archive watermark is missing or empty."};
const ActivationError kMissingWebPImages{"The bootstrap archive does not contain any WebP images."};

void check(const platform::Status& status) {
  if (!status.ok()) throw ActivationError{status.error().localizedDescription()};
}

template <class T>
T check(platform::Result<T> result) {
  if (!result) throw ActivationError{result.error().localizedDescription()};
  return std::move(*result);
}

const char* flag(bool value) { return value ? "true" : "false"; }

std::string lowercasedExtension(const fs::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  return platform::text::lowercased(extension);
}

// Checks a catalog file brand by brand, as the catalog decoder would, without holding the whole
// catalog: a seed archive's catalog may be large, and activation keeps its memory flat. Events of
// each member of the top-level object are built into one value at a time and decoded.
class CatalogChecker {
 public:
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  std::size_t brands = 0;
  std::optional<DecodingError> failure;

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code& ec) { return open(ec); }
  bool on_object_end(std::size_t n, boost::system::error_code& ec) {
    if (depth_ == 1) {
      depth_ = 0;
      return true;
    }
    stack_.push_object(n);
    return close(ec);
  }
  bool on_array_begin(boost::system::error_code& ec) {
    if (depth_ == 0) return fail("array", ec);
    return open(ec);
  }
  bool on_array_end(std::size_t n, boost::system::error_code& ec) {
    stack_.push_array(n);
    return close(ec);
  }
  bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    if (depth_ == 1) {
      key_.append(s.data(), s.size());
    } else {
      stack_.push_chars(s);
    }
    return true;
  }
  bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    if (depth_ == 1) {
      key_.append(s.data(), s.size());
      currentKey_ = std::move(key_);
      key_.clear();
    } else {
      stack_.push_key(s);
    }
    return true;
  }
  bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code& ec) {
    if (!scalar(ec, "string")) return false;
    stringStarted_ = true;
    stack_.push_chars(s);
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code& ec) {
    if (!stringStarted_ && !scalar(ec, "string")) return false;
    stringStarted_ = false;
    stack_.push_string(s);
    return value(ec);
  }
  bool on_number_part(boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_int64(std::int64_t i, boost::json::string_view, boost::system::error_code& ec) {
    if (!scalar(ec, "number")) return false;
    stack_.push_int64(i);
    return value(ec);
  }
  bool on_uint64(std::uint64_t u, boost::json::string_view, boost::system::error_code& ec) {
    if (!scalar(ec, "number")) return false;
    stack_.push_uint64(u);
    return value(ec);
  }
  bool on_double(double d, boost::json::string_view, boost::system::error_code& ec) {
    if (!scalar(ec, "number")) return false;
    stack_.push_double(d);
    return value(ec);
  }
  bool on_bool(bool b, boost::system::error_code& ec) {
    if (!scalar(ec, "bool")) return false;
    stack_.push_bool(b);
    return value(ec);
  }
  bool on_null(boost::system::error_code& ec) {
    if (!scalar(ec, "null")) return false;
    stack_.push_null();
    return value(ec);
  }
  bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

 private:
  bool fail(const std::string& found, boost::system::error_code& ec) {
    failure.emplace(
        DecodingError::Kind::typeMismatch, std::vector<std::string>{},
        "Expected to decode Dictionary<String, Brand> but found a " + found + " instead.");
    ec = boost::json::error::syntax;
    return false;
  }
  bool open(boost::system::error_code&) {
    if (depth_ == 1) stack_.reset();
    ++depth_;
    return true;
  }
  bool close(boost::system::error_code& ec) {
    --depth_;
    return depth_ == 1 ? member(ec) : true;
  }
  // A scalar event: at the top level the catalog is no object; as a member, a value of its own.
  bool scalar(boost::system::error_code& ec, const char* kind) {
    if (depth_ == 0) return fail(kind, ec);
    if (depth_ == 1 && !stringStarted_) stack_.reset();
    return true;
  }
  bool value(boost::system::error_code& ec) { return depth_ == 1 ? member(ec) : true; }
  // One member of the catalog is complete.
  bool member(boost::system::error_code& ec) {
    const boost::json::value brand = stack_.release();
    try {
      (void)decodeBrand(brand, {currentKey_});
    } catch (const DecodingError& e) {
      failure = e;
      ec = boost::json::error::syntax;
      return false;
    }
    ++brands;
    return true;
  }

  boost::json::value_stack stack_;
  int depth_ = 0;
  bool stringStarted_ = false;
  std::string key_;
  std::string currentKey_;
};

// The number of brands of the catalog file; throws when it would not decode as a catalog.
std::size_t checkCatalog(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ActivationError{platform::posixError(errno, "read", file).description};
  boost::json::basic_parser<CatalogChecker> parser{boost::json::parse_options{}};
  boost::system::error_code ec;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      throw ActivationError{platform::posixError(err, "read", file).description};
    }
    parser.write_some(n > 0, buffer.data(), static_cast<std::size_t>(n), ec);
    if (ec || n == 0) break;
  }
  ::close(fd);
  if (parser.handler().failure)
    throw ActivationError{parser.handler().failure->localizedDescription()};
  if (ec) {
    throw ActivationError{DecodingError(DecodingError::Kind::dataCorrupted, {},
                                        "The given data was not valid JSON. (" + ec.message() + ")")
                              .localizedDescription()};
  }
  return parser.handler().brands;
}

// Deletes the legacy PNG logos beside the new ones; a failure only leaves a file behind.
void removeLegacyPNGFiles(const fs::path& localImages) {
  std::vector<fs::path> legacy;
  std::error_code ec;
  for (fs::directory_iterator it(localImages, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (lowercasedExtension(it->path()) == "png") legacy.push_back(it->path());
  }
  for (const fs::path& entry : legacy) (void)FileManager::removeItem(entry);
}

void refuseLinks(const fs::path& staging) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(staging, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_symlink(ec)) throw kInvalidArchiveLayout;
  }
  if (ec) throw ActivationError{platform::posixError(ec, "list folder", staging).description};
}

bool hasArchiveLayout(const fs::path& folder) {
  return FileManager::fileExists(folder / "processed_brands.json") &&
         FileManager::fileExists(folder / "watermark.txt") &&
         FileManager::fileExists(folder / "processed_images");
}

}  // namespace

fs::path BrandBaselineBootstrapper::resolveExtractedRoot(const fs::path& staging) const {
  if (hasArchiveLayout(staging)) {
    log_.info(SITE, "Archive contents found at staging root");
    return staging;
  }
  std::vector<fs::path> folders;
  for (const fs::path& entry : check(FileManager::contentsOfDirectory(staging))) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(entry, ec);
    if (!ec && fs::is_directory(status)) folders.push_back(entry);
  }
  if (folders.size() == 1 && hasArchiveLayout(folders.front())) {
    log_.info(SITE,
              "Archive contents found in nested directory " + folders.front().filename().string());
    return folders.front();
  }
  throw kInvalidArchiveLayout;
}

BrandBaselineBootstrapper::BrandBaselineBootstrapper(BrandAssetLocations locations,
                                                     platform::Logger log)
    : locations_(std::move(locations)), log_(std::move(log)) {}

bool BrandBaselineBootstrapper::activateSeedZipIfNeeded() const {
  const fs::path seedZip = locations_.seedZipURL().fileSystemPath();
  const fs::path staging = locations_.baselineStagingDirectory().fileSystemPath();
  const fs::path localImages = locations_.localImagesDirectory().fileSystemPath();
  const fs::path brandsFile = locations_.localBrandsURL().fileSystemPath();
  const fs::path watermarkFile = locations_.localWatermarkURL().fileSystemPath();
  const fs::path stateFile = locations_.baselineStateURL().fileSystemPath();

  log_.info(SITE, "Checking for staged WebP baseline zip at " + seedZip.string());
  if (!FileManager::fileExists(seedZip)) {
    log_.info(SITE, std::string("No staged logos.zip found. baselineStateExists=") +
                        flag(FileManager::fileExists(stateFile)) +
                        " localBrandsExist=" + flag(FileManager::fileExists(brandsFile)) +
                        " localImagesExist=" + flag(FileManager::fileExists(localImages)));
    return false;
  }
  log_.info(SITE, "Found staged logos.zip. Preparing extraction staging directory at " +
                      staging.string());

  try {
    // A fresh scratch folder for every attempt.
    if (FileManager::fileExists(staging)) check(FileManager::removeItem(staging));
    check(FileManager::createDirectory(staging, true));

    log_.info(SITE, "Unzipping logos.zip into staging directory");
    check(platform::ZipReader::unzipFile(seedZip, staging));
    refuseLinks(staging);

    const fs::path root = resolveExtractedRoot(staging);
    log_.info(SITE, "Resolved extracted root at " + root.string());

    const fs::path catalog = root / "processed_brands.json";
    const std::size_t brands = checkCatalog(catalog);
    log_.info(SITE, "Validated processed_brands.json with " + std::to_string(brands) + " brands");

    const std::string rawWatermark = check(FileManager::contentsOfFile(root / "watermark.txt"));
    if (!platform::text::isValidUTF8(rawWatermark)) {
      throw ActivationError{
          "The file \"watermark.txt\" couldn't be opened because the text "
          "encoding of its contents can't be determined."};
    }
    const std::string watermark = platform::text::trimming(
        rawWatermark, platform::text::CharacterSet::whitespacesAndNewlines);
    if (watermark.empty()) throw kInvalidWatermark;
    log_.info(SITE, "Validated watermark " + watermark);

    const fs::path images = root / "processed_images";
    std::size_t webp = 0;
    {
      std::error_code ec;
      for (fs::directory_iterator it(images, ec); !ec && it != fs::directory_iterator();
           it.increment(ec)) {
        if (lowercasedExtension(it->path()) == "webp") ++webp;
      }
      if (ec) throw ActivationError{platform::posixError(ec, "list folder", images).description};
    }
    if (webp == 0) throw kMissingWebPImages;
    log_.info(SITE, "Validated extracted WebP corpus with " + std::to_string(webp) + " files");

    const fs::path replacement = staging / "local_images";
    if (FileManager::fileExists(replacement)) check(FileManager::removeItem(replacement));
    check(FileManager::moveItem(images, replacement));
    log_.info(SITE, "Moved extracted images into replacement directory at " + replacement.string());

    if (FileManager::fileExists(localImages)) {
      log_.info(SITE, "Replacing existing local_images directory at " + localImages.string());
      check(FileManager::replaceItemAt(localImages, replacement));
    } else {
      log_.info(SITE, "Installing new local_images directory at " + localImages.string());
      check(FileManager::moveItem(replacement, localImages));
    }

    // The archive's own bytes, moved into place in one step.
    check(FileManager::fileExists(brandsFile) ? FileManager::replaceItemAt(brandsFile, catalog)
                                              : FileManager::moveItem(catalog, brandsFile));
    log_.info(SITE, "Wrote local brands catalog to " + brandsFile.string());
    check(FileManager::writeAtomically(watermarkFile, watermark));
    log_.info(SITE, "Wrote local watermark to " + watermarkFile.string());

    const BrandBaselineState state(BrandBaselineState::currentSchemaVersion, "webp", watermark,
                                   true, std::string("backgroundAssets"),
                                   std::chrono::system_clock::now());
    check(FileManager::writeAtomically(stateFile, state.encode()));
    log_.info(SITE, "Wrote baseline state to " + stateFile.string());

    removeLegacyPNGFiles(localImages);
    log_.info(SITE, "Removed any legacy PNG files from " + localImages.string());

    check(FileManager::removeItem(seedZip));
  } catch (const ActivationError& e) {
    log_.error(SITE,
               "Failed to activate WebP baseline from " + seedZip.string() + ": " + e.description);
    (void)FileManager::removeItem(seedZip);
    (void)FileManager::removeItem(staging);
    return false;
  }
  log_.info(SITE, "Activated WebP baseline from logos.zip");
  (void)FileManager::removeItem(staging);
  return true;
}

}  // namespace quillory
