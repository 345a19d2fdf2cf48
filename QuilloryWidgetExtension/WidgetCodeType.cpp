/*
 * Maps each WidgetCodeType to its raw text through one fourteen-row table; both lookup directions
 * scan it linearly, and it fixes the order of allWidgetCodeTypes(). The std::hash specialisation
 * hashes that raw text.
 */
#include "QuilloryWidgetExtension/WidgetCodeType.h"

#include <utility>

namespace quillory {
namespace {

// A new enum case needs a row here and a raised count here and in the header; otherwise it gets
// empty raw text and is left out of the list.
constexpr std::array<std::pair<WidgetCodeType, std::string_view>, 14> kCodeTypes{{
    {WidgetCodeType::aztec, "aztec"},
    {WidgetCodeType::code39, "code39"},
    {WidgetCodeType::code93, "code93"},
    {WidgetCodeType::code128, "code128"},
    {WidgetCodeType::dataMatrix, "dataMatrix"},
    {WidgetCodeType::ean8, "ean8"},
    {WidgetCodeType::ean13, "ean13"},
    {WidgetCodeType::i2of5, "i2of5"},
    {WidgetCodeType::itf14, "itf14"},
    {WidgetCodeType::pdf417, "pdf417"},
    {WidgetCodeType::qr, "qr"},
    {WidgetCodeType::upce, "upce"},
    {WidgetCodeType::codabar, "codabar"},
    {WidgetCodeType::text, "text"},
}};

}  // namespace

std::string_view rawValue(WidgetCodeType type) {
  for (const auto& [value, text] : kCodeTypes) {
    if (value == type) return text;
  }
  // Reached only for a value with no row; all such values share the empty text and so hash alike.
  return {};
}

std::optional<WidgetCodeType> widgetCodeType(std::string_view text) {
  for (const auto& [value, raw] : kCodeTypes) {
    if (raw == text) return value;
  }
  return std::nullopt;
}

const std::array<WidgetCodeType, 14>& allWidgetCodeTypes() {
  // Built once on the first call, in row order, which matches the enum's declaration order.
  static const std::array<WidgetCodeType, 14> all = [] {
    std::array<WidgetCodeType, 14> out{};
    for (std::size_t i = 0; i < kCodeTypes.size(); ++i) out[i] = kCodeTypes[i].first;
    return out;
  }();
  return all;
}

}  // namespace quillory
