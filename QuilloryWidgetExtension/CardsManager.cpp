#include "QuilloryWidgetExtension/CardsManager.h"

#include <sys/stat.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Globals/Singletons.h"
#include "QuilloryWidgetExtension/CardListJSON.h"
#include "QuilloryWidgetExtension/detail/CardListDecoder.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileReader.h"
#include "platform/foundation/Text.h"

namespace quillory {
namespace {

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

// Puts the cards into the order of `sortedOrder`, moving each card once along the cycles of the
// permutation rather than into a second list: a load then allocates no more list than it decodes.
void putInOrder(std::vector<CodableItem>& cards, const std::vector<std::size_t>& order) {
  std::vector<bool> placed(cards.size());
  for (std::size_t start = 0; start < cards.size(); ++start) {
    if (placed[start] || order[start] == start) continue;
    CodableItem first = std::move(cards[start]);
    std::size_t at = start;
    for (;;) {
      placed[at] = true;
      const std::size_t from = order[at];
      if (from == start) {
        cards[at] = std::move(first);
        break;
      }
      cards[at] = std::move(cards[from]);
      at = from;
    }
  }
}

platform::awaitable<void> runInitialLoad(CardsManager* store) { co_await store->loadItems(); }

// What tells a file at a path apart from another file there, or from itself after a write.
struct FileState {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
};

std::optional<FileState> stateOf(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return FileState{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool same(const std::optional<FileState>& a, const std::optional<FileState>& b) {
  return a && b && a->device == b->device && a->inode == b->inode && a->size == b->size &&
         a->modified.tv_sec == b->modified.tv_sec && a->modified.tv_nsec == b->modified.tv_nsec &&
         a->changed.tv_sec == b->changed.tv_sec && a->changed.tv_nsec == b->changed.tv_nsec;
}

}  // namespace

CardsManager& CardsManager::shared() {
  // Never destroyed: the load task and callers of any thread may still use it at exit.
  static CardsManager* const store = new CardsManager();
  return *store;
}

CardsManager::CardsManager(std::optional<std::filesystem::path> queuePath)
    : queuePath_(std::move(queuePath)), items_(std::make_shared<std::vector<CodableItem>>()) {}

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
      if (platform::Status created = platform::FileManager::createDirectory(*queuePath_, true);
          !created.ok()) {
        log.warning(created.error().localizedDescription());
      }
    }
  }
  initialLoad_ = platform::Task<void>::detached(runInitialLoad(this));
}

platform::awaitable<void> CardsManager::loadItems() {
  return run(loadOnActor(loadsNumbered_.load()));
}

platform::awaitable<CardsManager::CardList> CardsManager::items() { return run(itemsOnActor()); }

platform::awaitable<void> CardsManager::loadOnActor(std::uint64_t numberedBeforeCall) {
  load(numberedBeforeCall);
  co_return;
}

platform::awaitable<CardsManager::CardList> CardsManager::itemsOnActor() {
  co_return CardList(items_);
}

void CardsManager::load(std::uint64_t numberedBeforeCall) {
  if (!queuePath_) return;
  // The latest load checked the file after this call was made and found it as it had read it:
  // its list is the file as it stood at the call or later.
  if (steady_ && steady_->number > numberedBeforeCall) {
    const std::size_t size = steady_->bytes;
    log.info([size] { return std::to_string(size) + " bytes"; });
    const std::size_t count = items_->size();
    log.info([count] { return std::to_string(count); });
    return;
  }
  steady_.reset();
  read();
}

void CardsManager::read() {
  const std::filesystem::path file = *queuePath_ / "items.json";
  const std::optional<FileState> before = stateOf(file);
  const CardListDecoding hooks;
  // Each piece is decoded as it arrives, so the file is never held whole: a load touches little
  // more memory than the cards it makes.
  detail::CardListStreamDecoder decoder(hooks);
  // The new list is most likely as long as the current one.
  decoder.reserve(items_->size());
  // The containing app may rewrite the file while we read it: a read that saw it change fails, and
  // the list read before stays.
  auto read = platform::readInChunks(
      file, [&decoder](std::string_view chunk) { decoder.write(chunk); },
      platform::ReadCheck::unchanged);
  if (!read.ok()) {
    log.warning(read.error().localizedDescription());
    return;
  }
  const std::size_t size = *read;
  log.info([size] { return std::to_string(size) + " bytes"; });
  auto cards = decoder.finish();
  if (!cards.ok()) {
    log.warning(cards.error().localizedDescription());
    return;
  }
  const std::size_t count = cards->size();
  log.info([count] { return std::to_string(count); });

  putInOrder(*cards, sortedOrder(*cards));
  items_ = std::make_shared<std::vector<CodableItem>>(std::move(*cards));
  const std::uint64_t number = ++loadsNumbered_;
  if (same(before, stateOf(file))) steady_ = SteadyLoad{number, size};
}

}  // namespace quillory
