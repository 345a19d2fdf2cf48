// The card list reader on arbitrary bytes: it never crashes, and it accepts exactly the documents
// that a general JSON parser accepts and that have the card list's shape (checked here on the
// parsed tree, rule by rule; with a repeated key, the reader may also refuse a bad earlier value).
// An accepted list also survives writing and reading back.
#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuilloryWidgetExtension/CardListJSON.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UUID.h"

namespace {

namespace json = boost::json;

// The reader refuses deeper nesting (possible only in values it ignores) to spare its stack.
constexpr std::size_t kReaderDepth = platform::jsonio::kMaxDepth;

bool isText(const json::value* v) { return v != nullptr && v->is_string(); }
bool isAbsent(const json::value* v) { return v == nullptr || v->is_null(); }

// The parser reads a zero with a huge exponent ("0e400") as NaN, which JSON text cannot write
// otherwise; its value is zero.
double numberValue(const json::value& v) {
  const double d = v.get_double();
  return std::isnan(d) ? 0.0 : d;
}

bool finiteNumber(const json::value& v) {
  if (v.is_double()) return std::isfinite(numberValue(v));
  return v.is_int64() || v.is_uint64();
}

bool optionalNumber(const json::value* v) { return isAbsent(v) || finiteNumber(*v); }

bool optionalCount(const json::value* v) {
  if (isAbsent(v) || v->is_int64()) return true;
  if (v->is_uint64()) return v->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX);
  if (!v->is_double()) return false;
  const double d = numberValue(*v);
  return std::isfinite(d) && std::trunc(d) == d && d >= -9.2233720368547758e18 &&
         d < 9.2233720368547758e18;
}

bool colorShape(const json::value* v) {
  if (v == nullptr || !v->is_object()) return false;
  const json::object& color = v->get_object();
  const json::value* name = color.if_contains("name");
  if (!isAbsent(name) && !name->is_string()) return false;
  for (const char* key : {"red", "green", "blue", "opacity"}) {
    if (!optionalNumber(color.if_contains(key))) return false;
  }
  return true;
}

bool cardShape(const json::value& v) {
  if (!v.is_object()) return false;
  const json::object& card = v.get_object();
  for (const char* key : {"name", "barcode", "type", "symbol"}) {
    if (!isText(card.if_contains(key))) return false;
  }
  for (const char* key : {"favorite", "nameDisplayed"}) {
    const json::value* flag = card.if_contains(key);
    if (flag == nullptr || !flag->is_bool()) return false;
  }
  if (!colorShape(card.if_contains("color"))) return false;
  if (!optionalNumber(card.if_contains("date")) || !optionalNumber(card.if_contains("lastUsed")) ||
      !optionalCount(card.if_contains("useCount"))) {
    return false;
  }
  const json::value* uuid = card.if_contains("uuid");
  if (!isAbsent(uuid) &&
      (!uuid->is_string() || !platform::UUID::fromString(std::string_view(uuid->get_string())))) {
    return false;
  }
  const json::value* image = card.if_contains("barcodeImage");
  if (!isAbsent(image) &&
      (!image->is_string() || !platform::base64::decode(std::string_view(image->get_string())))) {
    return false;
  }
  return true;
}

std::size_t depthOf(const json::value& v) {
  std::size_t deepest = 0;
  if (v.is_array()) {
    for (const auto& item : v.get_array()) deepest = std::max(deepest, depthOf(item));
    return deepest + 1;
  }
  if (v.is_object()) {
    for (const auto& member : v.get_object()) deepest = std::max(deepest, depthOf(member.value()));
    return deepest + 1;
  }
  return 0;
}

// Whether some object of the text repeats a key. The reader checks every value of a repeated
// key and keeps the last one; the tree keeps only the last one, so it cannot tell the reader's
// refusal of an earlier bad value from a fault.
class KeyRepeats {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
  using ec = boost::system::error_code;
  using sv = json::string_view;

  bool repeated = false;

  bool on_document_begin(ec&) { return true; }
  bool on_document_end(ec&) { return true; }
  bool on_array_begin(ec&) { return true; }
  bool on_array_end(std::size_t, ec&) { return true; }
  bool on_object_begin(ec&) {
    keys_.emplace_back();
    return true;
  }
  bool on_object_end(std::size_t, ec&) {
    keys_.pop_back();
    return true;
  }
  bool on_string_part(sv, std::size_t, ec&) { return true; }
  bool on_string(sv, std::size_t, ec&) { return true; }
  bool on_key_part(sv part, std::size_t, ec&) {
    key_.append(part.data(), part.size());
    return true;
  }
  bool on_key(sv part, std::size_t, ec&) {
    key_.append(part.data(), part.size());
    if (!keys_.back().insert(key_).second) repeated = true;
    key_.clear();
    return true;
  }
  bool on_number_part(sv, ec&) { return true; }
  bool on_int64(std::int64_t, sv, ec&) { return true; }
  bool on_uint64(std::uint64_t, sv, ec&) { return true; }
  bool on_double(double, sv, ec&) { return true; }
  bool on_bool(bool, ec&) { return true; }
  bool on_null(ec&) { return true; }
  bool on_comment_part(sv, ec&) { return true; }
  bool on_comment(sv, ec&) { return true; }

 private:
  std::vector<std::set<std::string>> keys_;
  std::string key_;
};

bool repeatsAKey(std::string_view text, const json::parse_options& options) {
  json::basic_parser<KeyRepeats> parser(options);
  boost::system::error_code ec;
  parser.write_some(false, text.data(), text.size(), ec);
  return parser.handler().repeated;
}

[[noreturn]] void disagree(const char* what, std::string_view text) {
  std::fprintf(stderr, "card list reader disagrees: %s\n%.*s\n", what,
               static_cast<int>(std::min<std::size_t>(text.size(), 2000)), text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = quillory::decodeCardList(text);

  json::parse_options options;
  options.max_depth = kReaderDepth + 8;
  boost::system::error_code ec;
  // The reader, like the platform's, skips a byte order mark; the general parser does not.
  std::string_view document = text;
  if (document.starts_with("\xEF\xBB\xBF")) document.remove_prefix(3);
  const json::value parsed = json::parse(document, ec, {}, options);
  if (ec) {
    if (ec == json::error::too_deep) return 0;  // beyond both parsers' nesting limits
    // An exponent of more digits than the parser counts is still JSON; the reader refuses it
    // only where it needs the number's value.
    if (ec == json::error::exponent_overflow) return 0;
    if (decoded) disagree("accepted text that is no JSON", text);
    return 0;
  }
  if (depthOf(parsed) > kReaderDepth - 2) return 0;  // near the nesting limit the two may differ
  bool shaped = parsed.is_array();
  if (shaped) {
    for (const auto& card : parsed.get_array()) shaped = shaped && cardShape(card);
  }
  if (shaped && !decoded && !repeatsAKey(document, options)) {
    disagree("refused a well-formed list", text);
  }
  if (!shaped && decoded) disagree("accepted a list of the wrong shape", text);
  if (!decoded) return 0;

  auto encoded = quillory::encodeCardList(*decoded);
  if (!encoded) return 0;  // only numbers JSON cannot hold, which no decoded list has
  auto again = quillory::decodeCardList(*encoded);
  if (!again || *again != *decoded) disagree("a written list reads back differently", text);
  return 0;
}
