// The one decoder of the brand catalog ("brands.json", "processed_brands.json" and the seed
// archive's catalog): the catalog text decoded straight into brands. Boost.JSON's push parser
// checks the JSON and the handler fills each brand as its values go by, without a document tree
// (a catalog of 50,000 brands would otherwise build and free some 450,000 JSON values on every
// load).
//
// The rules are those of a keyed decoding of the document tree (Brand.h; the tests hold such a
// tree decoder as their oracle): a repeated key counts by its last occurrence, in a brand as in
// the catalog, so a brand's failure waits until its object ends and a catalog member's until the
// text ends; and a text that is not JSON is reported before any brand's failure.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BrandRecord/Brand.h"
#include "platform/foundation/JSON.h"

namespace quillory {
namespace {

using Type = DecodingError::Type;
using JSONKind = boost::json::kind;

// The brand's keys in the order the keyed decoding reads them.
enum class Field : std::uint8_t {
  name,
  folder,
  url,
  tld,
  color,
  modified,
  oldFolder,
  desaturate,
  unknown
};
constexpr std::size_t kFieldCount = static_cast<std::size_t>(Field::unknown);
constexpr std::string_view kKeys[kFieldCount] = {"name",  "folder",   "url",        "tld",
                                                 "color", "modified", "old_folder", "desaturate"};
constexpr Type kTypes[kFieldCount] = {Type::string, Type::string, Type::string, Type::string,
                                      Type::string, Type::int64,  Type::string, Type::boolean};

Field fieldOf(std::string_view key) {
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    if (key == kKeys[f]) return static_cast<Field>(f);
  }
  return Field::unknown;
}

enum class Slot : std::uint8_t { absent, null, value, failed };

class CatalogHandler {
 public:
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);

  BrandCatalog catalog;
  // Failures by catalog member, in the order the members first appeared.
  std::vector<std::pair<std::string, DecodingError>> failures;
  std::optional<DecodingError> topLevelFailure;

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

  bool on_object_begin(boost::json::error_code&) {
    if (skip_ > 0) {
      ++skip_;
    } else if (depth_ == 0) {
      depth_ = 1;
    } else if (depth_ == 1) {
      startBrand();
    } else {
      unexpected(JSONKind::object);
      skip_ = 1;
    }
    return true;
  }

  bool on_object_end(std::size_t, boost::json::error_code&) {
    if (skip_ > 0) {
      --skip_;
    } else if (depth_ == 2) {
      endBrand();
    } else {
      depth_ = 0;
    }
    return true;
  }

  bool on_array_begin(boost::json::error_code&) {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    unexpected(JSONKind::array);
    skip_ = 1;
    return true;
  }

  bool on_array_end(std::size_t, boost::json::error_code&) {
    if (skip_ > 0) --skip_;
    return true;
  }

  bool on_key_part(boost::json::string_view part, std::size_t n, boost::json::error_code&) {
    if (skip_ > 0) return true;
    if (n == part.size()) key_.clear();
    key_.append(part.data(), part.size());
    return true;
  }

  bool on_key(boost::json::string_view part, std::size_t n, boost::json::error_code&) {
    if (skip_ > 0) return true;
    // A key that came in one piece is read where it lies.
    std::string_view key(part.data(), part.size());
    if (n != part.size()) {
      key_.append(part.data(), part.size());
      key = key_;
    }
    if (depth_ == 1) {
      folder_.assign(key);
    } else if (depth_ == 2) {
      field_ = fieldOf(key);
    }
    return true;
  }

  bool on_string_part(boost::json::string_view part, std::size_t n, boost::json::error_code&) {
    if (skip_ > 0) return true;
    const bool first = n == part.size();
    if (std::string* target = textTarget(first)) {
      target->append(part.data(), part.size());
    } else if (first) {
      unexpected(JSONKind::string);
    }
    return true;
  }

  bool on_string(boost::json::string_view part, std::size_t n, boost::json::error_code&) {
    if (skip_ > 0) return true;
    const bool first = n == part.size();
    if (std::string* target = textTarget(first)) {
      target->append(part.data(), part.size());
      set(Slot::value);
    } else if (first) {
      unexpected(JSONKind::string);
    }
    return true;
  }

  bool on_number_part(boost::json::string_view part, boost::json::error_code&) {
    if (skip_ == 0) number_.append(part.data(), part.size());
    return true;
  }

  bool on_int64(std::int64_t value, boost::json::string_view part, boost::json::error_code&) {
    if (skip_ == 0) number(value, part);
    return true;
  }

  bool on_uint64(std::uint64_t, boost::json::string_view part, boost::json::error_code&) {
    if (skip_ == 0) number(std::nullopt, part);
    return true;
  }

  bool on_double(double, boost::json::string_view part, boost::json::error_code&) {
    if (skip_ == 0) number(std::nullopt, part);
    return true;
  }

  bool on_bool(bool value, boost::json::error_code&) {
    if (skip_ > 0) return true;
    if (depth_ == 2 && field_ == Field::desaturate) {
      brand_.desaturate = value;
      set(Slot::value);
    } else {
      unexpected(JSONKind::bool_);
    }
    return true;
  }

  bool on_null(boost::json::error_code&) {
    if (skip_ > 0) return true;
    if (depth_ == 2 && field_ != Field::unknown) {
      if (field_ == Field::desaturate) brand_.desaturate = false;
      set(Slot::null);
    } else {
      unexpected(JSONKind::null);
    }
    return true;
  }

 private:
  void startBrand() {
    brand_ = Brand{};
    std::fill(std::begin(slots_), std::end(slots_), Slot::absent);
    for (auto& error : errors_) error.reset();
    field_ = Field::unknown;
    depth_ = 2;
  }

  void endBrand() {
    depth_ = 1;
    std::optional<DecodingError> failure;
    for (std::size_t f = 0; f < kFieldCount && !failure; ++f) {
      const bool required = static_cast<Field>(f) != Field::desaturate;
      switch (slots_[f]) {
        case Slot::value:
          break;
        case Slot::failed:
          failure = std::move(errors_[f]);
          break;
        case Slot::absent:
          if (required) {
            failure = DecodingError::keyNotFound({folder_, std::string(kKeys[f])}, kKeys[f]);
          }
          break;
        case Slot::null:
          if (required) {
            failure = DecodingError::valueNotFound({folder_, std::string(kKeys[f])}, kTypes[f]);
          }
          break;
      }
    }
    if (failure) {
      memberFailed(std::move(*failure));
      return;
    }
    std::erase_if(failures, [this](const auto& entry) { return entry.first == folder_; });
    catalog.insert_or_assign(folder_, std::move(brand_));
  }

  // A later member of the same name replaces this one, failure or not.
  void memberFailed(DecodingError error) {
    catalog.erase(folder_);
    for (auto& entry : failures) {
      if (entry.first == folder_) {
        entry.second = std::move(error);
        return;
      }
    }
    failures.emplace_back(folder_, std::move(error));
  }

  void set(Slot slot) {
    if (depth_ != 2 || field_ == Field::unknown) return;
    slots_[static_cast<int>(field_)] = slot;
  }

  std::vector<std::string> fieldPath() const {
    return {folder_, std::string(kKeys[static_cast<int>(field_)])};
  }

  void fieldFailed(DecodingError error) {
    const auto f = static_cast<int>(field_);
    slots_[f] = Slot::failed;
    errors_[f] = std::move(error);
  }

  void unexpected(JSONKind found) {
    if (depth_ == 0) {
      if (!topLevelFailure) {
        topLevelFailure = DecodingError::typeMismatch({}, Type::dictionary, found);
      }
    } else if (depth_ == 1) {
      memberFailed(DecodingError::typeMismatch({folder_}, Type::dictionary, found));
    } else if (depth_ == 2 && field_ != Field::unknown) {
      fieldFailed(
          DecodingError::typeMismatch(fieldPath(), kTypes[static_cast<int>(field_)], found));
    }
  }

  bool textField() const {
    return depth_ == 2 && field_ != Field::unknown && field_ != Field::modified &&
           field_ != Field::desaturate;
  }

  // The member text that a string goes into, cleared at its first part; nullptr when the string
  // is not kept.
  std::string* textTarget(bool first) {
    if (!textField()) return nullptr;
    std::string* target = nullptr;
    switch (field_) {
      case Field::name:
        target = &brand_.name;
        break;
      case Field::folder:
        target = &brand_.folder;
        break;
      case Field::url:
        target = &brand_.url;
        break;
      case Field::tld:
        target = &brand_.tld;
        break;
      case Field::color:
        target = &brand_.color;
        break;
      default:
        target = &brand_.oldFolder;
        break;
    }
    if (first) target->clear();
    return target;
  }

  void number(std::optional<std::int64_t> integer, boost::json::string_view last) {
    number_.append(last.data(), last.size());
    if (depth_ == 2 && field_ == Field::modified) {
      // 1e3 and 1000.0 are integers written otherwise; 1.5 is not.
      if (!integer) integer = platform::jsonio::parseInteger(number_);
      if (integer) {
        brand_.modified = *integer;
        set(Slot::value);
      } else {
        fieldFailed(DecodingError::numberDoesNotFit(fieldPath(), number_, Type::int64));
      }
    } else {
      unexpected(JSONKind::double_);
    }
    number_.clear();
  }

  int depth_ = 0;  // 0 before the catalog, 1 in it, 2 in a brand
  std::size_t skip_ = 0;
  std::string key_;
  std::string folder_;
  Field field_ = Field::unknown;
  Brand brand_;
  Slot slots_[kFieldCount] = {};
  std::optional<DecodingError> errors_[kFieldCount];
  std::string number_;
};

class CatalogStream {
 public:
  // `expectedBytes`: the text's length when known, to size the table once.
  explicit CatalogStream(std::size_t expectedBytes) : parser_(platform::jsonio::parseOptions()) {
    // A brand takes some 150 bytes of text; growing the table step by step would rehash it
    // a dozen times on a large catalog. Room for twice the brands keeps most buckets to one
    // brand, so an insertion seldom has to visit (and fetch) another brand's node.
    parser_.handler().catalog.reserve(expectedBytes / 80);
  }

  void write(std::string_view piece, bool more) {
    if (ec_) return;
    const std::size_t used = parser_.write_some(more, piece.data(), piece.size(), ec_);
    // Whatever follows the catalog's closing brace (white space aside) makes the text not JSON.
    if (!ec_ && used != piece.size())
      ec_ = boost::json::make_error_code(boost::json::error::extra_data);
    if (ec_) {
      stoppedAt_ = offset_ + used;
      rest_.assign(piece.substr(used, 1));
    }
    offset_ += piece.size();
  }

  BrandCatalog finish() {
    write({}, false);
    if (ec_) throw DecodingError::notJSON({}, ec_, stoppedAt_, rest_);
    CatalogHandler& handler = parser_.handler();
    if (handler.topLevelFailure) throw std::move(*handler.topLevelFailure);
    if (!handler.failures.empty()) throw std::move(handler.failures.front().second);
    return std::move(handler.catalog);
  }

 private:
  boost::json::basic_parser<CatalogHandler> parser_;
  boost::json::error_code ec_;
  std::size_t offset_ = 0;     // bytes of the text written before the current piece
  std::size_t stoppedAt_ = 0;  // where the parser stopped, and the byte there (if any)
  std::string rest_;
};

}  // namespace

BrandCatalog decodeCatalog(std::string_view text) {
  CatalogStream stream(text.size());
  stream.write(text, true);
  return stream.finish();
}

std::optional<BrandCatalog> tryDecodeCatalog(std::string_view text) {
  try {
    return decodeCatalog(text);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

std::optional<BrandCatalog> decodeCatalogFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct CloseOnExit {
    int fd;
    ~CloseOnExit() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) return std::nullopt;
  CatalogStream stream(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)));
  // Decoded piece by piece as read: the text is never held whole, which spares a large catalog's
  // worth of freshly touched memory.
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    stream.write(std::string_view(buffer, static_cast<std::size_t>(n)), true);
  }
  return stream.finish();
}

}  // namespace quillory
