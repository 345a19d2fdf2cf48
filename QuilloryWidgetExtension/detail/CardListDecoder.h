// The card list decoder behind `decodeCardList`, for a reader that has the bytes in pieces (the
// card store reads the file in chunks and decodes each as it arrives, so the file is never held
// whole in memory).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "QuilloryWidgetExtension/CardListJSON.h"
#include "platform/foundation/Error.h"

namespace quillory::detail {

class CardListStreamDecoder {
 public:
  // `hooks` must outlive the decoder.
  explicit CardListStreamDecoder(const CardListDecoding& hooks);
  ~CardListStreamDecoder();
  CardListStreamDecoder(const CardListStreamDecoder&) = delete;
  CardListStreamDecoder& operator=(const CardListStreamDecoder&) = delete;

  // Room for `cards` cards, so that the list is not moved as it grows.
  void reserve(std::size_t cards);
  // The next bytes of the text, split anywhere.
  void write(std::string_view bytes);
  // The end of the text: the cards in file order, or the error that fails the list. Once only.
  [[nodiscard]] platform::Result<std::vector<CodableItem>> finish();

 private:
  class Handler;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillory::detail
