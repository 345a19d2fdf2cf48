#include "QuilloryWidgetExtension/CardsManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <string>

#include "Globals/Singletons.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Text.h"
#include "QuilloryWidgetExtension/CardListJSON.h"

namespace quillory {
namespace {

// The whole file in one buffer, left uninitialised before reading: the list is several
// megabytes and mostly Base64, and the widget extension runs under a tight memory limit.
struct FileBytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
};

platform::Result<FileBytes> readWholeFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return platform::posixError(errno, "open", path);
  struct CloseOnExit {
    int fd;
    ~CloseOnExit() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return platform::posixError(errno, "read", path);
  std::size_t capacity = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
  FileBytes bytes{std::unique_ptr<char[]>(new char[capacity]), 0};
  for (;;) {
    if (bytes.size == capacity) {  // the file grew while we read it
      capacity *= 2;
      std::unique_ptr<char[]> larger(new char[capacity]);
      std::copy_n(bytes.data.get(), bytes.size, larger.get());
      bytes.data = std::move(larger);
    }
    const ssize_t n = ::read(fd, bytes.data.get() + bytes.size, capacity - bytes.size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::posixError(errno, "read", path);
    }
    if (n == 0) break;
    bytes.size += static_cast<std::size_t>(n);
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

platform::awaitable<void> runInitialLoad(CardsManager* store) { co_await store->loadItems(); }

}  // namespace

CardsManager& CardsManager::shared() {
  // Never destroyed: the load task and callers of any thread may still use it at exit.
  static CardsManager* const store = new CardsManager();
  return *store;
}

CardsManager::CardsManager(std::optional<std::filesystem::path> queuePath)
    : queuePath_(std::move(queuePath)),
      items_(std::make_shared<const std::vector<CodableItem>>()) {}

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

platform::awaitable<CardsManager::CardList> CardsManager::itemsOnActor() { co_return items_; }

void CardsManager::load() {
  if (!queuePath_) return;
  const std::filesystem::path file = *queuePath_ / "items.json";
  auto bytes = readWholeFile(file);
  if (!bytes.ok()) {
    log.warning(bytes.error().localizedDescription());
    return;
  }
  const std::size_t size = bytes->size;
  log.info([size] { return std::to_string(size) + " bytes"; });

  auto cards = decodeCardList(std::string_view(bytes->data.get(), size));
  bytes->data.reset();  // the file's bytes are no longer needed while sorting
  if (!cards.ok()) {
    log.warning(cards.error().localizedDescription());
    return;
  }
  const std::size_t count = cards->size();
  log.info([count] { return std::to_string(count); });

  sortCards(*cards);
  items_ = std::make_shared<const std::vector<CodableItem>>(std::move(*cards));
}

void CardsManager::sortCards(std::vector<CodableItem>& cards) {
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

  std::vector<CodableItem> sorted;
  sorted.reserve(cards.size());
  for (std::size_t i : order) sorted.push_back(std::move(cards[i]));
  cards = std::move(sorted);
}

}  // namespace quillory
