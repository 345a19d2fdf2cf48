/*
 * Mirrors a persistent store into a shared folder that acts as a CloudKit database. Each store
 * exports its own history as numbered JSON entry files and imports the entries that other stores
 * wrote. A shared State runs setup, export and import jobs on a dispatch queue, merges duplicate
 * requests and posts container events around each job. Export reads history a page at a time and
 * streams records to an EntryWriter, which publishes the entry under the folder's lock. Import
 * parses foreign entries with a streaming RecordReader and applies them in batches inside one
 * write transaction, and this store's later changes win. The destructor waits for outstanding jobs
 * before it drops the watchers.
 */
#include "platform/coredata/CloudMirror.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/cloudkit/CKContainer.h"
#include "platform/concurrency/DispatchQueue.h"
#include "platform/concurrency/MainActor.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/PersistentCloudKitContainerEvent.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DeviceSettingsWatcher.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/FolderWatcher.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/JSONCoding.h"
#include "platform/foundation/UUID.h"
#include "platform/net/PathMonitor.h"
#include "platform/net/detail/SystemPath.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Written as each entry's "format"; RecordReader accepts only entries whose format equals this
// value.
constexpr int kEntryFormat = 1;
constexpr const char* kIdentityAttribute = "id";
// Every import save sets the context name to this prefix plus the last applied sequence, and
// appliedSequence reads the import position back from that name.
constexpr const char* kImportContextPrefix = "import:";
constexpr std::string_view kEntrySuffix = ".json";
// Files still being written start with this prefix. parseEntryName rejects any name with a leading
// dot, and the folder watcher filters the prefix out, so half-written entries are neither listed
// nor trigger an import.
constexpr std::string_view kTemporaryPrefix = ".tmp-";
// Changes of history an export reads, and whose objects it holds, at once; records an import
// applies and saves at once.
constexpr std::size_t kExportPage = 1024;
// kImportBatch also sets how many pending relationships applyPending sets between saves.
constexpr std::size_t kImportBatch = 512;

// CloudKit's codes for the failures the stand-in can meet.
constexpr int kCKNetworkUnavailable = 3;
// kCKNotAuthenticated answers a missing account; kCKPermissionFailure answers an unwritable folder
// and any unreadable entry.
constexpr int kCKNotAuthenticated = 9;
constexpr int kCKPermissionFailure = 10;

// An entry's place in the log, from its name.
struct EntryName {
  // Parsed from a file name such as 000000000007-storeA-42.json: sequence 7, exporter storeA,
  // through 42, which is the exporter's last history transaction in the entry.
  std::int64_t sequence = 0;
  std::string exporter;
  std::int64_t through = 0;
  std::string fileName;
};

// Accepts only a whole non-negative decimal that fills the text: "12" gives 12, while "", "-3",
// "12a" and out-of-range digits give nullopt.
std::optional<std::int64_t> parseNumber(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

std::optional<EntryName> parseEntryName(std::string_view name) {
  // A name with a leading dot is never an entry, which excludes the temporaries and the lock file.
  if (!name.ends_with(kEntrySuffix) || name.starts_with('.')) return std::nullopt;
  const std::string_view stem = name.substr(0, name.size() - kEntrySuffix.size());
  const auto first = stem.find('-');
  const auto last = stem.rfind('-');
  // A name needs at least two dashes. The sequence comes before the first dash, through comes
  // after the last, and the exporter lies between and may contain dashes itself: "5-a-b-9.json"
  // gives 5, "a-b", 9.
  if (first == std::string_view::npos || last == first) return std::nullopt;
  auto sequence = parseNumber(stem.substr(0, first));
  auto through = parseNumber(stem.substr(last + 1));
  if (!sequence || !through) return std::nullopt;
  return EntryName{*sequence, std::string(stem.substr(first + 1, last - first - 1)), *through,
                   std::string(name)};
}

std::string entryFileName(std::int64_t sequence, const std::string& exporter,
                          std::int64_t through) {
  char number[32];
  // The sequence is zero-padded to twelve digits, so 7 becomes 000000000007 and names also sort by
  // sequence as text.
  std::snprintf(number, sizeof number, "%012lld", static_cast<long long>(sequence));
  return std::string(number) + "-" + exporter + "-" + std::to_string(through) +
         std::string(kEntrySuffix);
}

// The log's entries in sequence order; an unreadable folder is an error.
Result<std::vector<EntryName>> listEntries(const fs::path& folder) {
  std::vector<EntryName> entries;
  std::error_code ec;
  // Iteration stops at the first error. Files whose names do not parse as entries are left out
  // without complaint.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (auto entry = parseEntryName(it->path().filename().string())) entries.push_back(*entry);
  }
  if (ec) return posixError(ec, "read the cloud database", folder);
  std::sort(entries.begin(), entries.end(),
            [](const EntryName& a, const EntryName& b) { return a.sequence < b.sequence; });
  return entries;
}

// Retries after EINTR and continues from where a short write stopped. A failed write, or one that
// writes nothing, answers false.
bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Error cloudError(int code, std::string text) {
  return Error{kCKErrorDomain, code, std::move(text)};
}

// ---- Values of records

json::value encodeValue(const AttributeValue& value) {
  // Null maps to JSON null, bytes to base64 text, instants to seconds as a number and UUIDs to
  // their text. Every other alternative goes straight to json::value.
  return std::visit(
      [](const auto& v) -> json::value {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, std::string>) {
          return json::string(v);
        } else if constexpr (std::is_same_v<T, Data>) {
          return json::string(base64::encode(v));
        } else if constexpr (std::is_same_v<T, Instant>) {
          // Seconds since the reference instant; the text reads back to the same double.
          return json::value(v.sinceReferenceDate);
        } else if constexpr (std::is_same_v<T, UUID>) {
          return json::string(v.uuidString());
        } else {
          return json::value(v);
        }
      },
      value);
}

std::optional<AttributeValue> decodeValue(AttributeType type, const json::value& value) {
  // Null stands for the empty value of any type and is accepted before the type is checked.
  if (value.is_null()) return AttributeValue{};
  switch (type) {
    case AttributeType::string:
      if (!value.is_string()) return std::nullopt;
      return AttributeValue{std::string(value.get_string())};
    case AttributeType::binaryData: {
      if (!value.is_string()) return std::nullopt;
      auto bytes = base64::decode(value.get_string());
      if (!bytes) return std::nullopt;
      return AttributeValue{std::move(*bytes)};
    }
    case AttributeType::boolean:
      if (!value.is_bool()) return std::nullopt;
      return AttributeValue{value.get_bool()};
    case AttributeType::integer16:
    case AttributeType::integer32:
    case AttributeType::integer64:
      // All integer widths accept only an int64. A number with a fraction, or one large enough to
      // be stored as uint64, is rejected.
      if (!value.is_int64()) return std::nullopt;
      return AttributeValue{value.get_int64()};
    case AttributeType::doubleType:
      // Any JSON number kind is accepted here, so the integral text 3 reads back as 3.0.
      if (!value.is_number()) return std::nullopt;
      return AttributeValue{value.to_number<double>()};
    case AttributeType::date:
      if (!value.is_number()) return std::nullopt;
      return AttributeValue{Instant{value.to_number<double>()}};
    case AttributeType::uuid: {
      if (!value.is_string()) return std::nullopt;
      auto uuid = UUID::fromString(value.get_string());
      if (!uuid) return std::nullopt;
      return AttributeValue{*uuid};
    }
  }
  // Reached only for an attribute type that the switch does not handle.
  return std::nullopt;
}

// nullopt when the entity has no identity attribute. Export skips such objects, and import refuses
// them.
std::optional<UUID> recordName(const ManagedObject& object) {
  if (object.entity().attributeIndex(kIdentityAttribute) < 0) return std::nullopt;
  return object.uuidValue(kIdentityAttribute);
}

// One record as an entry carries it.
struct RecordChange {
  // changed names the properties the importer may overwrite on an existing object. fields and
  // relationships carry every attribute and every to-one target.
  std::string entity;
  UUID record;
  bool inserted = false;
  std::set<std::string> changed;
  json::object fields;
  json::object relationships;
};

json::object encodeRecord(const ManagedObject& object, const RecordChange& change) {
  json::object fields;
  for (const auto& attribute : object.entity().attributes) {
    fields[attribute.name] = encodeValue(object.value(attribute.name));
  }
  json::object relationships;
  for (const auto& relationship : object.entity().relationships) {
    if (relationship.toMany) continue;  // carried by the to-one side
    auto related = object.toOne(relationship.name);
    std::optional<UUID> name = related ? recordName(*related) : std::nullopt;
    // A missing target, or one without a record name, is written as null. Import reads null as
    // clearing the relationship.
    relationships[relationship.name] =
        name ? json::value(json::string(name->uuidString())) : json::value(nullptr);
  }
  json::array changed;
  for (const auto& key : change.changed) changed.emplace_back(json::string(key));
  return json::object{{"entity", change.entity},     {"record", change.record.uuidString()},
                      {"inserted", change.inserted}, {"changed", std::move(changed)},
                      {"fields", std::move(fields)}, {"relationships", std::move(relationships)}};
}

// A record of an entry as read; nullopt for anything but a record of the known format.
std::optional<RecordChange> parseRecord(const json::value& item) {
  // All six members must be present with the right JSON kind. A non-string key in the changed list
  // rejects the whole record.
  const json::object* change = item.if_object();
  if (change == nullptr) return std::nullopt;
  const json::value* entity = change->if_contains("entity");
  const json::value* record = change->if_contains("record");
  const json::value* inserted = change->if_contains("inserted");
  const json::value* changed = change->if_contains("changed");
  const json::value* fields = change->if_contains("fields");
  const json::value* relationships = change->if_contains("relationships");
  if (entity == nullptr || !entity->is_string() || record == nullptr || !record->is_string() ||
      inserted == nullptr || !inserted->is_bool() || changed == nullptr || !changed->is_array() ||
      fields == nullptr || !fields->is_object() || relationships == nullptr ||
      !relationships->is_object()) {
    return std::nullopt;
  }
  auto uuid = UUID::fromString(record->get_string());
  if (!uuid) return std::nullopt;
  RecordChange parsed{
      std::string(entity->get_string()), *uuid, inserted->get_bool(), {}, fields->get_object(),
      relationships->get_object()};
  for (const json::value& key : changed->get_array()) {
    if (!key.is_string()) return std::nullopt;
    parsed.changed.insert(std::string(key.get_string()));
  }
  return parsed;
}

// Cuts an entry into its records as the parser goes: each element of "changes" is handed to
// `onRecord` as a small tree of its own once complete, so no more than one record of a large entry
// stands in memory. Numbers are read correctly rounded, so every double comes back bit for bit.
// The entry's "format" must come before its records.
class RecordReader {
 public:
  // boost::json::basic_parser requires these limits from its handler. They are set to the largest
  // size so no entry is refused for its size.
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  // False stops the reading.
  using OnRecord = std::function<bool(const json::value&)>;
  explicit RecordReader(OnRecord onRecord) : onRecord_(std::move(onRecord)) {}

  // Whether the document was an entry of the known format with a list of records.
  [[nodiscard]] bool wellFormed() const { return formatKnown_ && recordsSeen_ && !misshapen_; }

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(json::string_view, boost::system::error_code&) { return true; }

  // The root object is only counted. Every nested object passes through beginValue, so an object
  // directly inside the records list starts a record.
  bool on_object_begin(boost::system::error_code& ec) {
    if (depth_ == 0) {
      ++depth_;
      return true;
    }
    if (!beginValue(ec)) return false;
    ++depth_;
    return true;
  }
  // Objects outside a record are skipped. Inside a record, the finished object is built on the
  // value stack, and endValue hands it on when it was the record itself.
  bool on_object_end(std::size_t n, boost::system::error_code& ec) {
    --depth_;
    if (!inRecord_) return true;
    stack_.push_object(n);
    return endValue(ec);
  }
  bool on_array_begin(boost::system::error_code& ec) {
    // A root that is an array, or a nested array outside the records list at depth 1, is not an
    // entry of this format.
    if (depth_ == 0) return misshapen(ec);
    // The root's "changes" array is the records list, and its elements sit at depth 2. Meeting it
    // before a known "format" marks the document misshapen, which is why format must be written
    // first.
    if (depth_ == 1 && key_ == "changes") {
      if (!formatKnown_) return misshapen(ec);
      inRecords_ = recordsSeen_ = true;
      ++depth_;
      return true;
    }
    if (!beginValue(ec)) return false;
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t n, boost::system::error_code& ec) {
    --depth_;
    if (inRecord_) {
      stack_.push_array(n);
      return endValue(ec);
    }
    // Leaving the records list brings depth back to the root object, so later root members are
    // read but not collected.
    if (depth_ == 1) inRecords_ = false;
    return true;
  }
  // Keys are kept only inside a record and at the root, where key_ tells which member's value is
  // being read. A key may arrive in several parts, which are appended until on_key completes it.
  bool on_key_part(json::string_view text, std::size_t, boost::system::error_code&) {
    if (inRecord_) {
      stack_.push_chars(text);
    } else if (depth_ == 1) {
      partialKey_.append(text.data(), text.size());
    }
    return true;
  }
  bool on_key(json::string_view text, std::size_t, boost::system::error_code&) {
    if (inRecord_) {
      stack_.push_key(text);
    } else if (depth_ == 1) {
      partialKey_.append(text.data(), text.size());
      key_ = std::move(partialKey_);
      partialKey_.clear();
    }
    return true;
  }
  // beginValue runs on every part. Only the first part can start a record; later parts find
  // inRecord_ already set.
  bool on_string_part(json::string_view text, std::size_t, boost::system::error_code& ec) {
    if (!beginValue(ec)) return false;
    if (inRecord_) stack_.push_chars(text);
    return true;
  }
  bool on_string(json::string_view text, std::size_t, boost::system::error_code& ec) {
    if (!beginValue(ec)) return false;
    if (!inRecord_) return true;
    stack_.push_string(text);
    return endValue(ec);
  }
  bool on_number_part(json::string_view text, boost::system::error_code& ec) {
    if (!beginValue(ec)) return false;
    // The parts are gathered so that on_double can reread the number's full text.
    number_.append(text.data(), text.size());
    return true;
  }
  bool on_int64(std::int64_t v, json::string_view, boost::system::error_code& ec) {
    if (!beginValue(ec)) return false;
    number_.clear();
    // Only the root's "format" member sets formatKnown_. A later "format" member with another
    // value clears it again.
    if (depth_ == 1 && key_ == "format") formatKnown_ = v == kEntryFormat;
    if (!inRecord_) return true;
    stack_.push_int64(v);
    return endValue(ec);
  }
  bool on_uint64(std::uint64_t v, json::string_view, boost::system::error_code& ec) {
    if (!beginValue(ec)) return false;
    number_.clear();
    if (!inRecord_) return true;
    stack_.push_uint64(v);
    return endValue(ec);
  }
  bool on_double(double v, json::string_view text, boost::system::error_code& ec) {
    if (!beginValue(ec)) return false;
    // The final part completes the text gathered by on_number_part.
    number_.append(text.data(), text.size());
    // The parser's own reading of a double may be off in the last bit.
    const auto exact = jsonio::parseNumber(number_);
    number_.clear();
    if (!inRecord_) return true;
    // The parser's own value is used when the text cannot be reread.
    stack_.push_double(exact.value_or(v));
    return endValue(ec);
  }
  bool on_bool(bool v, boost::system::error_code& ec) {
    if (!beginValue(ec)) return false;
    if (!inRecord_) return true;
    stack_.push_bool(v);
    return endValue(ec);
  }
  bool on_null(boost::system::error_code& ec) {
    if (!beginValue(ec)) return false;
    if (!inRecord_) return true;
    stack_.push_null();
    return endValue(ec);
  }

 private:
  // The error code makes write_some stop and report failure; misshapen_ also makes wellFormed()
  // answer false.
  bool misshapen(boost::system::error_code& ec) {
    misshapen_ = true;
    ec = json::error::syntax;
    return false;
  }

  // Called as every value starts (a string or number at each part): a record starts at the level
  // of the records' list.
  bool beginValue(boost::system::error_code&) {
    // The stack is reset for each record, so every record becomes a tree of its own and earlier
    // records are released.
    if (!inRecord_ && inRecords_ && depth_ == 2) {
      inRecord_ = true;
      stack_.reset();
    }
    return true;
  }

  bool endValue(boost::system::error_code& ec) {
    // Only a value that closes at depth 2 is a whole record. Values nested in a record close
    // deeper and keep building. For example, a record object opens at depth 3 and is back at 2
    // when it closes.
    if (depth_ != 2) return true;
    inRecord_ = false;
    // A false answer from onRecord_ stops the parser with a syntax error. readRecords tells its
    // own reasons for stopping apart through failure and malformedRecord.
    if (!onRecord_(stack_.release())) {
      ec = json::error::syntax;
      return false;
    }
    return true;
  }

  OnRecord onRecord_;
  json::value_stack stack_;
  // 0 before the root, 1 inside the root object, 2 inside the records list, and deeper within a
  // record.
  std::size_t depth_ = 0;
  std::string partialKey_;
  std::string key_;  // the root object's key whose value is read
  std::string number_;
  bool formatKnown_ = false;
  bool recordsSeen_ = false;
  bool inRecords_ = false;
  bool inRecord_ = false;
  bool misshapen_ = false;
};

// Hands each record of the entry `name` to `onRecord` in order, reading the file a piece at a
// time. An error for an entry that cannot be read or is not of the known format; an error of
// `onRecord` stops the reading and is answered.
std::optional<Error> readRecords(
    const fs::path& folder, const EntryName& name,
    const std::function<std::optional<Error>(RecordChange&&)>& onRecord) {
  const auto unreadable = [&] {
    return cloudError(kCKPermissionFailure,
                      "The cloud database holds an entry that cannot be read: " + name.fileName);
  };
  std::optional<Error> failure;
  bool malformedRecord = false;
  // The handler is built with this callback. A record of the wrong shape sets malformedRecord and
  // stops parsing, and an error from onRecord is kept in failure.
  json::basic_parser<RecordReader> parser(jsonio::parseOptions(), [&](const json::value& item) {
    auto record = parseRecord(item);
    if (!record) {
      malformedRecord = true;
      return false;
    }
    failure = onRecord(std::move(*record));
    return !failure;
  });
  const FileDescriptor fd(::open((folder / name.fileName).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return unreadable();
  // A 1 MiB buffer: the file is parsed one piece at a time and never held whole.
  std::vector<char> buffer(1u << 20);
  boost::system::error_code ec;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unreadable();
    // The more flag stays true until read returns 0. The last call therefore passes no bytes and
    // tells the parser the text has ended.
    const std::size_t used =
        parser.write_some(n > 0, buffer.data(), static_cast<std::size_t>(n), ec);
    // An onRecord error also stopped the parser, so that error is answered instead of calling the
    // entry unreadable.
    if (failure) return failure;
    // Text after the entry's document is no entry of ours: a torn or foreign file.
    if (ec || malformedRecord || used != static_cast<std::size_t>(n)) return unreadable();
    if (n == 0) break;
  }
  // An entry that ended early, had no known format or had no changes list is unreadable.
  if (!parser.done() || !parser.handler().wellFormed()) return unreadable();
  return std::nullopt;
}

// An exclusive lock on a file, held until destroyed; the system releases it also on a kill.
class FileLock {
 public:
  // Blocks until the lock is free and retries when a signal interrupts the wait.
  explicit FileLock(const fs::path& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_.valid()) {
      while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }

 private:
  FileDescriptor fd_;
};

// Lock file in the database folder that makes writers take turns numbering entries. Its leading
// dot keeps it out of the entry list.
constexpr const char* kDatabaseLockName = ".lock";

// One entry being written: its records go straight to a temporary file of the database folder
// (never all of them in memory), which becomes the next entry of the log only once whole. The
// devices take turns at the database's lock to number their entries, so numbers are unique and
// an entry appears only after every lower one; the link never replaces an existing entry. An
// entry never published leaves no file behind (a killed process's is removed by its next export).
class EntryWriter {
 public:
  EntryWriter(fs::path folder, std::string exporter)
      : folder_(std::move(folder)), exporter_(std::move(exporter)) {}
  // The temporary file is always removed. After publish, the entry lives on through its hard link.
  ~EntryWriter() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
  }
  EntryWriter(const EntryWriter&) = delete;
  EntryWriter& operator=(const EntryWriter&) = delete;

  [[nodiscard]] bool empty() const { return records_ == 0; }

  // Adds one record (its JSON text).
  [[nodiscard]] std::optional<Error> add(std::string_view record) {
    // The first record creates the temporary file. Its name carries the exporter and a random
    // UUID, so concurrent writers never share a file. O_EXCL refuses any file that already exists.
    if (records_++ == 0) {
      temporary_ =
          folder_ / (std::string(kTemporaryPrefix) + exporter_ + "-" + UUID::random().uuidString());
      fd_ =
          FileDescriptor(::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
      if (!fd_.valid()) {
        const Error error = posixError(errno, "write the cloud database", folder_);
        temporary_.clear();
        return error;
      }
      // The encoded object ends with its closing brace. The next line turns that brace into a
      // comma so the records list can follow as the last member.
      pending_ =
          JSONEncoder().encode(json::object{{"format", kEntryFormat}, {"exporter", exporter_}});
      pending_.back() = ',';  // the records' list follows the other members
      pending_ += "\"changes\":[";
    } else {
      pending_ += ',';
    }
    pending_ += record;
    // Text goes to the file once 1 MiB is pending, so memory holds about one chunk plus one
    // record.
    return pending_.size() >= kWriteChunk ? flush() : std::nullopt;
  }

  // Ends the entry and makes it the next of the log, as done `through` that transaction; answers
  // its name.
  [[nodiscard]] Result<std::string> publish(std::int64_t through) {
    // Callers publish only a writer that is not empty. The file and its descriptor exist only
    // after the first add.
    pending_ += "]}";
    if (auto error = flush()) return *error;
    // The data is synced before the entry gets its name, so a name is given only to text already
    // on disk.
    if (::fsync(fd_.get()) != 0) return posixError(errno, "write the cloud database", folder_);
    fd_ = FileDescriptor();
    FileLock turn(folder_ / kDatabaseLockName);
    for (;;) {
      auto entries = listEntries(folder_);
      if (!entries) return entries.error();
      // The next number follows the highest one present: entries up to 41 give 42, and an empty
      // log starts at 1.
      const std::int64_t next = entries->empty() ? 1 : entries->back().sequence + 1;
      const std::string name = entryFileName(next, exporter_, through);
      // link refuses with EEXIST rather than replace an entry of the same name. The loop then
      // lists the folder again and tries the next number.
      if (::link(temporary_.c_str(), (folder_ / name).c_str()) == 0) {
        // Syncing the folder makes the new name durable too. A failure of this step is ignored
        // because the entry is already in place.
        if (FileDescriptor dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            dir.valid()) {
          (void)::fsync(dir.get());
        }
        return name;
      }
      if (errno != EEXIST) return posixError(errno, "write the cloud database", folder_);
    }
  }

 private:
  static constexpr std::size_t kWriteChunk = 1u << 20;

  std::optional<Error> flush() {
    if (!writeAll(fd_.get(), pending_))
      return posixError(errno, "write the cloud database", folder_);
    pending_.clear();
    return std::nullopt;
  }

  const fs::path folder_;
  const std::string exporter_;
  fs::path temporary_;
  FileDescriptor fd_;
  std::string pending_;
  std::size_t records_ = 0;
};

}  // namespace

// An empty or unset cloud-root setting falls back to the Cloud folder under the device root. The
// account and network checks read their settings at each call.
CloudMirrorEnvironment CloudMirrorEnvironment::device() {
  CloudMirrorEnvironment environment;
  const auto root = deviceSetting(kCloudRootSetting);
  environment.cloudRoot = root && !root->empty() ? fs::path(*root) : deviceRoot() / "Cloud";
  environment.accountError = []() -> std::optional<Error> {
    // An unset account setting counts as available. A setting that does not parse is answered with
    // its own error.
    auto status = accountStatusFromSetting(deviceSetting(kAccountSetting).value_or("available"));
    if (!status) return status.error();
    if (*status == CKAccountStatus::available) return std::nullopt;
    return cloudError(kCKNotAuthenticated,
                      "No iCloud account is available on this device; sign in to sync.");
  };
  environment.networkError = []() -> std::optional<Error> {
    if (detail::currentDevicePath().status == NWPath::Status::satisfied) return std::nullopt;
    return cloudError(kCKNetworkUnavailable, "The network is unavailable.");
  };
  environment.settingsRoot = deviceRoot();
  return environment;
}

// Shared by the mirror and by its queued jobs and watchers, which hold it weakly. The field
// comments say who may touch which fields.
struct CloudMirror::State : std::enable_shared_from_this<CloudMirror::State> {
  enum class Job { setup, exportChanges, importChanges };

  // The database folder is the cloud root, then the container identifier, then the scope. lockPath
  // sits beside the store file, so exports and imports of one store take turns.
  State(std::shared_ptr<const ManagedObjectModel> m, PersistentStoreDescription d, std::string id,
        const void* c, CloudMirrorEnvironment e)
      : model(std::move(m)),
        description(std::move(d)),
        storeIdentifier(std::move(id)),
        container(c),
        environment(std::move(e)),
        folder(environment.cloudRoot / description.cloudKitContainerOptions->containerIdentifier /
               describe(description.cloudKitContainerOptions->databaseScope)),
        lockPath(description.url->string() + "-mirror.lock"),
        queue("CloudMirror." + describe(description.cloudKitContainerOptions->databaseScope)) {}

  // Set once at creation.
  const std::shared_ptr<const ManagedObjectModel> model;
  const PersistentStoreDescription description;
  const std::string storeIdentifier;
  const void* const container;
  const CloudMirrorEnvironment environment;
  const fs::path folder;
  const fs::path lockPath;
  const DispatchQueue queue;

  mutable std::mutex mutex;
  std::condition_variable settled;
  // Guarded by mutex.
  bool started = false;
  bool stopping = false;
  int outstanding = 0;         // queued or running jobs
  std::map<Job, bool> queued;  // job kind → announce, for jobs queued and not yet running
  std::unique_ptr<FolderWatcher> pushes;
  std::unique_ptr<DeviceSettingsWatcher> settings;

  // On the queue only.
  bool setUp = false;
  std::shared_ptr<PersistentStoreCoordinator> coordinator;
  std::shared_ptr<ManagedObjectContext> context;
  std::int64_t noChangeThrough = 0;  // foreign entries up to here were read and changed nothing

  // Before start or once stopping, a request is ignored. A job kind that is already waiting is not
  // queued twice; instead its announce flag is ORed in, so a later request to announce is not
  // lost.
  void schedule(Job job, bool announce) {
    {
      std::lock_guard lock(mutex);
      if (stopping || !started) return;
      if (auto it = queued.find(job); it != queued.end()) {
        it->second = it->second || announce;
        return;
      }
      queued.emplace(job, announce);
      ++outstanding;
    }
    // The queued closure holds the state weakly, so a queued job never keeps the state alive by
    // itself.
    queue.async([weak = weak_from_this(), job] {
      if (auto self = weak.lock()) self->run(job);
    });
  }

  void run(Job job) {
    bool announce = false;
    {
      std::lock_guard lock(mutex);
      // The entry is removed before the job runs, so a request that arrives while the job runs
      // queues a fresh one.
      announce = queued[job];
      queued.erase(job);
      // A job skipped because the mirror is stopping must still be counted down, or the
      // destructor's wait would never end.
      if (stopping) {
        finished();
        return;
      }
    }
    switch (job) {
      case Job::setup:
        setup();
        break;
      case Job::exportChanges:
        // Export and import do nothing until setup has succeeded. Setup schedules both of them
        // once it succeeds.
        if (setUp) exportChanges(announce);
        break;
      case Job::importChanges:
        if (setUp) importChanges(announce);
        break;
    }
    std::lock_guard lock(mutex);
    finished();
  }

  // With mutex held.
  void finished() {
    // The last job to end wakes the destructor and posts empty work to the main actor. A driver
    // blocked in MainActor::runUntil then gets a step and can see isIdle() turn true.
    if (--outstanding == 0) {
      settled.notify_all();
      MainActor::post([] {});
    }
  }

  // Only an ended event carries the end date, success and error; the start event goes out without
  // them.
  void post(PersistentCloudKitContainerEventType type, const PersistentCloudKitContainerEvent& base,
            std::optional<Error> error, bool ended) const {
    PersistentCloudKitContainerEvent event = base;
    event.type = type;
    if (ended) {
      event.endDate = std::chrono::system_clock::now();
      event.succeeded = !error;
      event.error = std::move(error);
    }
    NotificationCenter::defaultCenter().post(
        makeEventChangedNotification(std::move(event), unownedSender(container)));
  }

  // Posts the start event and returns it, so the matching end event keeps its identifier and start
  // date.
  PersistentCloudKitContainerEvent begin(PersistentCloudKitContainerEventType type) const {
    PersistentCloudKitContainerEvent event;
    event.identifier = UUID::random();
    event.storeIdentifier = storeIdentifier;
    event.startDate = std::chrono::system_clock::now();
    post(type, event, std::nullopt, false);
    return event;
  }

  // Checks the account, then the network, then that the folder can be created and written. Only
  // after that does it build the mirror's coordinator, which is kept for later calls.
  std::optional<Error> prepare() {
    if (auto error = environment.accountError ? environment.accountError() : std::nullopt) {
      return error;
    }
    if (auto error = environment.networkError ? environment.networkError() : std::nullopt) {
      return error;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || ::access(folder.c_str(), W_OK) != 0) {
      const Error cause = ec ? posixError(ec, "create the cloud database", folder)
                             : posixError(errno, "write the cloud database", folder);
      return cloudError(kCKPermissionFailure,
                        "The cloud database cannot be written: " + cause.localizedDescription());
    }
    if (!coordinator) {
      // A coordinator of its own: what the mirroring writes reaches the container's coordinator
      // as another coordinator's history, as the platform's mirroring does.
      PersistentStoreDescription own = description;
      own.setOption(NSPersistentStoreRemoteChangeNotificationPostOptionKey, false);
      auto mirrorCoordinator = std::make_shared<PersistentStoreCoordinator>(model);
      auto store = mirrorCoordinator->addPersistentStore(own);
      if (!store) return store.error();
      auto mirrorContext = std::make_shared<ManagedObjectContext>(
          ManagedObjectContext::ConcurrencyType::privateQueue, mirrorCoordinator);
      mirrorCoordinator->registerContext(mirrorContext);
      // Saves of this context carry the import author. Export filters that author out, so imported
      // changes are not exported again.
      mirrorContext->transactionAuthor = kCloudMirroringImportAuthor;
      // On a conflict, this context's property values win over those in the store.
      mirrorContext->mergePolicy = MergePolicy::mergeByPropertyObjectTrump;
      coordinator = std::move(mirrorCoordinator);
      context = std::move(mirrorContext);
    }
    return std::nullopt;
  }

  void setup() {
    if (setUp) return;
    const auto event = begin(PersistentCloudKitContainerEventType::setup);
    auto error = prepare();
    post(PersistentCloudKitContainerEventType::setup, event, error, true);
    if (error) return;  // tried again when the device's settings change
    setUp = true;
    // For each new entry file, the watcher schedules an import without announcing it. It holds the
    // state weakly.
    std::weak_ptr<State> weak = weak_from_this();
    auto watcher = FolderWatcher::start(
        folder,
        [](std::string_view name) {
          return name.ends_with(kEntrySuffix) && !name.starts_with(kTemporaryPrefix);
        },
        [weak] {
          if (auto self = weak.lock()) self->schedule(Job::importChanges, false);
        });
    {
      std::lock_guard lock(mutex);
      pushes = std::move(watcher);
    }
    // Both first runs are announced, so after setup there is one export event and one import event
    // even when nothing changes.
    schedule(Job::exportChanges, true);
    schedule(Job::importChanges, true);
  }

  // Null when the coordinator has no store with this identifier; history requests are then not
  // limited to one store.
  PersistentStore* mirroredStore() const {
    return coordinator->persistentStoreWithIdentifier(storeIdentifier);
  }

  // ---- Export

  void exportChanges(bool announce) {
    // The store's mirror lock keeps an export from overlapping an import of the same store.
    FileLock lock(lockPath);
    // Removes temporaries left by an earlier export of this store that never published; other
    // exporters' temporaries are left alone.
    removeOwnTemporaries();
    auto entries = listEntries(folder);
    if (!entries) {
      const auto event = begin(PersistentCloudKitContainerEventType::export_);
      post(PersistentCloudKitContainerEventType::export_, event, entries.error(), true);
      return;
    }
    // The export resumes after the newest transaction this store already published, which is the
    // highest through among its own entries: entries through 10 and 25 give 25.
    std::int64_t exported = 0;
    for (const auto& entry : *entries) {
      if (entry.exporter == storeIdentifier) exported = std::max(exported, entry.through);
    }
    // The history is read a page at a time and each page's records written out before the next
    // is read, so an export of any size holds one page of changes and objects.
    std::int64_t through = exported;
    EntryWriter writer(folder, storeIdentifier);
    std::optional<Error> failure;
    context->performAndWait([&] {
      context->reset();
      std::optional<PersistentHistoryToken> after;
      // With nothing exported yet, the token is empty and history is read from its start.
      if (exported > 0) after = PersistentHistoryToken{storeIdentifier, exported};
      std::optional<PersistentHistoryChangeRequest> request =
          PersistentHistoryChangeRequest::fetchHistory(after);
      // Transactions written by the mirror's own imports are skipped, so foreign changes are not
      // sent back.
      request->transactionPredicate =
          Predicate("author != %@", {{std::string(kCloudMirroringImportAuthor)}});
      if (PersistentStore* store = mirroredStore()) request->affectedStores = {store};
      request->fetchLimit = kExportPage;
      while (request && !failure) {
        auto page = context->execute(*request);
        if (!page) {
          failure = page.error();
          break;
        }
        if (page->empty()) break;
        // through becomes the last transaction of each page read. The published name carries it,
        // and the next export resumes after it.
        through = page->back().transactionNumber;
        failure = writeRecords(*page, writer);
        // Resetting after each page lets go of that page's objects.
        context->reset();
        request = nextHistoryPage(*request, *page);
      }
    });
    // With nothing new to write and nothing to announce, no event is posted at all.
    if (!failure && writer.empty() && !announce) return;
    const auto event = begin(PersistentCloudKitContainerEventType::export_);
    // On failure the entry stays unpublished, and the writer's destructor removes its temporary
    // file.
    if (!failure && !writer.empty()) {
      auto published = writer.publish(through);
      if (!published) failure = published.error();
    }
    post(PersistentCloudKitContainerEventType::export_, event, failure, true);
  }

  // Writes the records that the changes of `page` name to `writer` (on the context): each object
  // once, with the names of the properties the page changed.
  std::optional<Error> writeRecords(const std::vector<PersistentHistoryTransaction>& page,
                                    EntryWriter& writer) {
    // Changes on the page are merged per object, in the order objects first appear. Deletions are
    // skipped and not written.
    std::map<ManagedObjectID, RecordChange> byObject;
    std::vector<ManagedObjectID> order;
    for (const auto& transaction : page) {
      for (const auto& change : transaction.changes) {
        if (change.changeType == PersistentHistoryChangeType::deleteType) continue;
        auto [it, added] = byObject.try_emplace(change.changedObjectID);
        if (added) order.push_back(change.changedObjectID);
        RecordChange& record = it->second;
        record.entity = change.changedObjectID.entityName;
        // An insert in any transaction of the page marks the record inserted. Updated property
        // names accumulate across transactions.
        if (change.changeType == PersistentHistoryChangeType::insert) record.inserted = true;
        record.changed.insert(change.updatedProperties.begin(), change.updatedProperties.end());
      }
    }
    // The objects come back in the same order as order, so objects[i] belongs to order[i].
    const auto objects = context->existingObjects(order);
    const JSONEncoder encoder;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const auto& object = objects[i];
      if (!object) continue;  // deleted since
      auto name = recordName(*object);
      if (!name) continue;
      RecordChange& change = byObject[order[i]];
      change.record = *name;
      // An inserted record lists every attribute and every to-one relationship as changed. An
      // importer that already has the object then takes all of them.
      if (change.inserted) {
        for (const auto& a : object->entity().attributes) change.changed.insert(a.name);
        for (const auto& r : object->entity().relationships) {
          if (!r.toMany) change.changed.insert(r.name);
        }
      }
      if (auto error = writer.add(encoder.encode(encodeRecord(*object, change)))) return error;
    }
    return std::nullopt;
  }

  void removeOwnTemporaries() const {
    // The trailing dash keeps store A from removing the temporaries of store AB.
    const std::string prefix = std::string(kTemporaryPrefix) + storeIdentifier + "-";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().starts_with(prefix)) fs::remove(it->path(), ec);
    }
  }

  // ---- Import

  // The last sequence applied to the store: the context name of the newest import transaction.
  Result<std::int64_t> appliedSequence() {
    // Reads every import transaction of the mirrored store, a page at a time, and keeps the
    // highest number after the prefix. With none it answers 0, so every foreign entry counts as
    // new.
    std::optional<PersistentHistoryChangeRequest> request =
        PersistentHistoryChangeRequest::fetchHistory(std::nullopt);
    request->transactionPredicate =
        Predicate("author == %@", {{std::string(kCloudMirroringImportAuthor)}});
    if (PersistentStore* store = mirroredStore()) request->affectedStores = {store};
    request->fetchLimit = kExportPage;
    std::int64_t applied = 0;
    while (request) {
      auto page = context->execute(*request);
      if (!page) return page.error();
      for (const auto& transaction : *page) {
        if (!transaction.contextName ||
            !transaction.contextName->starts_with(kImportContextPrefix)) {
          continue;
        }
        auto sequence = parseNumber(std::string_view(*transaction.contextName)
                                        .substr(std::string_view(kImportContextPrefix).size()));
        if (sequence) applied = std::max(applied, *sequence);
      }
      request = nextHistoryPage(*request, *page);
    }
    return applied;
  }

  // The mirror lock keeps this import from overlapping an export of the same store.
  void importChanges(bool announce) {
    FileLock lock(lockPath);
    auto entries = listEntries(folder);
    std::optional<Error> failure;
    std::vector<EntryName> foreign;
    std::int64_t applied = 0;
    if (!entries) {
      failure = entries.error();
    } else {
      context->performAndWait([&] {
        auto sequence = appliedSequence();
        if (!sequence) {
          failure = sequence.error();
          return;
        }
        // noChangeThrough covers entries that were read but changed nothing. Such an import rolls
        // back and leaves no transaction to record its position.
        applied = std::max(*sequence, noChangeThrough);
      });
      if (!failure) {
        for (const auto& entry : *entries) {
          // Own entries are skipped because this store already holds their changes.
          if (entry.sequence > applied && entry.exporter != storeIdentifier) {
            foreign.push_back(entry);
          }
        }
      }
    }
    if (!failure && foreign.empty() && !announce) return;
    const auto event = begin(PersistentCloudKitContainerEventType::import_);
    // apply also receives the full list so it can find this store's own later entries.
    if (!failure && !foreign.empty()) failure = apply(*entries, foreign);
    post(PersistentCloudKitContainerEventType::import_, event, failure, true);
  }

  // (entity, record, property) → the newest entry of this store that set it.
  using OwnChanges = std::map<std::tuple<std::string, UUID, std::string>, std::int64_t>;

  // A to-one relationship to set once the whole entry is in: its target comes later in the entry.
  struct Pending {
    std::string entity;
    UUID record;
    std::string relationship;
    std::string targetEntity;
    UUID target;
  };

  // Applies `foreign` (entries of other stores, in log order) as one write transaction, a batch of
  // records at a time: each batch is saved into the transaction and let go, so a large entry never
  // stands whole in memory, and the store takes all of it or none.
  std::optional<Error> apply(const std::vector<EntryName>& entries,
                             const std::vector<EntryName>& foreign) {
    // Properties that a later entry of this store set keep this store's value.
    OwnChanges ownLater;
    // Reads this store's own entries from the first foreign one onward and notes, per property,
    // the newest own entry that set it. An own entry that cannot be read is passed over.
    for (const auto& name : entries) {
      if (name.exporter != storeIdentifier || name.sequence < foreign.front().sequence) continue;
      (void)readRecords(folder, name, [&](RecordChange&& change) -> std::optional<Error> {
        for (const auto& key : change.changed) {
          auto& sequence = ownLater[{change.entity, change.record, key}];
          sequence = std::max(sequence, name.sequence);
        }
        return std::nullopt;
      });
    }
    const std::int64_t last = foreign.back().sequence;
    std::optional<Error> failure;
    context->performAndWait([&] {
      context->reset();
      // One write transaction spans every save below, so a failure part-way leaves the store as it
      // was.
      if (auto begun = context->beginWriteTransaction(); !begun.ok()) {
        failure = begun.error();
        return;
      }
      // Every save of the import names the last entry applied: the position moves with the data.
      context->name = kImportContextPrefix + std::to_string(last);
      bool changed = false;
      // Each batch is saved into the open transaction and the context is reset, which lets its
      // objects go. changed records whether anything was written at all.
      const auto save = [&]() -> std::optional<Error> {
        if (context->hasChanges()) {
          changed = true;
          if (auto saved = context->save(); !saved.ok()) return saved.error();
        }
        context->reset();
        return std::nullopt;
      };
      for (const auto& entry : foreign) {
        std::vector<RecordChange> batch;
        std::vector<Pending> pending;
        failure = readRecords(folder, entry, [&](RecordChange&& change) -> std::optional<Error> {
          batch.push_back(std::move(change));
          // Every 512 records are applied and saved while the entry is still being read. The
          // remainder is applied after the entry ends.
          if (batch.size() < kImportBatch) return std::nullopt;
          auto error = applyRecords(entry, batch, ownLater, pending);
          batch.clear();
          return error ? error : save();
        });
        if (!failure) failure = applyRecords(entry, batch, ownLater, pending);
        if (!failure) failure = save();
        // Pending relationships are set after the entry's last batch, when every target the entry
        // creates exists.
        if (!failure) failure = applyPending(pending, save);
        if (!failure) failure = save();
        if (failure) break;
      }
      if (!failure && changed) {
        if (auto committed = context->commitWriteTransaction(); !committed.ok()) {
          failure = committed.error();
        }
      }
      // With nothing changed there is nothing to commit. The transaction is rolled back, and
      // noChangeThrough keeps the position instead.
      if (failure || !changed) context->rollbackWriteTransaction();
      if (!failure && !changed) noChangeThrough = last;
      context->reset();
    });
    return failure;
  }

  // A failed fetch is treated as not found.
  std::shared_ptr<ManagedObject> find(const std::string& entity, const UUID& record) {
    FetchRequest request(entity);
    request.predicate = Predicate::equal(kIdentityAttribute, record);
    request.fetchLimit = 1;
    auto found = context->fetch(request);
    if (!found || found->empty()) return nullptr;
    return found->front();
  }

  static Error unreadable(const EntryName& entry, const std::string& what) {
    return cloudError(kCKPermissionFailure, "The cloud database entry " + entry.fileName +
                                                " holds an unreadable " + what);
  }

  // The objects of `entity` (stored, or inserted in the context) named by `records`, looked up
  // with one query.
  using Found = std::map<std::pair<std::string, UUID>, std::shared_ptr<ManagedObject>>;
  // Records already in found are left out of the query, so the same name is never fetched twice.
  void findAll(const std::string& entity, const std::set<UUID>& records, Found& found) {
    std::vector<AttributeValue> names;
    for (const auto& record : records) {
      if (!found.contains({entity, record})) names.emplace_back(record);
    }
    if (names.empty()) return;
    FetchRequest request(entity);
    request.predicate = Predicate::in(kIdentityAttribute, std::move(names));
    auto objects = context->fetch(request);
    if (!objects) return;  // each stays unknown and is looked up alone
    for (const auto& object : *objects) {
      if (auto name = recordName(*object)) found.try_emplace({entity, *name}, object);
    }
  }

  std::shared_ptr<ManagedObject> lookUp(const std::string& entity, const UUID& record,
                                        Found& found) {
    if (auto it = found.find({entity, record}); it != found.end()) return it->second;
    return find(entity, record);
  }

  // Applies `records` of `entry` to the context. A relationship whose target is not in the store
  // yet goes to `pending`: it may come later in the entry.
  std::optional<Error> applyRecords(const EntryName& entry,
                                    const std::vector<RecordChange>& records,
                                    const OwnChanges& ownLater, std::vector<Pending>& pending) {
    // A property is shadowed when an own entry after this foreign one set it. For example, if
    // foreign entry 5 and own entry 7 both set a title, the title from 7 is kept.
    auto shadowed = [&](const RecordChange& change, const std::string& key) {
      auto it = ownLater.find({change.entity, change.record, key});
      return it != ownLater.end() && it->second > entry.sequence;
    };
    // The batch's records and the targets of their relationships, one query per entity.
    std::map<std::string, std::set<UUID>> wanted;
    for (const auto& change : records) {
      wanted[change.entity].insert(change.record);
      const EntityDescription* entity = model->entity(change.entity);
      if (entity == nullptr) continue;
      for (const auto& relationship : entity->relationships) {
        const json::value* target = change.relationships.if_contains(relationship.name);
        if (relationship.toMany || target == nullptr || !target->is_string()) continue;
        if (auto name = UUID::fromString(target->get_string())) {
          wanted[relationship.destinationEntity].insert(*name);
        }
      }
    }
    Found found;
    for (const auto& [entity, names] : wanted) {
      if (model->entity(entity) != nullptr) findAll(entity, names, found);
    }
    std::vector<std::pair<const RecordChange*, std::shared_ptr<ManagedObject>>> touched;
    for (const auto& change : records) {
      const EntityDescription* entity = model->entity(change.entity);
      // A record whose entity is unknown to the model, or lacks the identity attribute, makes the
      // whole entry unreadable.
      if (entity == nullptr || entity->attributeIndex(kIdentityAttribute) < 0) {
        return unreadable(entry, "record type " + change.entity);
      }
      auto object = lookUp(change.entity, change.record, found);
      const bool created = object == nullptr;
      // A new object takes every field present in the record. An existing object takes only
      // changed fields that no later own entry set.
      if (created) {
        object = context->insertNewObject(change.entity);
        object->setValue(kIdentityAttribute, change.record);
        // Added to found, so a later record in the batch, or a relationship pointing here, finds
        // this object.
        found[{change.entity, change.record}] = object;
      }
      for (const auto& attribute : entity->attributes) {
        if (!created &&
            (!change.changed.contains(attribute.name) || shadowed(change, attribute.name)))
          continue;
        const json::value* field = change.fields.if_contains(attribute.name);
        if (field == nullptr) continue;
        auto value = decodeValue(attribute.type, *field);
        if (!value) return unreadable(entry, "value of " + change.entity + "." + attribute.name);
        // Equal values are not set again, so an import that changes nothing leaves the context
        // without changes.
        if (created || !attributeValuesEqual(object->value(attribute.name), *value)) {
          object->setValue(attribute.name, std::move(*value));
        }
      }
      touched.emplace_back(&change, std::move(object));
    }
    // Relationships once every record of the batch exists.
    for (auto& [change, object] : touched) {
      // isInserted stands for created here. It holds only until the batch is saved, after which an
      // object counts as existing.
      const bool created = object->isInserted();
      for (const auto& relationship : object->entity().relationships) {
        if (relationship.toMany) continue;
        if (!created &&
            (!change->changed.contains(relationship.name) || shadowed(*change, relationship.name)))
          continue;
        const json::value* target = change->relationships.if_contains(relationship.name);
        if (target == nullptr) continue;
        std::shared_ptr<ManagedObject> related;
        // A null or non-string target leaves related empty and clears the relationship.
        if (target->is_string()) {
          auto name = UUID::fromString(target->get_string());
          if (!name) return unreadable(entry, "relationship " + relationship.name);
          related = lookUp(relationship.destinationEntity, *name, found);
          // A target not yet in the store waits in pending until the end of the entry.
          if (!related) {
            pending.push_back({change->entity, change->record, relationship.name,
                               relationship.destinationEntity, *name});
            continue;
          }
        }
        if (object->toOne(relationship.name) != related) {
          object->setToOne(relationship.name, related);
        }
      }
    }
    return std::nullopt;
  }

  // Sets the relationships left for the end of an entry, saving with `save` every batch; a target
  // that never came is none.
  std::optional<Error> applyPending(const std::vector<Pending>& pending,
                                    const std::function<std::optional<Error>()>& save) {
    // Both ends are fetched again because batches were saved and the context reset in the
    // meantime. A missing source is skipped, and a missing target clears the relationship.
    for (std::size_t i = 0; i < pending.size(); ++i) {
      const Pending& p = pending[i];
      auto object = find(p.entity, p.record);
      if (!object) continue;
      auto related = find(p.targetEntity, p.target);
      if (object->toOne(p.relationship) != related) object->setToOne(p.relationship, related);
      // Saves after every 512 relationships, for example after the 512th and the 1024th.
      if ((i + 1) % kImportBatch == 0) {
        if (auto error = save()) return error;
      }
    }
    return std::nullopt;
  }
};

CloudMirror::CloudMirror(std::shared_ptr<const ManagedObjectModel> model,
                         PersistentStoreDescription description, std::string storeIdentifier,
                         const void* container, CloudMirrorEnvironment environment)
    : state_(std::make_shared<State>(std::move(model), std::move(description),
                                     std::move(storeIdentifier), container,
                                     std::move(environment))) {}

// Setting stopping makes schedule refuse new jobs and run skip queued ones, so the wait lasts only
// until the running job ends. The watchers are swapped out under the lock and destroyed when the
// destructor returns, after the lock is released.
CloudMirror::~CloudMirror() {
  std::unique_ptr<FolderWatcher> pushes;
  std::unique_ptr<DeviceSettingsWatcher> settings;
  {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->settled.wait(lock, [this] { return state_->outstanding == 0; });
    pushes.swap(state_->pushes);
    settings.swap(state_->settings);
  }
}

// Only the first call does anything. A change of the device settings schedules setup again, which
// returns at once after a success, so it retries only a setup that failed.
void CloudMirror::start() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->started) return;
    state_->started = true;
  }
  if (!state_->environment.settingsRoot.empty()) {
    std::weak_ptr<State> weak = state_;
    auto watcher = DeviceSettingsWatcher::start(state_->environment.settingsRoot, [weak] {
      if (auto self = weak.lock()) self->schedule(State::Job::setup, false);
    });
    std::lock_guard lock(state_->mutex);
    state_->settings = std::move(watcher);
  }
  state_->schedule(State::Job::setup, true);
}

// Queues an export. Requests that arrive while one is still queued merge into it.
void CloudMirror::storeChanged(bool announce) {
  state_->schedule(State::Job::exportChanges, announce);
}

// False before start. True once every queued and running job has ended.
bool CloudMirror::isIdle() const {
  std::lock_guard lock(state_->mutex);
  return state_->started && state_->outstanding == 0;
}

const std::filesystem::path& CloudMirror::databaseFolder() const { return state_->folder; }

}  // namespace platform
