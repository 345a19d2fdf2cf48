/*
 * Tests CardsManager, which reads a JSON card list from items.json in one folder, sorts it and
 * hands out shared snapshots through awaitables run on the main actor. The fixture points a
 * manager at the Items folder of a temporary device. writeList puts a file in place, load awaits
 * loadItems and items awaits a snapshot, so each test writes, loads and then checks names.
 * LogCapture sends the shared log backend to a file, so tests can compare the exact info and
 * warning lines each load emits. The tests cover the sort rules, failed loads keeping the list,
 * overlapping loads, readers on another actor, the folder the default constructor picks, and whole
 * pictures across reloads.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "Globals/ProgramBundles.h"
#include "QuilloryWidgetExtension/CardListJSON.h"
#include "QuilloryWidgetExtension/CardsManager.h"
#include "platform/concurrency/MainActor.h"
#include "platform/foundation/Bundle.h"
#include "platform/logging/LogBackend.h"
#include "tests/support/TempDevice.h"

using platform::MainActor;
using quillory::CardsManager;
using quillory::testing::TempDevice;
using quillory::testing::writeFile;

namespace {

// Builds one card object with every key the loads below accept. Only the name and the favourite
// flag vary, and the name goes into the text as given.
std::string card(const std::string& name, bool favorite = false) {
  return R"({"name":")" + name + R"(","color":{},"barcode":"1","type":"qr","favorite":)" +
         (favorite ? "true" : "false") + R"(,"symbol":"s","nameDisplayed":true})";
}

std::string list(const std::vector<std::string>& cards) {
  std::string text = "[";
  // The comma goes before every card but the first, because the text is longer than the opening
  // bracket only once a card is in. For {x, y} the text grows as "[", "[x", "[x,y" and then "]"
  // closes it.
  for (const auto& c : cards) text += (text.size() > 1 ? "," : "") + c;
  return text + "]";
}

std::vector<std::string> namesOf(const CardsManager::CardList& cards) {
  std::vector<std::string> names;
  // Names come out in the snapshot's own order, which is the sorted order the tests compare.
  for (const auto& c : *cards) names.push_back(c.name);
  return names;
}

// Collects the lines of `log` for one test.
class LogCapture {
 public:
  // Each line is written as the level label, a space and the message, for example "info 2", which
  // is the form the log checks match.
  explicit LogCapture(const std::filesystem::path& file) : file_(file) {
    platform::FileDestination destination(file);
    destination.setFormat("$L $M");
    destination.setLevelLabel(platform::LogBackendLevel::info, "info");
    destination.setLevelLabel(platform::LogBackendLevel::warning, "warning");
    platform::LogBackend::shared().addDestination(destination);
  }
  // Drops every destination of the shared backend, which ends this capture's logging to the file.
  ~LogCapture() { platform::LogBackend::shared().removeAllDestinations(); }

  std::vector<std::string> lines() const {
    // Flushing first makes lines still buffered in the backend reach the file before it is read.
    platform::LogBackend::shared().flush();
    std::vector<std::string> result;
    std::string text = quillory::testing::readFile(file_);
    std::size_t start = 0;
    // Splits on newlines. Text after the last newline is left out, so only complete lines are
    // returned.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      result.push_back(text.substr(start, end - start));
    }
    return result;
  }

 private:
  std::filesystem::path file_;
};

// Members are set up in declaration order: device_, then folder_ under its root, then store_ on
// that folder. Reordering them would hand the store a folder that is not yet set.
class CardsManagerTest : public ::testing::Test {
 protected:
  TempDevice device_{quillory::widgetExtensionBundle()};
  std::filesystem::path folder_ = device_.root() / "Items";
  CardsManager store_{folder_};

  void writeList(const std::string& json) { writeFile(folder_ / "items.json", json); }
  // runUntilComplete drives the awaitable on the main actor until it ends, so each load has
  // finished before the next step.
  void load() { MainActor::runUntilComplete(store_.loadItems()); }
  CardsManager::CardList items() { return MainActor::runUntilComplete(store_.items()); }
};

}  // namespace

TEST_F(CardsManagerTest, SortsByLowerCasedNameThenFavouritesFirst) {
  struct Case {
    const char* label;
    std::vector<std::string> file;
    std::vector<std::string> expected;
  };
  // The name is lower-cased and compared by code points, with ties kept in file order: b, A, a
  // gives A and a in file order, then b. É is above Z in code points, so Zoo comes first. The
  // decomposed E plus accent sorts as the composed É: it lands after Zoo and keeps its file order
  // against É. Favourites come first, each group in name order.
  const Case cases[] = {
      {"case ties keep file order", {card("b"), card("A"), card("a")}, {"A", "a", "b"}},
      {"code point order, not collation",
       {card("\u00C9clair"), card("Zoo")},
       {"Zoo", "\u00C9clair"}},
      {"decomposed name sorts as composed",
       {card("E\u0301clair"), card("Zoo"), card("\u00C9clair"), card("Ezra")},
       {"Ezra", "Zoo", "E\u0301clair", "\u00C9clair"}},
      {"favourites keep name order",
       {card("c", true), card("a"), card("b", true)},
       {"b", "c", "a"}},
  };
  // All cases reuse one store and one file. SCOPED_TRACE makes a failure name its case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    writeList(list(c.file));
    load();
    EXPECT_EQ(namesOf(items()), c.expected);
  }
}

TEST_F(CardsManagerTest, FailedLoadsLogOneWarningAndKeepTheList) {
  LogCapture log(device_.root() / "log.txt");
  load();  // no file yet
  EXPECT_TRUE(items()->empty());

  const std::string good = list({card("b"), card("a")});
  writeList(good);
  load();
  EXPECT_EQ(namesOf(items()), (std::vector<std::string>{"a", "b"}));

  writeList(list({card("c"), R"({"name":"d"})"}));  // second card lacks required keys
  load();
  // One bad card rejects the whole file, and the earlier sorted list stays in place.
  EXPECT_EQ(namesOf(items()), (std::vector<std::string>{"a", "b"}));
  std::filesystem::remove(folder_ / "items.json");
  load();
  EXPECT_EQ(namesOf(items()), (std::vector<std::string>{"a", "b"}));

  // An empty list loads and replaces the kept list, so only a failed load keeps the old one.
  writeList("[]");
  load();
  EXPECT_TRUE(items()->empty());

  // The eight lines are: a warning naming items.json for the missing file; the byte size and card
  // count of the good list; the bytes of the broken list followed by a keyNotFound warning; a
  // warning for the removed file; and "2 bytes" with a count of 0 for "[]". A failed load logs no
  // count.
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(lines[0].starts_with("warning ")) << lines[0];
  EXPECT_NE(lines[0].find("items.json"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "info " + std::to_string(good.size()) + " bytes");
  EXPECT_EQ(lines[2], "info 2");
  EXPECT_TRUE(lines[3].starts_with("info ") && lines[3].ends_with(" bytes")) << lines[3];
  EXPECT_TRUE(lines[4].starts_with("warning keyNotFound")) << lines[4];
  EXPECT_TRUE(lines[5].starts_with("warning ")) << lines[5];
  EXPECT_EQ(lines[6], "info 2 bytes");
  EXPECT_EQ(lines[7], "info 0");
}

// A call made while an earlier load had yet to end is answered by that load when it read the
// file whole and the file stayed the same; a failed load answers nothing, and a call made after
// the load ended reads afresh. Every call logs as a read does.
TEST_F(CardsManagerTest, ALoadEndingAfterACallAnswersIt) {
  LogCapture log(device_.root() / "log.txt");
  const std::string first = list({card("b"), card("a")});
  writeList(first);
  // Both calls are made before either runs, so the later one starts while the earlier has yet to
  // end.
  auto earlier = store_.loadItems();
  auto later = store_.loadItems();
  MainActor::runUntilComplete(std::move(earlier));
  const std::string second = list({card("c")});
  writeList(second);  // after both calls
  MainActor::runUntilComplete(std::move(later));
  // The later call is answered by the earlier load, so the file written after both calls is not
  // seen yet.
  EXPECT_EQ(namesOf(items()), (std::vector<std::string>{"a", "b"}));
  load();
  EXPECT_EQ(namesOf(items()), (std::vector<std::string>{"c"}));
  const std::string bytes = "info " + std::to_string(first.size()) + " bytes";
  // The answered call still logs the first file's size and count, so that pair appears twice
  // before the fresh read of the second file.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             bytes, "info 2", bytes, "info 2",
                             "info " + std::to_string(second.size()) + " bytes", "info 1"}));

  std::filesystem::remove(folder_ / "items.json");
  auto failing = store_.loadItems();
  auto afterFailure = store_.loadItems();
  MainActor::runUntilComplete(std::move(failing));  // no file: the list stays
  EXPECT_EQ(namesOf(items()), (std::vector<std::string>{"c"}));
  writeList(list({card("d"), card("e")}));
  // The earlier load failed, so it answered nothing, and this call read the new file itself.
  MainActor::runUntilComplete(std::move(afterFailure));
  EXPECT_EQ(namesOf(items()), (std::vector<std::string>{"d", "e"}));
}

TEST_F(CardsManagerTest, ReadersOnAnotherActorSeeOnlyWholeLists) {
  std::vector<std::string> small, large;
  for (int i = 0; i < 20; ++i) small.push_back(card("s" + std::to_string(100 + i)));
  for (int i = 0; i < 300; ++i) large.push_back(card("l" + std::to_string(100 + i)));
  const std::string smallJSON = list(small), largeJSON = list(large);

  struct Reader {
    // Reads a bounded number of snapshots and counts those that are neither list whole.
    static platform::awaitable<int> run(CardsManager* store, int reads) {
      int torn = 0;
      for (int i = 0; i < reads; ++i) {
        auto cards = co_await store->items();
        const std::size_t n = cards->size();
        // A whole snapshot has 0, 20 or 300 cards, and its last card is the last name of that
        // list: s119 or l399, since the numbers start at 100. Any other size or last name counts
        // as a mixed list.
        if (n != 0 && n != 20 && n != 300) ++torn;
        if (n > 0 && cards->back().name != (n == 20 ? "s119" : "l399")) ++torn;
      }
      co_return torn;
    }
  };
  // The reader runs detached while this loop alternates the two files and loads on the main actor.
  // The loop stops after 400 loads or once the reader has finished all its reads.
  auto reader = platform::Task<int>::detached(Reader::run(&store_, 20000));
  for (int i = 0; i < 400 && !reader.isFinished(); ++i) {
    writeList(i % 2 == 0 ? smallJSON : largeJSON);
    load();
  }
  EXPECT_EQ(reader.wait(), 0);
}

// The default constructor finds the Items folder in the group container and starts the load
// itself. initialLoad has to be waited for before items shows the sorted y, z.
TEST(CardsManager, InitializerFindsTheItemsFolderAndLoadsInTheBackground) {
  TempDevice device(quillory::widgetExtensionBundle());
  writeFile(device.container() / "Items" / "items.json", list({card("z"), card("y")}));
  CardsManager store;
  ASSERT_TRUE(store.queuePath().has_value());
  EXPECT_EQ(*store.queuePath(), device.container() / "Items");
  store.initialLoad().wait();
  EXPECT_EQ(namesOf(MainActor::runUntilComplete(store.items())),
            (std::vector<std::string>{"y", "z"}));
}

// With no application group, the folder falls back to Application Support/Items and is created
// there. The first load then finds no file and leaves the list empty.
TEST(CardsManager, WithoutAppGroupUsesApplicationSupport) {
  platform::Bundle isolated = quillory::widgetExtensionBundle();
  isolated.applicationGroups.clear();
  TempDevice device(isolated);
  CardsManager store;
  ASSERT_TRUE(store.queuePath().has_value());
  EXPECT_EQ(store.queuePath()->filename(), "Items");
  EXPECT_EQ(store.queuePath()->parent_path().filename(), "Application Support");
  EXPECT_TRUE(std::filesystem::is_directory(*store.queuePath()));
  store.initialLoad().wait();
  EXPECT_TRUE(MainActor::runUntilComplete(store.items())->empty());
}

TEST_F(CardsManagerTest, ReloadsKeepEveryPictureWholeForTheStoreAndForCallers) {
  // About 2 MB of pictures, so that the file's pages are given back while it is decoded.
  auto pictureOf = [](int card, int version) {
    platform::Data bytes(6000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // The bytes depend on the card, the version and the position, and the cast wraps them to 0
      // to 255. Each card's picture therefore differs from the others and from its own other
      // versions.
      bytes[i] = static_cast<std::uint8_t>(card * 31 + version * 7 + i * 13);
    }
    return bytes;
  };
  auto listWith = [&](int version, int changedCard, bool broken) {
    std::vector<quillory::CodableItem> cards;
    for (int i = 0; i < 250; ++i) {
      quillory::CodableItem item;
      item.name = "card " + std::to_string(1000 - i);  // the file order is not the list order
      // The barcode carries the index, so expectPictures can tell which picture each card should
      // hold, whatever the sorted order.
      item.barcode = std::to_string(i);
      item.barcodeImage = pictureOf(i, i == changedCard ? version : 0);
      cards.push_back(std::move(item));
    }
    std::string json = *quillory::encodeCardList(cards);
    // Inserts a card with only a name before the closing bracket, so the whole list fails to
    // decode.
    if (broken) json.insert(json.size() - 1, R"(,{"name":"x"})");
    return json;
  };
  auto expectPictures = [&](const CardsManager::CardList& cards, int version, int changedCard) {
    ASSERT_EQ(cards->size(), 250u);
    for (const auto& item : *cards) {
      const int i = std::stoi(item.barcode);
      ASSERT_TRUE(item.barcodeImage) << i;
      // Every card must hold version 0 of its picture, except changedCard, which must hold the
      // given version.
      ASSERT_EQ(*item.barcodeImage, pictureOf(i, i == changedCard ? version : 0)) << i;
    }
  };

  writeList(listWith(0, -1, false));
  load();
  // Loading the same file a second time must leave every picture whole.
  load();  // the same file again
  expectPictures(items(), 0, -1);

  writeList(listWith(1, 17, true));  // one picture changed, and the last card lacks keys
  load();
  // The broken file is rejected, so the version-0 pictures stay.
  expectPictures(items(), 0, -1);

  const CardsManager::CardList held = items();  // a caller keeps this list across a reload
  writeList(listWith(2, 40, false));
  load();
  // The snapshot taken before the reload keeps its old pictures, while the store now hands out
  // version 2 of card 40.
  expectPictures(held, 0, -1);
  expectPictures(items(), 2, 40);
}
