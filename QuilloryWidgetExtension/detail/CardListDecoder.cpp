// The card list decoder: Boost.JSON's push parser checks the JSON (syntax, escapes, UTF-8, nesting)
// and hands each value to the handler below, which fills the cards as the values go by. Nothing of
// the text is kept beyond the value being read; Base64 goes into the picture decoder part by part.
//
// Two rules of the platform's decoder shape the handler. A repeated key counts only by its last
// occurrence, so a value of the wrong type is not fatal when a later duplicate replaces it: a
// field's failure waits until its card ends, and a later occurrence clears it. And the text must
// be JSON before any card is looked at, so a card's failure is held until the end of the text,
// where a syntax error anywhere wins over it.

#include "QuilloryWidgetExtension/detail/CardListDecoder.h"

#include <boost/json/basic_parser_impl.hpp>
#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/Base64.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/JSON.h"

namespace quillory::detail {
namespace {

using Type = platform::DecodingError::Type;
using JSONKind = boost::json::kind;

// The card's fields in declaration order, the order in which their failures are reported.
enum class Field : std::uint8_t {
  name,
  color,
  barcode,
  type,
  favorite,
  symbol,
  date,
  uuid,
  barcodeImage,
  nameDisplayed,
  lastUsed,
  useCount,
  unknown,
};
constexpr std::size_t kFieldCount = static_cast<std::size_t>(Field::unknown);
constexpr const char* kFieldNames[kFieldCount] = {
    "name", "color", "barcode",      "type",          "favorite", "symbol",
    "date", "uuid",  "barcodeImage", "nameDisplayed", "lastUsed", "useCount"};
constexpr bool kRequired[kFieldCount] = {true,  true,  true,  true, true,  true,
                                         false, false, false, true, false, false};

enum class ColorField : std::uint8_t { name, red, green, blue, opacity, unknown };
constexpr std::size_t kColorFieldCount = static_cast<std::size_t>(ColorField::unknown);
constexpr const char* kColorFieldNames[kColorFieldCount] = {"name", "red", "green", "blue",
                                                            "opacity"};

Field fieldOf(std::string_view key) {
  switch (key.size()) {
    case 4:
      if (key == "name") return Field::name;
      if (key == "type") return Field::type;
      if (key == "date") return Field::date;
      if (key == "uuid") return Field::uuid;
      break;
    case 5:
      if (key == "color") return Field::color;
      break;
    case 6:
      if (key == "symbol") return Field::symbol;
      break;
    case 7:
      if (key == "barcode") return Field::barcode;
      break;
    case 8:
      if (key == "favorite") return Field::favorite;
      if (key == "lastUsed") return Field::lastUsed;
      if (key == "useCount") return Field::useCount;
      break;
    case 12:
      if (key == "barcodeImage") return Field::barcodeImage;
      break;
    case 13:
      if (key == "nameDisplayed") return Field::nameDisplayed;
      break;
    default:
      break;
  }
  return Field::unknown;
}

ColorField colorFieldOf(std::string_view key) {
  if (key == "name") return ColorField::name;
  if (key == "red") return ColorField::red;
  if (key == "green") return ColorField::green;
  if (key == "blue") return ColorField::blue;
  if (key == "opacity") return ColorField::opacity;
  return ColorField::unknown;
}

// What a field holds after its last occurrence so far.
enum class Slot : std::uint8_t { absent, null, value, failed };

// Where the text of the string being read goes.
enum class StringTarget : std::uint8_t { none, cardText, scratch, picture };

// Parts of a picture's text below kSmallPart bytes are gathered up to kPictureRun bytes.
constexpr std::size_t kSmallPart = 256;
constexpr std::size_t kPictureRun = 4096;

}  // namespace

class CardListStreamDecoder::Handler {
 public:
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);

  explicit Handler(const CardListDecoding& hooks) : hooks_(hooks) {}

  // ---- Results

  std::vector<CodableItem> items;
  // The first failure of a card (or of the top level); only a syntax error can replace it.
  std::optional<platform::DecodingError> failure;
  // Bytes of the text handed over before the current piece.
  std::size_t offset = 0;

  // The place of the value being read, for a syntax error there.
  std::vector<std::string> currentPath() const {
    std::vector<std::string> path;
    if (depth_ >= 2 && !ignoring_) {
      path.push_back(indexText());
      if (field_ != Field::unknown) path.emplace_back(kFieldNames[static_cast<int>(field_)]);
      if (depth_ >= 3 && colorField_ != ColorField::unknown) {
        path.emplace_back(kColorFieldNames[static_cast<int>(colorField_)]);
      }
    }
    return path;
  }

  // ---- Parser events

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

  bool on_array_begin(boost::json::error_code&) {
    if (ignoring_) return true;
    if (skip_ > 0) {
      ++skip_;
    } else if (depth_ == 0) {
      depth_ = 1;
    } else {
      unexpected(JSONKind::array);
      skip_ = 1;
    }
    return true;
  }

  bool on_array_end(std::size_t, boost::json::error_code&) {
    if (ignoring_) return true;
    if (skip_ > 0) {
      --skip_;
    } else {
      depth_ = 0;
    }
    return true;
  }

  bool on_object_begin(boost::json::error_code&) {
    if (ignoring_) return true;
    if (skip_ > 0) {
      ++skip_;
    } else if (depth_ == 1) {
      startCard();
    } else if (depth_ == 2 && field_ == Field::color) {
      startColor();
    } else {
      unexpected(JSONKind::object);
      skip_ = 1;
    }
    return true;
  }

  bool on_object_end(std::size_t, boost::json::error_code&) {
    if (ignoring_) return true;
    if (skip_ > 0) {
      --skip_;
    } else if (depth_ == 3) {
      endColor();
    } else if (depth_ == 2) {
      endCard();
    }
    return true;
  }

  bool on_key_part(boost::json::string_view part, std::size_t n, boost::json::error_code&) {
    if (ignoring_ || skip_ > 0) return true;
    if (n == part.size()) key_.clear();
    key_.append(part.data(), part.size());
    return true;
  }

  bool on_key(boost::json::string_view part, std::size_t n, boost::json::error_code&) {
    if (ignoring_ || skip_ > 0) return true;
    std::string_view key(part.data(), part.size());
    if (n != part.size()) {
      key_.append(part.data(), part.size());
      key = key_;
    }
    if (depth_ == 2) {
      field_ = fieldOf(key);
    } else if (depth_ == 3) {
      colorField_ = colorFieldOf(key);
    }
    return true;
  }

  bool on_string_part(boost::json::string_view part, std::size_t n, boost::json::error_code&) {
    if (ignoring_ || skip_ > 0) return true;
    if (n == part.size()) startString();
    appendString(std::string_view(part.data(), part.size()));
    return true;
  }

  bool on_string(boost::json::string_view part, std::size_t n, boost::json::error_code&) {
    if (ignoring_ || skip_ > 0) return true;
    if (n == part.size()) {
      startString();
      // A picture whose text came in one piece (no escapes, not split between two reads).
      if (target_ == StringTarget::picture) {
        wholePicture(std::string_view(part.data(), part.size()));
        return true;
      }
    }
    appendString(std::string_view(part.data(), part.size()));
    endString();
    return true;
  }

  bool on_number_part(boost::json::string_view part, boost::json::error_code&) {
    if (ignoring_ || skip_ > 0) return true;
    number_.append(part.data(), part.size());
    return true;
  }

  bool on_int64(std::int64_t value, boost::json::string_view part, boost::json::error_code&) {
    if (ignoring_ || skip_ > 0) return true;
    numberValue(numberText(part), value);
    return true;
  }

  bool on_uint64(std::uint64_t, boost::json::string_view part, boost::json::error_code&) {
    if (ignoring_ || skip_ > 0) return true;
    numberValue(numberText(part), std::nullopt);
    return true;
  }

  bool on_double(double, boost::json::string_view part, boost::json::error_code&) {
    if (ignoring_ || skip_ > 0) return true;
    numberValue(numberText(part), std::nullopt);
    return true;
  }

  bool on_bool(bool value, boost::json::error_code&) {
    if (ignoring_ || skip_ > 0) return true;
    if (depth_ == 2 && (field_ == Field::favorite || field_ == Field::nameDisplayed)) {
      (field_ == Field::favorite ? card().favorite : card().nameDisplayed) = value;
      set(field_, Slot::value);
    } else {
      unexpected(JSONKind::bool_);
    }
    return true;
  }

  bool on_null(boost::json::error_code&) {
    if (ignoring_ || skip_ > 0) return true;
    if (depth_ == 2) {
      nullField();
    } else if (depth_ == 3) {
      nullColorField();
    } else {
      unexpected(JSONKind::null);
    }
    return true;
  }

 private:
  // ---- Place

  CodableItem& card() { return items.back(); }
  std::string indexText() const { return "[" + std::to_string(items.size() - 1) + "]"; }

  void startCard() {
    if (hooks_.consumed) hooks_.consumed(offset);
    items.emplace_back();
    std::fill(std::begin(slots_), std::end(slots_), Slot::absent);
    for (auto& error : fieldErrors_) error.reset();
    field_ = Field::unknown;
    depth_ = 2;
  }

  void endCard() {
    depth_ = 1;
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      switch (slots_[f]) {
        case Slot::value:
          continue;
        case Slot::failed:
          fail(std::move(*fieldErrors_[f]));
          return;
        case Slot::absent:
          if (!kRequired[f]) continue;
          fail(platform::DecodingError::keyNotFound({indexText(), kFieldNames[f]}, kFieldNames[f]));
          return;
        case Slot::null:
          if (!kRequired[f]) continue;
          fail(platform::DecodingError::valueNotFound({indexText(), kFieldNames[f]},
                                                      expectedType(static_cast<Field>(f))));
          return;
      }
    }
  }

  void startColor() {
    card().color = CodableColor{};
    std::fill(std::begin(colorSlots_), std::end(colorSlots_), Slot::absent);
    for (auto& error : colorErrors_) error.reset();
    colorField_ = ColorField::unknown;
    depth_ = 3;
  }

  void endColor() {
    depth_ = 2;
    for (std::size_t f = 0; f < kColorFieldCount; ++f) {
      if (colorSlots_[f] == Slot::failed) {
        fieldFailed(std::move(*colorErrors_[f]));
        return;
      }
    }
    set(Field::color, Slot::value);
  }

  // ---- Failures

  void fail(platform::DecodingError error) {
    if (!failure) failure = std::move(error);
    // The rest of the text is only checked to be JSON.
    ignoring_ = true;
  }

  void set(Field field, Slot slot) {
    slots_[static_cast<int>(field)] = slot;
    fieldErrors_[static_cast<int>(field)].reset();
  }

  // The current field fails unless a later occurrence of its key replaces it.
  void fieldFailed(platform::DecodingError error) {
    const auto f = static_cast<int>(field_);
    slots_[f] = Slot::failed;
    fieldErrors_[f] = std::move(error);
  }

  std::vector<std::string> fieldPath() const {
    std::vector<std::string> path{indexText(), kFieldNames[static_cast<int>(field_)]};
    if (depth_ == 3) path.emplace_back(kColorFieldNames[static_cast<int>(colorField_)]);
    return path;
  }

  // A failure of the value being read, in a field or colour member (held) or elsewhere (final).
  void valueFailed(platform::DecodingError error) {
    if (depth_ == 3) {
      const auto f = static_cast<int>(colorField_);
      colorSlots_[f] = Slot::failed;
      colorErrors_[f] = std::move(error);
    } else {
      fieldFailed(std::move(error));
    }
  }

  // A value whose JSON type has no place where it stands.
  void unexpected(JSONKind found) {
    if (depth_ == 0) {
      fail(platform::DecodingError::typeMismatch({}, Type::array, found));
    } else if (depth_ == 1) {
      fail(platform::DecodingError::typeMismatch({"[" + std::to_string(items.size()) + "]"},
                                                 Type::dictionary, found));
    } else if (depth_ == 2 && field_ != Field::unknown) {
      valueFailed(platform::DecodingError::typeMismatch(fieldPath(), expectedType(field_), found));
    } else if (depth_ == 3 && colorField_ != ColorField::unknown) {
      valueFailed(platform::DecodingError::typeMismatch(
          fieldPath(), colorField_ == ColorField::name ? Type::string : Type::double_, found));
    }
  }

  static Type expectedType(Field field) {
    switch (field) {
      case Field::color:
        return Type::dictionary;
      case Field::favorite:
      case Field::nameDisplayed:
        return Type::boolean;
      case Field::date:
      case Field::lastUsed:
        return Type::double_;
      case Field::useCount:
        return Type::int64;
      default:
        return Type::string;
    }
  }

  // ---- Strings

  void startString() {
    target_ = StringTarget::none;
    if (depth_ == 2) {
      switch (field_) {
        case Field::name:
        case Field::barcode:
        case Field::type:
        case Field::symbol:
          text_ = &cardText(field_);
          text_->clear();
          target_ = StringTarget::cardText;
          return;
        case Field::uuid:
          scratch_.clear();
          target_ = StringTarget::scratch;
          return;
        case Field::barcodeImage:
          startPicture();
          target_ = StringTarget::picture;
          return;
        case Field::unknown:
          return;
        default:
          unexpected(JSONKind::string);
          return;
      }
    }
    if (depth_ == 3 && colorField_ == ColorField::name) {
      scratch_.clear();
      target_ = StringTarget::scratch;
      return;
    }
    unexpected(JSONKind::string);
  }

  void appendString(std::string_view part) {
    switch (target_) {
      case StringTarget::none:
        return;
      case StringTarget::cardText:
        text_->append(part);
        return;
      case StringTarget::scratch:
        scratch_.append(part);
        return;
      case StringTarget::picture:
        appendPictureText(part);
        return;
    }
  }

  // Text with escapes arrives in many small parts (one per escape); those are gathered so the
  // Base64 decoder works on runs of some size rather than on a few characters at a time.
  void appendPictureText(std::string_view part) {
    if (!pictureValid_) return;
    if (part.size() < kSmallPart) {
      pictureText_.append(part);
      if (pictureText_.size() < kPictureRun) return;
      part = {};
    }
    flushPictureText();
    if (!part.empty() && pictureValid_) pictureValid_ = base64_.append(part, picture_);
  }

  void flushPictureText() {
    if (!pictureText_.empty() && pictureValid_) {
      pictureValid_ = base64_.append(pictureText_, picture_);
    }
    pictureText_.clear();
  }

  void endString() {
    switch (target_) {
      case StringTarget::none:
        return;
      case StringTarget::cardText:
        set(field_, Slot::value);
        return;
      case StringTarget::scratch:
        if (depth_ == 3) {
          card().color.name = std::move(scratch_);
          scratch_ = std::string();
          colorSlots_[static_cast<int>(ColorField::name)] = Slot::value;
          return;
        }
        card().uuid = platform::UUID::fromString(scratch_);
        if (!card().uuid) {
          valueFailed(platform::DecodingError::invalidUUID(fieldPath()));
          return;
        }
        set(Field::uuid, Slot::value);
        return;
      case StringTarget::picture:
        endPicture();
        return;
    }
  }

  std::string& cardText(Field field) {
    switch (field) {
      case Field::barcode:
        return card().barcode;
      case Field::type:
        return card().type;
      case Field::symbol:
        return card().symbol;
      default:
        return card().name;
    }
  }

  // ---- Pictures

  void startPicture() {
    card().barcodeImage.reset();
    picture_.clear();
    pictureText_.clear();
    pictureValid_ = true;
  }

  // A picture in parts is decoded into a scratch buffer, which keeps its capacity from card to
  // card, and then copied at its exact size.
  void endPicture() {
    flushPictureText();
    if (!base64_.finish() || !pictureValid_) {
      pictureFailed();
      return;
    }
    card().barcodeImage.emplace(picture_.begin(), picture_.end());
    set(Field::barcodeImage, Slot::value);
  }

  // The common case, a picture's whole text at once: its size is known before decoding, so the
  // bytes go straight into the card's own buffer rather than through the scratch buffer and a copy.
  void wholePicture(std::string_view text) {
    platform::Data& bytes = card().barcodeImage.emplace();
    if (!platform::base64::decode(text, bytes)) {
      card().barcodeImage.reset();
      pictureFailed();
      return;
    }
    set(Field::barcodeImage, Slot::value);
  }

  void pictureFailed() { valueFailed(platform::DecodingError::invalidBase64(fieldPath())); }

  // ---- Numbers

  std::string_view numberText(boost::json::string_view last) {
    if (number_.empty()) return {last.data(), last.size()};
    number_.append(last.data(), last.size());
    return number_;
  }

  // A number with its text; `integer` when it is an integer within 64 bits.
  void numberValue(std::string_view text, std::optional<std::int64_t> integer) {
    if (depth_ == 2) {
      switch (field_) {
        case Field::date:
        case Field::lastUsed:
          if (auto seconds = doubleValue(text)) {
            (field_ == Field::date ? card().date : card().lastUsed) = platform::Instant{*seconds};
            set(field_, Slot::value);
          }
          break;
        case Field::useCount:
          if (!integer) integer = platform::jsonio::parseInteger(text);
          if (integer) {
            card().useCount = *integer;
            set(field_, Slot::value);
          } else {
            valueFailed(platform::DecodingError::numberDoesNotFit(fieldPath(), text, Type::int64));
          }
          break;
        default:
          unexpected(JSONKind::double_);
      }
    } else if (depth_ == 3 && colorField_ != ColorField::unknown &&
               colorField_ != ColorField::name) {
      if (auto component = doubleValue(text)) {
        std::optional<double>* components[] = {nullptr, &card().color.red, &card().color.green,
                                               &card().color.blue, &card().color.opacity};
        *components[static_cast<int>(colorField_)] = *component;
        colorSlots_[static_cast<int>(colorField_)] = Slot::value;
      }
    } else {
      unexpected(JSONKind::double_);
    }
    number_.clear();
  }

  // Read from the text: the parser's own conversion may be off by one unit in the last place.
  std::optional<double> doubleValue(std::string_view text) {
    auto value = platform::jsonio::parseNumber(text);
    if (!value) {
      valueFailed(platform::DecodingError::numberDoesNotFit(fieldPath(), text, Type::double_));
    }
    return value;
  }

  // ---- Null

  void nullField() {
    switch (field_) {
      case Field::date:
        card().date.reset();
        break;
      case Field::uuid:
        card().uuid.reset();
        break;
      case Field::barcodeImage:
        card().barcodeImage.reset();
        break;
      case Field::lastUsed:
        card().lastUsed.reset();
        break;
      case Field::useCount:
        card().useCount.reset();
        break;
      case Field::unknown:
        return;
      default:
        break;
    }
    set(field_, Slot::null);
  }

  void nullColorField() {
    switch (colorField_) {
      case ColorField::name:
        card().color.name.reset();
        break;
      case ColorField::red:
        card().color.red.reset();
        break;
      case ColorField::green:
        card().color.green.reset();
        break;
      case ColorField::blue:
        card().color.blue.reset();
        break;
      case ColorField::opacity:
        card().color.opacity.reset();
        break;
      case ColorField::unknown:
        return;
    }
    colorSlots_[static_cast<int>(colorField_)] = Slot::null;
  }

  const CardListDecoding& hooks_;

  // Position: 0 before the list, 1 in the list, 2 in a card, 3 in its colour.
  int depth_ = 0;
  std::size_t skip_ = 0;   // containers open inside a value being skipped
  bool ignoring_ = false;  // a card failed: the rest is only checked to be JSON
  Field field_ = Field::unknown;
  ColorField colorField_ = ColorField::unknown;

  // The current card's fields and colour members after their last occurrence so far, with the
  // failure of each failed one.
  Slot slots_[kFieldCount] = {};
  std::optional<platform::DecodingError> fieldErrors_[kFieldCount];
  Slot colorSlots_[kColorFieldCount] = {};
  std::optional<platform::DecodingError> colorErrors_[kColorFieldCount];

  std::string key_;      // a key that arrives in parts
  std::string number_;   // a number that arrives in parts
  std::string scratch_;  // a text that is not kept as it is (uuid, colour name)
  StringTarget target_ = StringTarget::none;
  std::string* text_ = nullptr;  // the card text being read
  platform::base64::StreamDecoder base64_;
  platform::Data picture_;
  std::string pictureText_;  // small parts of the picture's text, not yet decoded
  bool pictureValid_ = true;
};

struct CardListStreamDecoder::Impl {
  explicit Impl(const CardListDecoding& hooks) : parser(platform::jsonio::parseOptions(), hooks) {}

  Handler& handler() { return parser.handler(); }

  // `rest`: the text from the byte where the parser stopped.
  void syntaxError(const boost::json::error_code& ec, std::size_t at, std::string_view rest) {
    // The text is not JSON: that wins over any failure of a card.
    handler().failure = platform::DecodingError::notJSON(handler().currentPath(), ec, at, rest);
    broken = true;
  }

  boost::json::basic_parser<Handler> parser;
  bool broken = false;                // the text is not JSON; nothing more is read
  std::size_t byteOrderMarkSeen = 0;  // bytes of a leading UTF-8 byte order mark
};

CardListStreamDecoder::CardListStreamDecoder(const CardListDecoding& hooks)
    : impl_(std::make_unique<Impl>(hooks)) {}

CardListStreamDecoder::~CardListStreamDecoder() = default;

void CardListStreamDecoder::reserve(std::size_t cards) { impl_->handler().items.reserve(cards); }

void CardListStreamDecoder::write(std::string_view bytes) {
  Impl& impl = *impl_;
  if (impl.broken) return;
  Handler& handler = impl.handler();
  // A UTF-8 byte order mark is tolerated, as by the platform's decoder.
  static constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
  while (impl.byteOrderMarkSeen < 3 && handler.offset == 0 && !bytes.empty()) {
    if (bytes.front() != kByteOrderMark[impl.byteOrderMarkSeen]) {
      if (impl.byteOrderMarkSeen > 0) {
        // A broken mark: its bytes cannot start JSON.
        impl.syntaxError(boost::json::make_error_code(boost::json::error::syntax), 0, bytes);
        return;
      }
      impl.byteOrderMarkSeen = 3;
      break;
    }
    ++impl.byteOrderMarkSeen;
    bytes.remove_prefix(1);
    if (impl.byteOrderMarkSeen == 3) handler.offset = 3;
  }
  if (bytes.empty()) return;
  impl.byteOrderMarkSeen = 3;
  boost::json::error_code ec;
  const std::size_t used = impl.parser.write_some(true, bytes.data(), bytes.size(), ec);
  // The parser stops after the list; whatever follows it (white space aside) is not JSON.
  if (!ec && used != bytes.size())
    ec = boost::json::make_error_code(boost::json::error::extra_data);
  if (ec) {
    impl.syntaxError(ec, handler.offset + used, bytes.substr(used));
    return;
  }
  handler.offset += bytes.size();
}

platform::Result<std::vector<CodableItem>> CardListStreamDecoder::finish() {
  Impl& impl = *impl_;
  Handler& handler = impl.handler();
  if (!impl.broken) {
    boost::json::error_code ec;
    (void)impl.parser.write_some(false, nullptr, 0, ec);
    if (ec) impl.syntaxError(ec, handler.offset, {});
  }
  if (handler.failure) return handler.failure->error();
  return std::move(handler.items);
}

}  // namespace quillory::detail
