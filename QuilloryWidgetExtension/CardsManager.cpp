#include "QuilloryWidgetExtension/CardsManager.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Globals/Singletons.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Text.h"
#include "QuilloryWidgetExtension/CardListJSON.h"

namespace quillory {
namespace {

// The bytes of the card list file. A regular file is mapped rather than copied, and the decoder
// gives the pages it has passed back as it goes: the list is several megabytes, mostly Base64, and
// the widget extension runs under a tight memory limit. The containing app replaces the file
// atomically (a new file renamed over the old one), so the mapped file never shrinks under us.
// Anything else (a pipe, say) is read into one buffer.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept
      : buffer_(std::move(other.buffer_)),
        mapping_(std::exchange(other.mapping_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        released_(std::exchange(other.released_, 0)) {}
  FileBytes& operator=(FileBytes&&) = delete;
  ~FileBytes() { unmap(); }

  [[nodiscard]] std::string_view view() const {
    return {mapping_ != nullptr ? static_cast<const char*>(mapping_) : buffer_.get(), size_};
  }
  [[nodiscard]] std::size_t size() const { return size_; }

  // Gives back the memory of the bytes before `offset`, in steps large enough that the calls
  // cost nothing next to the decoding.
  void releaseBefore(std::size_t offset) {
    if (mapping_ == nullptr) return;
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t end = offset / page * page;
    if (end < released_ + kReleaseStep) return;
    (void)::madvise(static_cast<char*>(mapping_) + released_, end - released_, MADV_DONTNEED);
    released_ = end;
  }

  static platform::Result<FileBytes> read(const std::filesystem::path& path);

 private:
  static constexpr std::size_t kReleaseStep = 512 * 1024;

  void unmap() {
    if (mapping_ != nullptr) ::munmap(mapping_, size_);
    mapping_ = nullptr;
  }
  static platform::Result<FileBytes> readStream(int fd, const std::filesystem::path& path);

  std::unique_ptr<char[]> buffer_;
  void* mapping_ = nullptr;
  std::size_t size_ = 0;
  std::size_t released_ = 0;
};

platform::Result<FileBytes> FileBytes::read(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return platform::posixError(errno, "open", path);
  struct CloseOnExit {
    int fd;
    ~CloseOnExit() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return platform::posixError(errno, "read", path);
  if (!S_ISREG(info.st_mode)) return readStream(fd, path);
  FileBytes bytes;
  if (info.st_size == 0) return bytes;
  const auto size = static_cast<std::size_t>(info.st_size);
  void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapping == MAP_FAILED) return platform::posixError(errno, "read", path);
  (void)::madvise(mapping, size, MADV_SEQUENTIAL);
  bytes.mapping_ = mapping;
  bytes.size_ = size;
  return bytes;
}

platform::Result<FileBytes> FileBytes::readStream(int fd, const std::filesystem::path& path) {
  std::size_t capacity = 64 * 1024;
  FileBytes bytes;
  bytes.buffer_.reset(new char[capacity]);
  for (;;) {
    if (bytes.size_ == capacity) {
      capacity *= 2;
      std::unique_ptr<char[]> larger(new char[capacity]);
      std::copy_n(bytes.buffer_.get(), bytes.size_, larger.get());
      bytes.buffer_ = std::move(larger);
    }
    const ssize_t n = ::read(fd, bytes.buffer_.get() + bytes.size_, capacity - bytes.size_);
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::posixError(errno, "read", path);
    }
    if (n == 0) break;
    bytes.size_ += static_cast<std::size_t>(n);
  }
  return bytes;
}

// Whether lower-casing ASCII letters one by one gives the locale's result: everywhere but in
// the Turkic languages, whose capital I lower-cases to a dotless ı.
bool asciiLowercasingIsExact() {
  const std::string_view language = icu::Locale::getDefault().getLanguage();
  return language != "tr" && language != "az";
}

std::string sortKey(const std::string& name, bool asciiExact) {
  if (asciiExact && std::all_of(name.begin(), name.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string key = name;
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
  }
  return platform::text::nfc(platform::text::lowercased(name));
}

// Positions after the name order and the favourites rule: order[k] is the file index of the card
// that goes to place k.
std::vector<std::size_t> sortedOrder(const std::vector<CodableItem>& cards) {
  // The keys are made once per card rather than in every comparison; the order is the same.
  const bool asciiExact = asciiLowercasingIsExact();
  std::vector<std::string> keys;
  keys.reserve(cards.size());
  for (const auto& card : cards) keys.push_back(sortKey(card.name, asciiExact));

  std::vector<std::size_t> order(cards.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Byte order of UTF-8 text is code point order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::stable_partition(order.begin(), order.end(),
                        [&](std::size_t i) { return cards[i].favorite; });
  return order;
}

std::vector<CodableItem> inOrder(std::vector<CodableItem>& cards,
                                 const std::vector<std::size_t>& order) {
  std::vector<CodableItem> sorted;
  sorted.reserve(cards.size());
  for (std::size_t i : order) sorted.push_back(std::move(cards[i]));
  return sorted;
}

platform::awaitable<void> runInitialLoad(CardsManager* store) { co_await store->loadItems(); }

}  // namespace

CardsManager& CardsManager::shared() {
  // Never destroyed: the load task and callers of any thread may still use it at exit.
  static CardsManager* const store = new CardsManager();
  return *store;
}

CardsManager::CardsManager(std::optional<std::filesystem::path> queuePath)
    : queuePath_(std::move(queuePath)),
      items_(std::make_shared<std::vector<CodableItem>>()) {}

CardsManager::CardsManager() : CardsManager(std::nullopt) {
  std::optional<std::filesystem::path> base =
      platform::FileManager::containerURL(platform::appGroupIdentifier());
  if (!base) {
    auto support = platform::FileManager::applicationSupportDirectory(true);
    if (support.ok()) {
      base = *support;
    } else {
      log.warning(support.error().localizedDescription());
    }
  }
  if (base) {
    queuePath_ = *base / "Items";
    if (!platform::FileManager::fileExists(*queuePath_)) {
      if (platform::Status failed = platform::FileManager::createDirectory(*queuePath_, true)) {
        log.warning(failed->localizedDescription());
      }
    }
  }
  initialLoad_ = platform::Task<void>::detached(runInitialLoad(this));
}

platform::awaitable<void> CardsManager::loadItems() { return run(loadOnActor()); }

platform::awaitable<CardsManager::CardList> CardsManager::items() { return run(itemsOnActor()); }

platform::awaitable<void> CardsManager::loadOnActor() {
  load();
  co_return;
}

platform::awaitable<CardsManager::CardList> CardsManager::itemsOnActor() {
  co_return CardList(items_);
}

void CardsManager::load() {
  if (!queuePath_) return;
  const std::filesystem::path file = *queuePath_ / "items.json";
  auto bytes = FileBytes::read(file);
  if (!bytes.ok()) {
    log.warning(bytes.error().localizedDescription());
    return;
  }
  const std::size_t size = bytes->size();
  log.info([size] { return std::to_string(size) + " bytes"; });

  CardListDecoding hooks;
  hooks.consumed = [&bytes](std::size_t offset) { bytes->releaseBefore(offset); };
  // While nobody else holds the current list, the new one takes over its pictures where the
  // bytes are the same, so an unchanged file does not hold every picture twice during the load.
  // A failed decoding puts them back, so the current list stays whole.
  if (items_.use_count() == 1) {
    hooks.previousBarcodeImage = [this](std::size_t fileIndex) -> platform::Data* {
      if (fileIndex >= filePositions_.size()) return nullptr;
      auto& picture = (*items_)[filePositions_[fileIndex]].barcodeImage;
      return picture ? &*picture : nullptr;
    };
  }
  auto cards = decodeCardList(bytes->view(), hooks);
  if (!cards.ok()) {
    log.warning(cards.error().localizedDescription());
    return;
  }
  const std::size_t count = cards->size();
  log.info([count] { return std::to_string(count); });

  const std::vector<std::size_t> order = sortedOrder(*cards);
  std::vector<std::size_t> positions(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) positions[order[k]] = k;
  items_ = std::make_shared<std::vector<CodableItem>>(inOrder(*cards, order));
  filePositions_ = std::move(positions);
}

void CardsManager::sortCards(std::vector<CodableItem>& cards) {
  cards = inOrder(cards, sortedOrder(cards));
}

}  // namespace quillory
