/*
 * Encodes cards by appending text to one buffer through a small writer. Decodes by feeding the
 * text to a streaming decoder in fixed slices. One flag records whether every floating-point
 * number could be written; if it is false, the partial text is dropped and a single encoding error
 * is returned.
 */
#include "QuilloryWidgetExtension/CardListJSON.h"

#include "QuilloryWidgetExtension/detail/CardListDecoder.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/JSON.h"

namespace quillory {
namespace {

class Writer {
 public:
  bool ok = true;
  std::string out;

  void string(std::string_view text) { platform::jsonio::appendString(out, text); }
  // The flag only ever changes from true to false, so one non-finite number anywhere fails the
  // whole output.
  void number(double value) { ok = platform::jsonio::appendNumber(out, value) && ok; }
  void integer(std::int64_t value) { platform::jsonio::appendNumber(out, value); }

  // Writes a comma before every key except the first of an object. Each object keeps its own
  // `first`, so a nested colour starts fresh.
  void key(std::string_view name, bool& first) {
    if (!first) out += ',';
    first = false;
    string(name);
    out += ':';
  }

  void color(const CodableColor& color) {
    out += '{';
    bool first = true;
    // The comma expression keeps the key and its value in one statement under the if.
    if (color.name) key("name", first), string(*color.name);
    // Components are written in the fixed order red, green, blue, opacity, each only when present.
    // A colour with no name and no components is written as {}.
    const std::pair<const char*, const std::optional<double>*> components[] = {
        {"red", &color.red},
        {"green", &color.green},
        {"blue", &color.blue},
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
  return platform::Error{"EncodingError", 0,
                         "invalidValue: a number is not finite and has no JSON form."};
}

}  // namespace

platform::Result<std::vector<CodableItem>> decodeCardList(std::string_view json,
                                                          const CardListDecoding& hooks) {
  detail::CardListStreamDecoder decoder(hooks);
  // In slices, so that the `consumed` hook learns how far the decoding got.
  constexpr std::size_t kSlice = 256 * 1024;
  // For example, a 600 KiB text is fed as slices of 256, 256 and 88 KiB. An empty text feeds
  // nothing and goes straight to finish.
  for (std::size_t at = 0; at < json.size(); at += kSlice) decoder.write(json.substr(at, kSlice));
  return decoder.finish();
}

platform::Result<std::string> encodeCard(const CodableItem& item) {
  Writer writer;
  writer.card(item);
  if (!writer.ok) return invalidValue();
  return std::move(writer.out);
}

platform::Result<std::string> encodeCardList(std::span<const CodableItem> items) {
  Writer writer;
  writer.out += '[';
  // A comma goes before each card except the first, so two cards give [{...},{...}].
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) writer.out += ',';
    writer.card(items[i]);
  }
  writer.out += ']';
  if (!writer.ok) return invalidValue();
  return std::move(writer.out);
}

}  // namespace quillory
