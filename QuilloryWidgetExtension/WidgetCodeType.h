// The barcode symbologies a card's `type` names, by their raw text (the case name).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace quillory {

enum class WidgetCodeType {
  aztec,
  code39,
  code93,
  code128,
  dataMatrix,
  ean8,
  ean13,
  i2of5,
  itf14,
  pdf417,
  qr,
  upce,
  codabar,
  text,
};

[[nodiscard]] std::string_view rawValue(WidgetCodeType type);
// Exact, case-sensitive match of a raw text; nullopt for any other text.
[[nodiscard]] std::optional<WidgetCodeType> widgetCodeType(std::string_view rawValue);
// Every case in declaration order.
[[nodiscard]] const std::array<WidgetCodeType, 14>& allWidgetCodeTypes();

}  // namespace quillory

template <>
struct std::hash<quillory::WidgetCodeType> {
  std::size_t operator()(quillory::WidgetCodeType type) const noexcept {
    return std::hash<std::string_view>()(quillory::rawValue(type));
  }
};
