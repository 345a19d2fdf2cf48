#include "QuilloryWidgetExtension/Persistence/CardTransfer.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value_stack.hpp>
#include <chrono>
#include <functional>
#include <stdexcept>

#include "QuilloryWidgetExtension/Persistence/Folder.h"
#include "QuilloryWidgetExtension/Persistence/ImportError.h"
#include "QuilloryWidgetExtension/Persistence/Item.h"
#include "QuilloryWidgetExtension/Persistence/Location.h"
#include "QuilloryWidgetExtension/Persistence/PersistenceController.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/JSON.h"

namespace quillory {
namespace {

// Objects without id first, then by id text; equal ids keep their row order.
template <class T>
void sortById(std::vector<std::shared_ptr<T>>& objects) {
  std::stable_sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) {
    const auto ia = a->id();
    const auto ib = b->id();
    if (!ia || !ib) return !ia && ib;
    return ia->uuidString() < ib->uuidString();
  });
}

boost::json::object encodeItemSorted(const Item& item) {
  boost::json::object json = item.encode();
  auto locations = item.locations();
  sortById(locations);
  boost::json::array places;
  for (const auto& location : locations) places.push_back(location->encode());
  json["locations"] = std::move(places);
  return json;
}

enum class List { items, folders };

const char* listName(List list) { return list == List::items ? "items" : "folders"; }

// Cuts an import document into its elements as the parser goes: each card of a bare list, each
// element of the "items" and "folders" lists of an object, handed to `onElement` as a small tree
// of its own as soon as it is complete. The rest of the document is checked for syntax and passed
// over, so no more than one element stands as a tree at a time. A document of another shape
// stops the reader with `shapeError`; an exception of `onElement` stops it too and is kept.
class ElementReader {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  // The element, its index in its list, and the bytes of text (keys and strings) in it.
  using OnElement =
      std::function<void(List, std::size_t index, boost::json::value, std::size_t textBytes)>;
  explicit ElementReader(OnElement onElement) : onElement_(std::move(onElement)) {}

  std::optional<platform::DecodingError> shapeError;
  std::exception_ptr failure;
  bool listSeen = false;  // an object's "items" or "folders" held a list
  [[nodiscard]] bool isObject() const { return root_ == Root::object; }
  [[nodiscard]] bool isList() const { return root_ == Root::array; }

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

  bool on_object_begin(boost::system::error_code& ec) {
    if (depth_ == 0) {
      root_ = Root::object;
    } else if (!beginValue(boost::json::kind::object, ec)) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t n, boost::system::error_code& ec) {
    --depth_;
    if (!inElement_) return true;
    stack_.push_object(n);
    return endValue(ec);
  }
  bool on_array_begin(boost::system::error_code& ec) {
    if (depth_ == 0) {
      root_ = Root::array;
      list_ = List::items;
    } else if (root_ == Root::object && depth_ == 1 && pendingList_) {
      list_ = pendingList_;
      pendingList_.reset();
      listSeen = true;
    } else if (!beginValue(boost::json::kind::array, ec)) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t n, boost::system::error_code& ec) {
    --depth_;
    if (inElement_) {
      stack_.push_array(n);
      return endValue(ec);
    }
    if (depth_ + 1 == elementLevel()) list_.reset();
    return true;
  }
  bool on_key_part(boost::json::string_view text, std::size_t, boost::system::error_code&) {
    if (inElement_) {
      textBytes_ += text.size();
      stack_.push_chars(text);
    } else if (depth_ == 1) {
      key_.append(text.data(), text.size());
    }
    return true;
  }
  bool on_key(boost::json::string_view text, std::size_t, boost::system::error_code&) {
    if (inElement_) {
      textBytes_ += text.size();
      stack_.push_key(text);
    } else if (depth_ == 1) {
      key_.append(text.data(), text.size());
      pendingList_.reset();
      if (key_ == "items") pendingList_ = List::items;
      if (key_ == "folders") pendingList_ = List::folders;
      key_.clear();
    }
    return true;
  }
  bool on_string_part(boost::json::string_view text, std::size_t, boost::system::error_code& ec) {
    if (!beginValue(boost::json::kind::string, ec)) return false;
    if (!inElement_) return true;
    textBytes_ += text.size();
    stack_.push_chars(text);
    return true;
  }
  bool on_string(boost::json::string_view text, std::size_t, boost::system::error_code& ec) {
    if (!beginValue(boost::json::kind::string, ec)) return false;
    if (!inElement_) return true;
    textBytes_ += text.size();
    stack_.push_string(text);
    return endValue(ec);
  }
  bool on_number_part(boost::json::string_view text, boost::system::error_code&) {
    number_.append(text.data(), text.size());
    return true;
  }
  bool on_int64(std::int64_t v, boost::json::string_view, boost::system::error_code& ec) {
    number_.clear();
    return scalar(
        boost::json::kind::int64, [&] { stack_.push_int64(v); }, ec);
  }
  bool on_uint64(std::uint64_t v, boost::json::string_view, boost::system::error_code& ec) {
    number_.clear();
    return scalar(
        boost::json::kind::uint64, [&] { stack_.push_uint64(v); }, ec);
  }
  bool on_double(double v, boost::json::string_view text, boost::system::error_code& ec) {
    // The parser's own reading of a double may be off in the last bit.
    number_.append(text.data(), text.size());
    const double exact = platform::jsonio::parseNumber(number_).value_or(v);
    number_.clear();
    return scalar(
        boost::json::kind::double_, [&] { stack_.push_double(exact); }, ec);
  }
  bool on_bool(bool v, boost::system::error_code& ec) {
    return scalar(
        boost::json::kind::bool_, [&] { stack_.push_bool(v); }, ec);
  }
  bool on_null(boost::system::error_code& ec) {
    if (!inElement_ && root_ == Root::object && depth_ == 1 && pendingList_) {
      pendingList_.reset();  // a null list is an absent one
      return true;
    }
    return scalar(
        boost::json::kind::null, [&] { stack_.push_null(); }, ec);
  }

 private:
  enum class Root { none, array, object };

  // Depth of an element's own level: inside the bare list, or inside an object's list.
  [[nodiscard]] std::size_t elementLevel() const { return root_ == Root::array ? 1 : 2; }

  template <class Push>
  bool scalar(boost::json::kind kind, Push push, boost::system::error_code& ec) {
    if (!beginValue(kind, ec)) return false;
    if (!inElement_) return true;
    push();
    return endValue(ec);
  }

  // Called as every value starts (a string at each part): an element starts at the element level
  // of a list; a value of "items" or "folders" that is not a list ends the reading.
  bool beginValue(boost::json::kind kind, boost::system::error_code& ec) {
    if (inElement_) return true;
    if (root_ == Root::object && depth_ == 1 && pendingList_) {
      shapeError = platform::DecodingError::typeMismatch(
          {listName(*pendingList_)}, platform::DecodingError::Type::array, kind);
      ec = boost::json::error::syntax;
      return false;
    }
    if (list_ && depth_ == elementLevel()) {
      inElement_ = true;
      elementDepth_ = depth_;
      textBytes_ = 0;
      stack_.reset();
    }
    return true;
  }

  bool endValue(boost::system::error_code& ec) {
    if (depth_ != elementDepth_) return true;
    inElement_ = false;
    const List list = *list_;
    const std::size_t index = count_[static_cast<int>(list)]++;
    try {
      onElement_(list, index, stack_.release(), textBytes_);
    } catch (...) {
      failure = std::current_exception();
      ec = boost::json::error::syntax;
      return false;
    }
    return true;
  }

  OnElement onElement_;
  boost::json::value_stack stack_;
  Root root_ = Root::none;
  std::size_t depth_ = 0;            // containers open
  std::optional<List> list_;         // the list whose elements are read now
  std::optional<List> pendingList_;  // the root object's key just read names a list
  std::string key_;                  // the root object's key being read
  bool inElement_ = false;
  std::size_t elementDepth_ = 0;
  std::size_t textBytes_ = 0;
  std::size_t count_[2] = {0, 0};
  std::string number_;  // the text of the number being read
};

// The "id" of an element as the document writes it.
std::optional<std::string> idText(const boost::json::value& element) {
  const auto* object = element.if_object();
  if (object == nullptr) return std::nullopt;
  const auto* id = object->if_contains("id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  return std::string(id->get_string());
}

// A batch is saved into the import's transaction, and let go, after this many top-level elements
// or this many bytes of text in them, whichever comes first.
constexpr std::size_t kBatchElements = 500;
constexpr std::size_t kBatchBytes = 8u << 20;

// The import inside a context's open write transaction; throws what decoding and saving raise.
class Importer {
 public:
  Importer(PersistenceController& controller, platform::ManagedObjectContext& context,
           ImportSummary& summary)
      : controller_(controller), context_(context), summary_(summary) {}

  void element(List list, std::size_t index, const boost::json::value& element,
               std::size_t textBytes) {
    const std::string path = std::string(listName(list)) + "[" + std::to_string(index) + "]";
    const std::size_t mark = context_.insertedObjectCount();
    try {
      if (list == List::items) {
        (void)Item::decode(element, path, controller_, context_);
      } else {
        (void)Folder::decode(element, path, controller_, context_);
      }
      ++summary_.imported;
    } catch (const ImportError& e) {
      if (e.errorCase() != ImportError::Case::duplicateIdentifier) throw;
      noteSkipped(list, element, mark);
      // Objects a skipped element left behind (its places, its cards) go again at once.
      auto inserted = context_.insertedObjects();
      for (std::size_t i = mark; i < inserted.size(); ++i) context_.deleteObject(inserted[i]);
      ++summary_.skipped;
    }
    pendingBytes_ += textBytes;
    if (++pendingElements_ >= kBatchElements || pendingBytes_ >= kBatchBytes) flush();
  }

  // Saves the batch into the transaction and lets its objects go.
  void flush() {
    if (auto status = context_.save(); !status.ok()) {
      throw std::runtime_error(status.error().localizedDescription());
    }
    context_.reset();
    pendingElements_ = 0;
    pendingBytes_ = 0;
  }

 private:
  void noteSkipped(List list, const boost::json::value& element, std::size_t mark) {
    auto& entries = summary_.skippedEntries;
    if (list == List::items) {
      entries.push_back({Item::kEntityName, idText(element), "duplicateIdentifier"});
      return;
    }
    // Cards are decoded in order, so the cards inserted before the failure tell which card was
    // stored; with all of them inserted, the folder's own id was.
    std::size_t decoded = 0;
    auto inserted = context_.insertedObjects();
    for (std::size_t i = mark; i < inserted.size(); ++i) {
      if (inserted[i]->entity().name == Item::kEntityName) ++decoded;
    }
    const boost::json::array* cards = nullptr;
    if (const auto* object = element.if_object()) {
      if (const auto* items = object->if_contains("items")) cards = items->if_array();
    }
    const std::size_t count = cards != nullptr ? cards->size() : 0;
    entries.push_back({Folder::kEntityName, idText(element),
                       decoded < count ? "holdsStoredCard" : "duplicateIdentifier"});
    for (std::size_t i = 0; i < count; ++i) {
      entries.push_back({Item::kEntityName, idText((*cards)[i]),
                         i == decoded ? "duplicateIdentifier" : "inSkippedFolder"});
    }
  }

  PersistenceController& controller_;
  platform::ManagedObjectContext& context_;
  ImportSummary& summary_;
  std::size_t pendingElements_ = 0;
  std::size_t pendingBytes_ = 0;
};

// Reads `json` into `context` inside its open write transaction; throws on any failure.
void importInto(std::string_view json, PersistenceController& controller,
                platform::ManagedObjectContext& context, ImportSummary& summary) {
  Importer importer(controller, context, summary);
  boost::json::basic_parser<ElementReader> parser(
      platform::jsonio::parseOptions(),
      [&importer](List list, std::size_t index, boost::json::value element, std::size_t textBytes) {
        importer.element(list, index, element, textBytes);
      });
  boost::system::error_code ec;
  const std::size_t used = parser.write_some(false, json.data(), json.size(), ec);
  // The parser stops after the document; whatever follows it (white space aside) is not JSON.
  if (!ec && used != json.size()) ec = boost::json::make_error_code(boost::json::error::extra_data);
  auto& reader = parser.handler();
  if (reader.failure) std::rethrow_exception(reader.failure);
  if (reader.shapeError) throw *reader.shapeError;
  if (ec) throw platform::DecodingError::notJSON({}, ec, used, json.substr(used));
  if (!reader.isList() && !reader.isObject()) {
    throw std::runtime_error(
        "The document is neither a list of cards nor an object with \"items\" and \"folders\".");
  }
  if (reader.isObject() && !reader.listSeen) {
    throw std::runtime_error(
        "The document holds neither \"items\" nor \"folders\": it is not a card document.");
  }
  importer.flush();
}

}  // namespace

ImportSummary importCards(std::string_view json, PersistenceController& controller) {
  ImportSummary summary;
  auto& container = controller.persistentContainer();
  auto& viewContext = *container.viewContext();
  auto context = container.newBackgroundContext();
  context->transactionAuthor = viewContext.transactionAuthor;
  context->mergePolicy = viewContext.mergePolicy;
  context->performAndWait([&] {
    if (auto status = context->beginWriteTransaction(); !status.ok()) {
      summary.error = status.error().localizedDescription();
      return;
    }
    try {
      importInto(json, controller, *context, summary);
    } catch (const platform::DecodingError& e) {
      summary.error = e.description();
    } catch (const std::exception& e) {
      summary.error = e.what();
    }
    if (!summary.error) {
      if (auto status = context->commitWriteTransaction(); !status.ok()) {
        summary.error = status.error().localizedDescription();
      }
    }
    if (summary.error) {
      context->rollbackWriteTransaction();
      summary.imported = 0;
      summary.skipped = 0;
      summary.skippedEntries.clear();
    }
  });
  if (summary.error) return summary;
  // The view context reads the import at once, and lets go of the older generation that would
  // keep the write-ahead log from being truncated.
  viewContext.refreshAllObjects();
  for (platform::PersistentStore* store :
       container.persistentStoreCoordinator()->persistentStores()) {
    store->checkpointIfLarge(std::chrono::milliseconds(500));
  }
  return summary;
}

platform::Result<std::string> exportCards(PersistenceController& controller) {
  auto& context = *controller.persistentContainer().viewContext();
  // The newest saved state, not what a pinned view context saw when it was pinned.
  context.refreshAllObjects();
  // Fetched here rather than through fetchItems: a failed read must fail the export, not give
  // an empty document.
  auto fetchedFolders = context.fetch(platform::FetchRequest(Folder::kEntityName));
  if (!fetchedFolders) return fetchedFolders.error();
  auto fetchedItems = context.fetch(platform::FetchRequest(Item::kEntityName));
  if (!fetchedItems) return fetchedItems.error();
  std::vector<std::shared_ptr<Folder>> folders;
  for (const auto& o : *fetchedFolders) folders.push_back(platform::objectAs<Folder>(o));
  std::vector<std::shared_ptr<Item>> items;
  for (const auto& o : *fetchedItems) items.push_back(platform::objectAs<Item>(o));
  sortById(folders);
  sortById(items);
  boost::json::array folderList;
  for (const auto& folder : folders) {
    boost::json::object json = folder->encode();
    auto cards = folder->items();
    sortById(cards);
    boost::json::array list;
    for (const auto& card : cards) list.push_back(encodeItemSorted(*card));
    json["items"] = std::move(list);
    folderList.push_back(std::move(json));
  }
  boost::json::array itemList;
  for (const auto& item : items) {
    if (!item->folder()) itemList.push_back(encodeItemSorted(*item));
  }
  boost::json::object document;
  document["folders"] = std::move(folderList);
  document["items"] = std::move(itemList);
  return controller.encoder.encode(document);
}

}  // namespace quillory
