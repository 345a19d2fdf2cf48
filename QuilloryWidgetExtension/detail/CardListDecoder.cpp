// A strict streaming decoder of the card list: one pass over the bytes, no document tree.

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Base64.h"
#include "platform/foundation/JSON.h"
#include "QuilloryWidgetExtension/CardListJSON.h"

namespace quillory {
namespace {

// Deeper nesting (only possible in ignored values) is refused rather than risk the stack.
constexpr int kMaxDepth = 512;

enum class Field {
  unknown, name, color, barcode, type, favorite, symbol, date, uuid, barcodeImage,
  nameDisplayed, lastUsed, useCount,
};

enum class ColorField { unknown, name, red, green, blue, opacity };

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

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the well-formed UTF-8 sequence at `p` (lead byte >= 0x80), or 0 when ill-formed
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  auto cont = [&](std::size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Bytes that end the plain run of a JSON string: the quote, the backslash, control characters and
// the lead bytes of multi-byte UTF-8 sequences (checked one by one).
struct StringStops {
  bool stop[256]{};
  constexpr StringStops() {
    for (int i = 0; i < 0x20; ++i) stop[i] = true;
    for (int i = 0x80; i < 256; ++i) stop[i] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr StringStops kStringStops;

class Decoder {
 public:
  Decoder(std::string_view text, const CardListDecoding& hooks)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), hooks_(hooks) {}

  bool decode(std::vector<CodableItem>& items) {
    // A UTF-8 byte order mark is tolerated, as by the platform's decoder.
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    skipSpace();
    if (p_ == end_) return corrupted("The given data was not valid JSON: it is empty.");
    if (*p_ != '[') {
      if (!skipValue(0)) return false;
      return typeMismatch("an array", "Expected to decode Array but found another value.");
    }
    ++p_;
    skipSpace();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
    } else {
      for (;;) {
        if (hooks_.consumed) hooks_.consumed(static_cast<std::size_t>(p_ - begin_));
        index_ = items.size();
        items.emplace_back();
        if (!decodeCard(items.back())) return false;
        skipSpace();
        if (p_ == end_) return syntax("unexpected end of data in the array");
        if (*p_ == ',') {
          ++p_;
          skipSpace();
          continue;
        }
        if (*p_ == ']') {
          ++p_;
          break;
        }
        return syntax("expected ',' or ']' after an array element");
      }
    }
    skipSpace();
    if (p_ != end_) return syntax("unexpected data after the top-level value");
    return true;
  }

  // Puts every picture taken from the previous list back, after a failed decoding.
  void giveBack(std::vector<CodableItem>& items) {
    for (auto it = taken_.rbegin(); it != taken_.rend(); ++it) {
      *it->second = std::move(*items[it->first].barcodeImage);
    }
    taken_.clear();
  }

  platform::Error error;

 private:
  // ---- Errors

  std::string location() const {
    std::string text = "[" + std::to_string(index_) + "]";
    if (!key_.empty()) text += "." + key_;
    return text;
  }

  bool fail(DecodingErrorCode code, std::string_view kind, std::string message) {
    error.domain = kDecodingErrorDomain;
    error.code = static_cast<int>(code);
    error.description = std::string(kind) + " at " + location() + ": " + message;
    return false;
  }
  bool corrupted(std::string message) {
    return fail(DecodingErrorCode::dataCorrupted, "dataCorrupted", std::move(message));
  }
  bool syntax(std::string_view what) {
    return corrupted("The given data was not valid JSON: " + std::string(what) + " at byte " +
                     std::to_string(p_ - begin_) + ".");
  }
  bool typeMismatch(std::string_view expected, std::string message) {
    return fail(DecodingErrorCode::typeMismatch, "typeMismatch",
                "Expected " + std::string(expected) + ". " + message);
  }
  bool mismatchHere(std::string_view expected) {
    return typeMismatch(expected, "Found " + describeHere() + " instead.");
  }
  bool keyNotFound(std::string_view key) {
    key_.clear();
    return fail(DecodingErrorCode::keyNotFound, "keyNotFound",
                "No value associated with key \"" + std::string(key) + "\".");
  }
  bool invalidBase64() { return corrupted("Encountered Data is not valid Base64."); }
  bool valueNotFound(std::string_view expected) {
    return fail(DecodingErrorCode::valueNotFound, "valueNotFound",
                "Expected " + std::string(expected) + " value but found null instead.");
  }

  std::string describeHere() const {
    if (p_ == end_) return "the end of the data";
    switch (*p_) {
      case '"': return "a string";
      case '{': return "a dictionary";
      case '[': return "an array";
      case 't':
      case 'f': return "a bool";
      case 'n': return "null";
      default: return "a number";
    }
  }

  // ---- Lexing

  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return syntax("invalid literal");
    }
    p_ += word.size();
    return true;
  }

  bool isNullHere() const { return p_ < end_ && *p_ == 'n'; }

  // A JSON string starting at the opening quote, unescaped into `out`.
  bool parseString(std::string& out) {
    ++p_;  // opening quote
    out.clear();
    for (;;) {
      const char* run = p_;
      while (p_ < end_ && !kStringStops.stop[static_cast<unsigned char>(*p_)]) ++p_;
      out.append(run, p_);
      if (p_ == end_) return syntax("unterminated string");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!parseEscape(out)) return false;
        continue;
      }
      if (c < 0x20) return syntax("unescaped control character in a string");
      const std::size_t length = utf8SequenceLength(reinterpret_cast<const unsigned char*>(p_),
                                                    reinterpret_cast<const unsigned char*>(end_));
      if (length == 0) return corrupted("The given data was not valid UTF-8.");
      out.append(p_, length);
      p_ += length;
    }
  }

  bool parseHex4(char32_t& value) {
    if (end_ - p_ < 4) return syntax("truncated \\u escape");
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexValue(p_[i]);
      if (digit < 0) return syntax("invalid \\u escape");
      value = value << 4 | static_cast<char32_t>(digit);
    }
    p_ += 4;
    return true;
  }

  // At the backslash.
  bool parseEscape(std::string& out) {
    ++p_;
    if (p_ == end_) return syntax("unterminated escape");
    const char c = *p_++;
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': {
        char32_t cp = 0;
        if (!parseHex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return syntax("unpaired low surrogate");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          char32_t low = 0;
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
            return syntax("high surrogate without its low surrogate");
          }
          p_ += 2;
          if (!parseHex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return syntax("high surrogate without its low surrogate");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, cp);
        return true;
      }
      default:
        return syntax("invalid escape");
    }
  }

  struct NumberToken {
    const char* begin;
    const char* end;
    bool integral;  // no fraction and no exponent
  };

  bool numberDoesNotFit(const NumberToken& token, std::string_view type) {
    return corrupted("Parsed JSON number <" + std::string(token.begin, token.end) +
                     "> does not fit in " + std::string(type) + ".");
  }

  bool scanNumber(NumberToken& token) {
    token.begin = p_;
    token.integral = true;
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ == end_) return syntax("invalid number");
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return syntax("invalid value");
    }
    if (p_ < end_ && *p_ == '.') {
      token.integral = false;
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return syntax("invalid number");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      token.integral = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return syntax("invalid number");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    token.end = p_;
    return true;
  }

  bool tokenDouble(const NumberToken& token, double& value) {
    const auto parsed = platform::json::parseNumber(std::string_view(token.begin, token.end));
    if (!parsed) return numberDoesNotFit(token, "Double");
    value = *parsed;
    return true;
  }

  // Skips one JSON value, checking its syntax.
  bool skipValue(int depth) {
    if (depth > kMaxDepth) return syntax("too deeply nested");
    if (p_ == end_) return syntax("unexpected end of data");
    switch (*p_) {
      case '"':
        return parseString(scratch_);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      case '[': {
        ++p_;
        skipSpace();
        if (p_ < end_ && *p_ == ']') {
          ++p_;
          return true;
        }
        for (;;) {
          skipSpace();
          if (!skipValue(depth + 1)) return false;
          skipSpace();
          if (p_ == end_) return syntax("unexpected end of data in an array");
          if (*p_ == ',') {
            ++p_;
            continue;
          }
          if (*p_ == ']') {
            ++p_;
            return true;
          }
          return syntax("expected ',' or ']'");
        }
      }
      case '{':
        return members(scratch_, [&](std::string_view) { return skipValue(depth + 1); });
      default: {
        NumberToken token;
        return scanNumber(token);
      }
    }
  }

  // Iterates the members of an object; `member(key)` parses the value at p_.
  template <class Member>
  bool parseObject(Member&& member) {
    if (p_ == end_ || *p_ != '{') return mismatchHere("a dictionary");
    return members(keyBuffer_, member);
  }

  // The members of the object whose '{' is at p_, each key unescaped into `key`.
  template <class Member>
  bool members(std::string& key, Member&& member) {
    ++p_;
    skipSpace();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      if (p_ == end_ || *p_ != '"') return syntax("expected a key");
      if (!parseString(key)) return false;
      skipSpace();
      if (p_ == end_ || *p_ != ':') return syntax("expected ':'");
      ++p_;
      skipSpace();
      if (!member(std::string_view(key))) return false;
      skipSpace();
      if (p_ == end_) return syntax("unexpected end of data in an object");
      if (*p_ == ',') {
        ++p_;
        skipSpace();
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      return syntax("expected ',' or '}'");
    }
  }

  // ---- Typed values. Each leaves `present` false for null.

  bool text(std::string& out, bool& present) {
    if (isNullHere()) {
      present = false;
      return literal("null");
    }
    if (p_ == end_ || *p_ != '"') return mismatchHere("a string");
    present = true;
    return parseString(out);
  }

  bool flag(bool& out, bool& present) {
    present = true;
    if (p_ < end_ && *p_ == 't') {
      out = true;
      return literal("true");
    }
    if (p_ < end_ && *p_ == 'f') {
      out = false;
      return literal("false");
    }
    if (isNullHere()) {
      present = false;
      return literal("null");
    }
    return mismatchHere("a bool");
  }

  bool isNumberStart() const { return p_ < end_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')); }

  bool number(std::optional<double>& out) {
    if (isNullHere()) {
      out.reset();
      return literal("null");
    }
    if (!isNumberStart()) return mismatchHere("a number");
    NumberToken token;
    double value = 0;
    if (!scanNumber(token) || !tokenDouble(token, value)) return false;
    out = value;
    return true;
  }

  bool integer(std::optional<std::int64_t>& out) {
    if (isNullHere()) {
      out.reset();
      return literal("null");
    }
    if (!isNumberStart()) return mismatchHere("a number");
    NumberToken token;
    if (!scanNumber(token)) return false;
    auto tooLarge = [&] { return numberDoesNotFit(token, "Int64"); };
    if (token.integral) {
      std::int64_t value = 0;
      auto result = std::from_chars(token.begin, token.end, value);
      if (result.ec != std::errc() || result.ptr != token.end) {
        return tooLarge();
      }
      out = value;
      return true;
    }
    // A number written with a fraction or exponent is accepted when its value is integral.
    double value = 0;
    auto result = std::from_chars(token.begin, token.end, value);
    if (result.ec != std::errc() || std::trunc(value) != value || value < -9.2233720368547758e18 ||
        value >= 9.2233720368547758e18) {
      return tooLarge();
    }
    out = static_cast<std::int64_t>(value);
    return true;
  }

  bool instant(std::optional<platform::Instant>& out) {
    std::optional<double> seconds;
    if (!number(seconds)) return false;
    if (seconds) {
      out = platform::Instant{*seconds};
    } else {
      out.reset();
    }
    return true;
  }

  bool uuid(std::optional<platform::UUID>& out) {
    bool present = false;
    if (!text(scratch_, present)) return false;
    if (!present) {
      out.reset();
      return true;
    }
    out = platform::UUID::fromString(scratch_);
    if (!out) return corrupted("Attempted to decode UUID from invalid UUID string.");
    return true;
  }

  // Base64 text straight into the card's buffer. The common case, a string without escapes,
  // is found with memchr and decoded in place; escaped text (some writers escape "/" as "\/")
  // is unescaped into a scratch buffer first.
  bool bytes(std::optional<platform::Data>& out) {
    // A repeated key replaces the picture: one taken from the previous list goes back first.
    if (!taken_.empty() && taken_.back().first == index_) {
      *taken_.back().second = std::move(*out);
      taken_.pop_back();
    }
    if (isNullHere()) {
      out.reset();
      return literal("null");
    }
    if (p_ == end_ || *p_ != '"') return mismatchHere("a string");
    const char* start = p_ + 1;
    const auto* quote = static_cast<const char*>(std::memchr(start, '"', end_ - start));
    if (quote == nullptr) return syntax("unterminated string");
    std::string_view content(start, quote - start);
    if (std::memchr(start, '\\', quote - start) != nullptr) {
      if (!unescapeBase64(start, quote)) return false;
      content = scratch_;
    } else {
      p_ = quote + 1;
    }
    if (hooks_.previousBarcodeImage) {
      if (platform::Data* previous = hooks_.previousBarcodeImage(index_);
          previous != nullptr && !previous->empty() && previous->size() == decodedSize(content)) {
        return takeOrStore(content, *previous, out);
      }
    }
    out.emplace();
    if (!platform::base64::decode(content, *out)) {
      out.reset();
      return invalidBase64();
    }
    return true;
  }

  // The byte count that valid Base64 text of this length decodes to (0 for invalid lengths).
  static std::size_t decodedSize(std::string_view text) {
    const std::size_t n = text.size();
    if (n == 0 || n % 4 != 0) return 0;
    std::size_t padding = 0;
    if (text[n - 1] == '=') padding = text[n - 2] == '=' ? 2 : 1;
    return n / 4 * 3 - padding;
  }

  // Decodes into the scratch picture; takes the previous buffer over when its bytes are the same,
  // else stores an exact-size copy.
  bool takeOrStore(std::string_view content, platform::Data& previous,
                   std::optional<platform::Data>& out) {
    if (!platform::base64::decode(content, picture_)) {
      out.reset();
      return invalidBase64();
    }
    if (std::memcmp(picture_.data(), previous.data(), picture_.size()) == 0) {
      out = std::move(previous);
      previous = platform::Data();
      taken_.emplace_back(index_, &previous);
    } else {
      out.emplace(picture_.begin(), picture_.end());
    }
    return true;
  }

  // Unescapes Base64 text between `start` and the first quote, copying the runs between
  // backslashes whole. Only escapes that stand for a Base64 character can belong to valid text;
  // any other escape (an escaped quote among them) makes the text invalid, so it fails here.
  bool unescapeBase64(const char* start, const char* quote) {
    scratch_.clear();
    const char* p = start;
    for (;;) {
      const auto* backslash = static_cast<const char*>(std::memchr(p, '\\', quote - p));
      if (backslash == nullptr) {
        scratch_.append(p, quote);
        p_ = quote + 1;
        return true;
      }
      scratch_.append(p, backslash);
      p_ = backslash;
      if (quote - backslash < 2) return invalidBase64();
      if (backslash[1] == '/') {
        scratch_ += '/';
        p = backslash + 2;
        continue;
      }
      if (backslash[1] != 'u') return invalidBase64();
      p_ = backslash + 2;
      char32_t cp = 0;
      if (p_ + 4 > quote) return syntax("truncated \\u escape");
      if (!parseHex4(cp)) return false;
      if (cp >= 0x80) return invalidBase64();
      scratch_ += static_cast<char>(cp);
      p = p_;
    }
  }

  bool decodeColor(CodableColor& color) {
    if (isNullHere()) return valueNotFound("a dictionary");
    const std::string outerKey = key_;
    const bool ok = parseObject([&](std::string_view key) {
      key_ = outerKey + "." + std::string(key);
      switch (colorFieldOf(key)) {
        case ColorField::name: {
          bool present = false;
          std::string value;
          if (!text(value, present)) return false;
          color.name = present ? std::optional<std::string>(std::move(value)) : std::nullopt;
          return true;
        }
        case ColorField::red: return number(color.red);
        case ColorField::green: return number(color.green);
        case ColorField::blue: return number(color.blue);
        case ColorField::opacity: return number(color.opacity);
        case ColorField::unknown: return skipValue(1);
      }
      return false;
    });
    key_ = outerKey;
    return ok;
  }

  bool decodeCard(CodableItem& card) {
    key_.clear();
    if (p_ == end_ || std::strchr("{[\"tfn-0123456789", *p_) == nullptr || *p_ == '\0') {
      return syntax("expected a value");
    }
    if (*p_ != '{') {
      if (!skipValue(1)) return false;
      return typeMismatch("a dictionary", "Found another value instead.");
    }
    // Required fields seen with a non-null value.
    bool hasName = false, hasColor = false, hasBarcode = false, hasType = false,
         hasFavorite = false, hasSymbol = false, hasNameDisplayed = false;
    // A required key seen holding null reports valueNotFound rather than keyNotFound.
    bool nullName = false, nullBarcode = false, nullType = false, nullFavorite = false,
         nullSymbol = false, nullNameDisplayed = false;

    const bool ok = parseObject([&](std::string_view key) {
      key_ = std::string(key);
      switch (fieldOf(key)) {
        case Field::name:
          if (!text(card.name, hasName)) return false;
          nullName = !hasName;
          return true;
        case Field::color:
          if (!decodeColor(card.color = CodableColor{})) return false;
          hasColor = true;
          return true;
        case Field::barcode:
          if (!text(card.barcode, hasBarcode)) return false;
          nullBarcode = !hasBarcode;
          return true;
        case Field::type:
          if (!text(card.type, hasType)) return false;
          nullType = !hasType;
          return true;
        case Field::favorite:
          if (!flag(card.favorite, hasFavorite)) return false;
          nullFavorite = !hasFavorite;
          return true;
        case Field::symbol:
          if (!text(card.symbol, hasSymbol)) return false;
          nullSymbol = !hasSymbol;
          return true;
        case Field::date:
          return instant(card.date);
        case Field::uuid:
          return uuid(card.uuid);
        case Field::barcodeImage:
          return bytes(card.barcodeImage);
        case Field::nameDisplayed:
          if (!flag(card.nameDisplayed, hasNameDisplayed)) return false;
          nullNameDisplayed = !hasNameDisplayed;
          return true;
        case Field::lastUsed:
          return instant(card.lastUsed);
        case Field::useCount:
          return integer(card.useCount);
        case Field::unknown:
          return skipValue(1);
      }
      return false;
    });
    if (!ok) return false;

    // Reported in declaration order, as the platform's decoder meets them.
    struct Required {
      const char* key;
      bool present;
      bool null;
      const char* type;
    };
    const Required required[] = {
        {"name", hasName, nullName, "String"},
        {"color", hasColor, false, "a dictionary"},
        {"barcode", hasBarcode, nullBarcode, "String"},
        {"type", hasType, nullType, "String"},
        {"favorite", hasFavorite, nullFavorite, "Bool"},
        {"symbol", hasSymbol, nullSymbol, "String"},
        {"nameDisplayed", hasNameDisplayed, nullNameDisplayed, "Bool"},
    };
    for (const auto& field : required) {
      if (field.present) continue;
      if (field.null) {
        key_ = field.key;
        return valueNotFound(field.type);
      }
      return keyNotFound(field.key);
    }
    return true;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  std::size_t index_ = 0;
  std::string key_;        // the key being decoded, for error texts
  std::string keyBuffer_;  // the current member's key
  std::string scratch_;    // unescaped texts that are not kept
  const CardListDecoding& hooks_;
  platform::Data picture_;  // a picture compared with the previous list's before it is kept
  // Pictures taken from the previous list: the new card's index and the buffer it came from.
  std::vector<std::pair<std::size_t, platform::Data*>> taken_;
};

}  // namespace

platform::Result<std::vector<CodableItem>> decodeCardList(std::string_view json,
                                                          const CardListDecoding& hooks) {
  std::vector<CodableItem> items;
  Decoder decoder(json, hooks);
  bool decoded = false;
  try {
    decoded = decoder.decode(items);
  } catch (...) {
    decoder.giveBack(items);
    throw;
  }
  if (!decoded) {
    decoder.giveBack(items);
    return decoder.error;
  }
  return items;
}

}  // namespace quillory
