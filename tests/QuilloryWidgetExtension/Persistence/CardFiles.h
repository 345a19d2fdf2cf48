// Card documents for the import tests and their reading of a store file.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/foundation/Base64.h"
#include "platform/foundation/JSONCoding.h"
#include "platform/foundation/UUID.h"

namespace quillory::testing {

// `count` cards, each with a place and a picture of `pictureBytes`; ids follow from `seed`.
inline std::string cardDocument(std::size_t count, std::size_t pictureBytes, unsigned seed = 1) {
  boost::json::array items;
  platform::Data picture(pictureBytes);
  for (std::size_t i = 0; i < count; ++i) {
    // The picture is refilled for each card, so every photo differs with the index and the seed;
    // the mask keeps each value within a byte.
    for (std::size_t b = 0; b < picture.size(); ++b)
      picture[b] = static_cast<std::uint8_t>((b * 31 + i + seed) & 0xff);
    char id[64];
    // The seed fills the first eight hex digits and the index the last twelve. The modulus keeps
    // the index within those twelve digits.
    std::snprintf(id, sizeof id, "%08X-0000-4000-8000-%012zX", seed & 0xffffffffu,
                  i % 0x1000000000000);
    char placeID[64];
    // Place ids differ from card ids only in the second group, so each card and its place get
    // distinct ids.
    std::snprintf(placeID, sizeof placeID, "%08X-0001-4000-8000-%012zX", seed & 0xffffffffu,
                  i % 0x1000000000000);
    boost::json::object place{{"distance", 1.25},
                              {"id", placeID},
                              {"latitude", 48.1 + i * 1e-6},
                              {"longitude", 11.5},
                              {"name", "Shop " + std::to_string(i)},
                              {"title", "Street"}};
    // Every third card is a favourite, the barcode type alternates with the index, useCount wraps
    // at 100, and the photo is stored as base64.
    boost::json::object card{
        {"barcode", "4006381333" + std::to_string(i)},
        {"favorite", i % 3 == 0},
        {"id", id},
        {"name", "Café Nummer " + std::to_string(i)},
        {"timestamp", 756000000.0 + static_cast<double>(i) / 7.0},
        {"type", i % 2 == 0 ? "CICode128BarcodeGenerator" : "CIQRCodeGenerator"},
        {"useCount", static_cast<std::int64_t>(i % 100)},
        {"photo", platform::base64::encode(picture)},
        {"locations", boost::json::array{place}}};
    items.push_back(std::move(card));
  }
  // The result is a bare list of cards, one of the two document forms the import reads.
  return platform::JSONEncoder{}.encode(items);
}

// The private store of the app stand-in on device `root`.
inline std::filesystem::path appPrivateStore(const std::filesystem::path& root) {
  return root / "Containers" / "Data" / "app.quillory" / "Library" / "Application Support" /
         "CoreDataStores" / "Private" / "private.sqlite";
}

inline std::filesystem::path appTool() {
  // The tool lives under the build directory that QUILLORY_BINARY_DIR names when this is compiled.
  return std::filesystem::path(QUILLORY_BINARY_DIR) / "tools" / "app" / "quillory-app";
}

}  // namespace quillory::testing
