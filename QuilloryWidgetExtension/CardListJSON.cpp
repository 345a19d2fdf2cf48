#include "QuilloryWidgetExtension/CardListJSON.h"

#include <charconv>
#include <cmath>

#include "platform/foundation/Base64.h"

namespace quillory {
namespace {

class Writer {
 public:
  bool ok = true;
  std::string out;

  void string(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            out += "\\u00";
            out += kHex[(c >> 4) & 0x0F];
            out += kHex[c & 0x0F];
          } else {
            out += c;
          }
      }
    }
    out += '"';
  }

  void number(double value) {
    if (!std::isfinite(value)) {
      ok = false;
      return;
    }
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
  }

  void integer(std::int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
  }

  void key(std::string_view name, bool& first) {
    if (!first) out += ',';
    first = false;
    string(name);
    out += ':';
  }

  void color(const CodableColor& color) {
    out += '{';
    bool first = true;
    if (color.name) key("name", first), string(*color.name);
    const std::pair<const char*, const std::optional<double>*> components[] = {
        {"red", &color.red}, {"green", &color.green}, {"blue", &color.blue},
        {"opacity", &color.opacity}};
    for (const auto& [name, value] : components) {
      if (*value) key(name, first), number(**value);
    }
    out += '}';
  }

  void card(const CodableItem& item) {
    out += '{';
    bool first = true;
    key("name", first), string(item.name);
    key("color", first), color(item.color);
    key("barcode", first), string(item.barcode);
    key("type", first), string(item.type);
    key("favorite", first), out += item.favorite ? "true" : "false";
    key("symbol", first), string(item.symbol);
    if (item.date) key("date", first), number(item.date->sinceReferenceDate);
    if (item.uuid) key("uuid", first), string(item.uuid->uuidString());
    if (item.barcodeImage) {
      key("barcodeImage", first);
      out += '"';
      platform::base64::encodeAppend(*item.barcodeImage, out);
      out += '"';
    }
    key("nameDisplayed", first), out += item.nameDisplayed ? "true" : "false";
    if (item.lastUsed) {
      key("lastUsed", first), number(item.lastUsed->sinceReferenceDate);
    }
    if (item.useCount) key("useCount", first), integer(*item.useCount);
    out += '}';
  }
};

platform::Error invalidValue() {
  return platform::Error{kDecodingErrorDomain, 0,
                         "invalidValue: a number is not finite and has no JSON form."};
}

}  // namespace

platform::Result<std::string> encodeCard(const CodableItem& item) {
  Writer writer;
  writer.card(item);
  if (!writer.ok) return invalidValue();
  return std::move(writer.out);
}

platform::Result<std::string> encodeCardList(std::span<const CodableItem> items) {
  Writer writer;
  writer.out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) writer.out += ',';
    writer.card(items[i]);
  }
  writer.out += ']';
  if (!writer.ok) return invalidValue();
  return std::move(writer.out);
}

}  // namespace quillory
