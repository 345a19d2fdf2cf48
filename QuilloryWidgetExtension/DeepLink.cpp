#include "QuilloryWidgetExtension/DeepLink.h"

#include <string_view>

#include "platform/foundation/URL.h"

namespace quillory {
namespace {

constexpr std::string_view kDeepLinkPrefix = "quillory://";

// The characters a URL path keeps as they are; everything else is percent-encoded.
bool isURLPathAllowed(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

std::string percentEncodedPath(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isURLPathAllowed(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

std::string deepLinkURLString(const CodableItem& item) {
  std::string text(kDeepLinkPrefix);
  if (item.uuid) text += percentEncodedPath(item.uuid->uuidString());
  return text;
}

std::optional<std::string> deepLinkURL(const CodableItem& item) {
  auto url = platform::URL::fromString(deepLinkURLString(item));
  if (!url) return std::nullopt;
  return url->absoluteString();
}

}  // namespace quillory
