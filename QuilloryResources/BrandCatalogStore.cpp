/*
 * Implements the brand refresh. `refreshBrands` hands `refreshOnActor` to the actor, which takes
 * the asset directory lock and compares the remote and local watermarks. It then downloads the
 * catalog into a temporary file, fetches every brand's logo in parallel child tasks, and writes
 * brands.json and then watermark.txt. A failure anywhere on that path leaves the caller's catalog
 * in the result and becomes a BrandNetworkError instead of an exception. Catalog and watermark
 * requests carry the store's time-out and byte limits, while logo requests carry only a byte
 * limit.
 */
#include "QuilloryResources/BrandCatalogStore.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "QuilloryResources/BrandAssetLimits.h"
#include "QuilloryResources/detail/Leftovers.h"
#include "QuilloryResources/detail/QuotedText.h"
#include "QuilloryResources/detail/UnprotectedFiles.h"
#include "platform/concurrency/TaskGroup.h"
#include "platform/foundation/Text.h"

namespace quillory {
namespace {

using platform::awaitable;
using platform::FileManager;
using platform::URLRequest;
using platform::URLRequestCachePolicy;

// Every log line of this file carries the "QuilloryResources" site.
#define STORE_LOG_SITE PLATFORM_LOG_SITE("QuilloryResources")

// A failed write of a brand file, with the platform's description.
class BrandStoreError : public std::runtime_error {
 public:
  // One constructor takes a platform error's localized description; the other takes a ready
  // message, such as the over-limit text from rethrowNamingLimit.
  explicit BrandStoreError(const platform::Error& error)
      : std::runtime_error(error.localizedDescription()) {}
  explicit BrandStoreError(const std::string& description) : std::runtime_error(description) {}
};

// The outcome of one brand's logo step.
struct BrandImageDownloadResult {
  bool didSucceed = false;   // the logo file is in place
  bool didDownload = false;  // a new logo was written
  bool isNewBrand = false;   // the brand was not in the caller's catalog
};

std::string trimmed(std::string_view text) {
  return platform::text::trimming(text, platform::text::CharacterSet::whitespacesAndNewlines);
}

// Whether the file can be read and is not empty; reads one byte, not the whole logo.
bool holdsAByte(const std::filesystem::path& path) {
  // A missing, unreadable or zero-length file fails the single get and gives false, which makes
  // downloadBrandImage request the logo again.
  std::ifstream in(path, std::ios::binary);
  char c;
  return static_cast<bool>(in.get(c));
}

URLRequest explicitRequest(const platform::URL& url, std::chrono::milliseconds timeout,
                           std::int64_t limit) {
  URLRequest request(url);
  request.httpMethod = "GET";
  request.cachePolicy = URLRequestCachePolicy::useProtocolCachePolicy;
  request.timeoutInterval = timeout;
  // A body past `limit` is expected to fail the request with dataLengthExceedsMaximum, the code
  // that exceedsLimit looks for.
  request.maximumBodyLength = limit;
  return request;
}

bool exceedsLimit(const std::exception_ptr& failure) {
  try {
    // Rethrowing is the way to inspect what an exception_ptr holds; anything other than a URLError
    // counts as not over the limit.
    std::rethrow_exception(failure);
  } catch (const platform::URLError& error) {
    return error.code() == platform::URLErrorCode::dataLengthExceedsMaximum;
  } catch (...) {
    return false;
  }
}

// The failure of a request, with a body past its limit named as `what` and `limit`.
[[noreturn]] void rethrowNamingLimit(const std::exception_ptr& failure, const std::string& what,
                                     std::int64_t limit) {
  // Only the over-limit case is renamed: a catalog past kCatalogByteLimit becomes a
  // BrandStoreError with the exceedsLimitDescription text. Every other failure propagates
  // unchanged, so refreshOnActor's handlers still see its original type.
  if (exceedsLimit(failure)) throw BrandStoreError(exceedsLimitDescription(what, limit));
  std::rethrow_exception(failure);
}

// Removes a downloaded file however the step ends.
struct RemovedAtEnd {
  std::filesystem::path file;
  ~RemovedAtEnd() {
    // An empty path removes nothing, and a failed removal is ignored because the step's outcome is
    // already decided.
    if (!file.empty()) (void)FileManager::removeItem(file);
  }
};

// One brand's logo; runs as a child task outside the store's executor and never throws.
awaitable<BrandImageDownloadResult> downloadBrandImage(
    std::shared_ptr<platform::URLSession> session, BrandAssetLocations locations,
    platform::Logger log, std::string key, Brand brand, bool needsDownload, bool isNewBrand) {
  // Every early co_return leaves didSucceed false, which downloadImages counts as a failed logo.
  BrandImageDownloadResult result;
  result.isNewBrand = isNewBrand;
  const auto logoURL = locations.localImageURL(brand);
  const auto legacyURL = locations.legacyLocalImageURL(brand);
  // needsDownload is passed on so that the remote URL can differ for new or changed brands.
  const auto remoteURL = locations.remoteImageURL(brand, needsDownload);
  // Brands without locations are left out before their task starts.
  if (!logoURL || !legacyURL || !remoteURL) co_return result;
  const std::filesystem::path logo = logoURL->fileSystemPath();
  // An unchanged brand whose WebP file already holds a byte needs no request. For example, a brand
  // with the same `modified` and a non-empty logo succeeds with no network use.
  if (!needsDownload && holdsAByte(logo)) {
    result.didSucceed = true;
    co_return result;
  }
  platform::URLSessionDataResult answer;
  // Every exception from the request is captured so that the task never throws; only an over-limit
  // body is logged, and other failures just end the step.
  std::exception_ptr failure;
  // Otherwise a plain request: the session's configuration sets its cache policy and time-out.
  URLRequest request(*remoteURL);
  request.maximumBodyLength = kLogoByteLimit;
  try {
    answer = co_await session->data(std::move(request));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (!exceedsLimit(failure)) co_return result;
    log.info(STORE_LOG_SITE, [&] {
      return "Logo of brand " + detail::quotedForLog(key) +
             " refused: " + exceedsLimitDescription("the logo", kLogoByteLimit);
    });
    co_return result;
  }
  // A non-HTTP answer or any status other than 200 leaves the existing logo file untouched.
  if (!answer.response.http || answer.response.http->statusCode != 200) co_return result;
  // Not flushed to disk one by one: thousands of logos arrive in one refresh, and a logo that a
  // crash leaves empty is fetched again by the next refresh.
  if (!FileManager::writeAtomicallyWithoutSync(logo, answer.data).ok()) co_return result;
  detail::markWithoutProtection(logo);
  (void)FileManager::removeItem(legacyURL->fileSystemPath());
  result.didSucceed = true;
  result.didDownload = true;
  co_return result;
}

}  // namespace

// Delegates with the session configuration's default request time-out.
BrandCatalogStore::BrandCatalogStore(std::shared_ptr<platform::URLSession> session,
                                     BrandAssetLocations locations)
    : BrandCatalogStore(std::move(session), std::move(locations),
                        platform::URLSessionConfiguration::defaultRequestTimeout()) {}

BrandCatalogStore::BrandCatalogStore(std::shared_ptr<platform::URLSession> session,
                                     BrandAssetLocations locations,
                                     std::chrono::milliseconds requestTimeout)
    : session_(std::move(session)),
      locations_(std::move(locations)),
      requestTimeout_(requestTimeout),
      log_("BrandCatalogStore") {}

// Needs no store instance; a missing file and a catalog that does not decode both give the empty
// catalog.
BrandCatalog BrandCatalogStore::loadLocalBrands(const BrandAssetLocations& locations) {
  auto bytes = FileManager::contentsOfFile(locations.localBrandsURL().fileSystemPath());
  if (!bytes) return {};
  return tryDecodeCatalog(*bytes).value_or(BrandCatalog{});
}

awaitable<BrandSyncResult> BrandCatalogStore::refreshBrands(BrandCatalog currentBrands,
                                                            bool canDownload) {
  // run places the refresh on the store's executor.
  return run(refreshOnActor(std::move(currentBrands), canDownload));
}

awaitable<BrandSyncResult> BrandCatalogStore::refreshOnActor(BrandCatalog currentBrands,
                                                             bool canDownload) {
  BrandSyncResult result;
  // The caller's brands are the fallback that every early return reports.
  result.brands = std::move(currentBrands);
  if (!canDownload) {
    // Checking canDownload first means no lock is taken and no request is made when downloads are
    // not allowed.
    log_.info(STORE_LOG_SITE, "Download skipped for brands.json - WiFi required but not connected");
    result.networkError = BrandNetworkError::requiresWifi();
    co_return result;
  }

  // A refresh of another process, or an activation swapping the logo folder, is waited for.
  const std::optional<BrandAssetDirectoryLock> held = co_await lockAssetDirectory();
  const Preflight preflight = co_await performWatermarkPreflight(result.brands);
  // Equal versions with a non-empty catalog end here as reachable, with nothing downloaded or
  // written.
  if (!preflight.shouldRefresh) {
    result.isRemoteReachable = true;
    co_return result;
  }

  std::string failure;
  try {
    const platform::URLSessionDownloadResult answer = co_await fetchCatalog();
    // Bound to a named object so that the temporary file is removed on every path out of the try
    // block, including throws and the early status returns.
    const RemovedAtEnd downloaded{answer.location};
    if (!answer.response.http) {
      result.networkError = BrandNetworkError::invalidResponse();
      co_return result;
    }
    if (answer.response.http->statusCode != 200) {
      result.networkError =
          BrandNetworkError::unexpectedStatusCode(answer.response.http->statusCode);
      co_return result;
    }
    std::optional<BrandCatalog> decoded = decodeCatalogFile(answer.location);
    // A catalog that yields nothing becomes a BrandStoreError, so it is reported with its
    // description rather than as a status error.
    if (!decoded) throw BrandStoreError("The downloaded brand catalog could not be read.");
    BrandCatalog brands = std::move(*decoded);
    // Logos are fetched before anything is written, and the caller's catalog serves to spot new
    // and changed brands.
    const bool allLogos = co_await downloadImages(brands, result.brands);
    // One failed logo keeps the old brands.json and version, so the next refresh tries again;
    // logos already written stay.
    if (!allLogos) {
      result.isRemoteReachable = true;
      result.networkError =
          BrandNetworkError::unexpectedError("Failed to refresh one or more brand images");
      co_return result;
    }
    // brands.json is written before watermark.txt, so if the version write fails the versions
    // still differ and the next refresh runs again.
    saveBrands(brands);
    // A preflight that failed passes nullopt, and persistWatermark then asks the server again.
    co_await persistWatermark(preflight.watermark);
    result.brands = std::move(brands);
    result.didDownloadBrands = true;
    result.isRemoteReachable = true;
    result.lastUpdated = std::chrono::system_clock::now();
    co_return result;
  } catch (const platform::URLError& error) {
    failure = error.localizedDescription();
  } catch (const BrandStoreError& error) {
    failure = error.what();
  } catch (const DecodingError& error) {
    failure = error.localizedDescription();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // Reaching this point means a throw inside the try block: the result keeps the caller's brands
  // and isRemoteReachable stays false.
  log_.info(STORE_LOG_SITE, [&] { return "Error getting brands: " + failure; });
  result.networkError = BrandNetworkError::unexpectedError(failure);
  co_return result;
}

awaitable<std::optional<BrandAssetDirectoryLock>> BrandCatalogStore::lockAssetDirectory() {
  const std::filesystem::path directory = locations_.assetDirectory().fileSystemPath();
  auto held = co_await BrandAssetDirectoryLock::lock(directory);
  if (!held.ok()) {
    // The refresh goes on without the lock rather than failing.
    log_.info(STORE_LOG_SITE,
              "Going on without the asset directory lock: " + held.error().localizedDescription());
    co_return std::nullopt;
  }
  // The holder of the lock may clear what a killed refresh left.
  detail::clearLeftovers(locations_, *held, false, log_);
  co_return std::move(*held);
}

awaitable<platform::URLSessionDownloadResult> BrandCatalogStore::fetchCatalog() {
  platform::URLSessionDownloadResult answer;
  std::exception_ptr failure;
  try {
    // Into a file, not memory: a large catalog is held in memory only as it is decoded.
    answer = co_await session_->download(
        explicitRequest(locations_.remoteBrandsURL(), requestTimeout_, kCatalogByteLimit));
  } catch (...) {
    failure = std::current_exception();
  }
  // Transport errors other than the over-limit one propagate to refreshOnActor's URLError handler.
  if (failure) rethrowNamingLimit(failure, "The brand catalog", kCatalogByteLimit);
  co_return answer;
}

awaitable<BrandCatalogStore::Preflight> BrandCatalogStore::performWatermarkPreflight(
    const BrandCatalog& currentBrands) {
  std::optional<std::string> remote;
  std::string failure;
  bool failed = false;
  try {
    // Any exception, including the over-limit BrandStoreError, counts as a failed preflight, and
    // the refresh goes on to the full catalog download.
    remote = co_await fetchRemoteWatermark();
  } catch (const std::exception& error) {
    failed = true;
    failure = error.what();
  }
  if (failed) {
    log_.info(STORE_LOG_SITE, [&] {
      return "Watermark preflight failed, falling back to manifest refresh: " + failure;
    });
    // No remote version is known, so the refresh proceeds and is not marked reachable.
    co_return Preflight{std::nullopt, true, false};
  }

  std::optional<std::string> local;
  if (auto bytes = FileManager::contentsOfFile(locations_.localWatermarkURL().fileSystemPath());
      bytes && platform::text::isValidUTF8(*bytes)) {
    std::string text = trimmed(*bytes);
    if (!text.empty()) local = std::move(text);
  }
  // A server answer without a usable version, such as a non-200 status or a blank body, also falls
  // back to the full refresh.
  if (!remote) co_return Preflight{std::nullopt, true, false};
  // Local "42" and remote "42 \n" trim to equal, so with a non-empty caller catalog the refresh is
  // skipped; an empty catalog refreshes even when the versions are equal.
  if (local && *local == *remote && !currentBrands.empty()) {
    log_.info(STORE_LOG_SITE, "Watermark unchanged, skipping brand manifest refresh");
    co_return Preflight{remote, false, true};
  }
  co_return Preflight{remote, true, true};
}

awaitable<std::optional<std::string>> BrandCatalogStore::fetchRemoteWatermark() {
  platform::URLSessionDataResult answer;
  std::exception_ptr failure;
  try {
    answer = co_await session_->data(
        explicitRequest(locations_.remoteWatermarkURL(), requestTimeout_, kWatermarkByteLimit));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) rethrowNamingLimit(failure, "The catalog version", kWatermarkByteLimit);
  // A wrong status or invalid UTF-8 is not an exception here but an absent version.
  if (!answer.response.http || answer.response.http->statusCode != 200 ||
      !platform::text::isValidUTF8(answer.data)) {
    co_return std::nullopt;
  }
  std::string text = trimmed(answer.data);
  if (text.empty()) co_return std::nullopt;
  co_return text;
}

awaitable<bool> BrandCatalogStore::downloadImages(const BrandCatalog& brands,
                                                  const BrandCatalog& currentBrands) {
  platform::TaskGroup<BrandImageDownloadResult> group;
  for (const auto& [folder, brand] : brands) {
    // A folder that is not a plain file name is skipped and not counted as failed, so it does not
    // keep the catalog from being saved.
    if (!BrandAssetLocations::isPlainFolderName(brand.folder)) {
      log_.warning(STORE_LOG_SITE,
                   "Brand " + detail::quotedForLog(folder) + " left out: its folder " +
                       detail::quotedForLog(brand.folder) + " is not a plain file name");
      continue;
    }
    const auto previous = currentBrands.find(folder);
    const bool isNewBrand = previous == currentBrands.end();
    // The short-circuit means that previous is dereferenced only when the brand is not new.
    const bool needsDownload = isNewBrand || previous->second.modified != brand.modified;
    // All tasks are added before any is awaited, so the logos download concurrently.
    group.addTask(
        downloadBrandImage(session_, locations_, log_, folder, brand, needsDownload, isNewBrand));
  }
  const std::vector<BrandImageDownloadResult> results = co_await group.results();
  std::size_t added = 0;
  std::size_t updated = 0;
  std::size_t failed = 0;
  for (const BrandImageDownloadResult& result : results) {
    // Only written logos count as new or updated; a brand that already had its file succeeds
    // without counting in either.
    if (result.didDownload) ++(result.isNewBrand ? added : updated);
    if (!result.didSucceed) ++failed;
  }
  log_.info(STORE_LOG_SITE, [&] {
    return "Brand logo refresh completed new=" + std::to_string(added) +
           " updated=" + std::to_string(updated) + " failed=" + std::to_string(failed) +
           " total=" + std::to_string(results.size());
  });
  // True only when every started task reports its logo in place.
  co_return failed == 0;
}

void BrandCatalogStore::saveBrands(const BrandCatalog& brands) const {
  // The catalog is re-encoded from the decoded brands, not copied from the downloaded file.
  if (auto saved = detail::writeWithoutProtection(locations_.localBrandsURL().fileSystemPath(),
                                                  encodeCatalog(brands));
      !saved.ok()) {
    // This throw happens inside refreshOnActor's try block, so it ends as unexpectedError with
    // this description.
    throw BrandStoreError(saved.error());
  }
}

awaitable<void> BrandCatalogStore::persistWatermark(std::optional<std::string> watermark) {
  // When the preflight had no version it is fetched once more; a fetch error throws to
  // refreshOnActor after brands.json is already saved.
  if (!watermark) watermark = co_await fetchRemoteWatermark();
  // With no version from the server, watermark.txt is left as it is, so the next refresh does not
  // skip.
  if (!watermark) co_return;
  if (auto saved = detail::writeWithoutProtection(locations_.localWatermarkURL().fileSystemPath(),
                                                  *watermark);
      !saved.ok()) {
    throw BrandStoreError(saved.error());
  }
}

}  // namespace quillory
