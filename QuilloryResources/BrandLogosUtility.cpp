#include "QuilloryResources/BrandLogosUtility.h"

#include <mutex>
#include <utility>

namespace quillory {
namespace {

class BrandLogoIndexStorage {
 public:
  explicit BrandLogoIndexStorage(BrandLogoIndex initial) : index_(std::move(initial)) {}

  BrandLogoIndex current() {
    std::lock_guard guard(lock_);
    return index_;
  }

  void replace(BrandLogoIndex next) {
    {
      std::lock_guard guard(lock_);
      std::swap(index_, next);
    }
    // `next` now holds the old index; its data is freed here, outside the lock, when this was
    // the last copy.
  }

 private:
  std::mutex lock_;
  BrandLogoIndex index_;  // Guarded by lock_.
};

BrandLogoIndexStorage& storage() {
  // Created once, by the first static member used; the initial load needs no lock because no
  // other thread can see the storage before its construction ends. Never destroyed: freeing a
  // large index string by string at exit would only delay the exit, and a thread still running
  // then may yet read it.
  static BrandLogoIndexStorage& instance = *new BrandLogoIndexStorage(
      BrandLogoIndex(BrandLogosUtility::loadCatalog(BrandAssetLocations::defaultLocations())));
  return instance;
}

}  // namespace

BrandCatalog BrandLogosUtility::loadCatalog(const BrandAssetLocations& locations) {
  try {
    return decodeCatalogFile(locations.localBrandsURL().fileSystemPath()).value_or(BrandCatalog{});
  } catch (const DecodingError&) {
    return {};
  }
}

BrandLogosUtility BrandLogosUtility::shared() { return BrandLogosUtility{storage().current()}; }

void BrandLogosUtility::updateBrandLogos(const BrandCatalog& brands) {
  BrandLogoIndexStorage& target = storage();
  target.replace(BrandLogoIndex(brands));
}

void BrandLogosUtility::readBrandLogosFromFile() {
  readBrandLogosFromFile(BrandAssetLocations::defaultLocations());
}

void BrandLogosUtility::readBrandLogosFromFile(const BrandAssetLocations& locations) {
  BrandLogoIndexStorage& target = storage();
  target.replace(BrandLogoIndex(loadCatalog(locations)));
}

}  // namespace quillory
