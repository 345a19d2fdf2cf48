#include "QuilloryWidgetExtension/DeepLink.h"

#include <string_view>

#include "platform/foundation/URL.h"

namespace quillory {
namespace {

constexpr std::string_view kDeepLinkPrefix = "quillory://";

}  // namespace

std::string deepLinkURLString(const CodableItem& item) {
  std::string text(kDeepLinkPrefix);
  // UUID text is hexadecimal digits and hyphens, which a URL path carries as they are.
  if (item.uuid) text += item.uuid->uuidString();
  return text;
}

std::optional<std::string> deepLinkURL(const CodableItem& item) {
  auto url = platform::URL::fromString(deepLinkURLString(item));
  if (!url) return std::nullopt;
  return url->absoluteString();
}

}  // namespace quillory
