// quillory-demodata: prepares a demo device root as the containing app would leave it: the card
// list "Items/items.json" in the app-group container (with barcode pictures rendered by zint). It
// also draws a small fictional brand catalog as a folder of logos ("brands.json" and
// "<folder>.webp"), which the asset server packs and serves; the brand service brings it onto the
// device over HTTP.
#include <cairo.h>
#include <png.h>
#include <webp/encode.h>
#include <zint.h>

#include <CLI/CLI.hpp>
#include <boost/json.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Globals/ProgramBundles.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"
#include "tools/common/CommandLine.h"

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// One brand of the drawn demo catalog; folder is both its catalog key and its logo file name.
struct DemoBrand {
  const char* name;
  const char* folder;
  const char* url;
  const char* color;  // hex
  // Copied as is into the brand's catalog record.
  bool desaturate;
  // When false, an empty logo file is written in place of artwork.
  bool hasLogo;
};

// Five fixed brands, written in this order to brands.json and the logo folder.
constexpr DemoBrand kBrands[] = {
    {"Harbor Coffee", "harbor_coffee", "harborcoffee.example", "#1F6F78", false, true},
    {"Pinecrest Market", "pinecrest_market", "pinecrest.example", "#2E7D32", false, true},
    {"Blue Falcon Fuel", "blue_falcon_fuel", "bluefalcon.example", "#1565C0", true, true},
    {"Lumen Books", "lumen_books", "lumenbooks.example", "#F9A825", false, true},
    {"Marigold Cinema", "marigold_cinema", "marigoldcinema.example", "#C62828", false, false},
};

// One demo card, as written into items.json.
struct DemoCard {
  const char* name;
  const char* barcode;
  // type is the name stored with the card; symbology is the zint code that renders its picture.
  const char* type;
  int symbology;
  const char* symbol;
  bool favorite;
  bool nameDisplayed;
  const char* colorName;  // nullptr: RGBA below
  // Red, green, blue and opacity from 0 to 1, used only when colorName is null.
  double rgba[4];
  // Either optional left empty leaves its field out of the card.
  std::optional<std::int64_t> useCount;
  std::optional<double> lastUsedDaysAgo;
  // When false, the card is written without a uuid.
  bool hasUuid;
};

const std::vector<DemoCard>& cards() {
  // Built once on first call and kept for the program's life. A card's index in this list sets its
  // date and uuid.
  static const std::vector<DemoCard> list = {
      {"Harbor Coffee",
       "HC-204-8812",
       "code128",
       BARCODE_CODE128,
       "harbor_coffee",
       true,
       true,
       nullptr,
       {0.12, 0.44, 0.47, 1},
       42,
       0.2,
       true},
      {"Pinecrest Market",
       "4006381333931",
       "ean13",
       BARCODE_EANX,
       "pinecrest_market",
       true,
       false,
       "green",
       {},
       17,
       1.5,
       true},
      {"Blue Falcon Fuel",
       "BF 7781 0042",
       "pdf417",
       BARCODE_PDF417,
       "blue_falcon_fuel",
       false,
       true,
       "blue",
       {},
       8,
       3,
       true},
      {"Lumen Books",
       "LB-55120",
       "qr",
       BARCODE_QRCODE,
       "lumen_books",
       false,
       true,
       "yellow",
       {},
       3,
       12,
       true},
      {"Marigold Cinema",
       "MC 0099 3321",
       "aztec",
       BARCODE_AZTEC,
       "marigold_cinema",
       false,
       true,
       "red",
       {},
       1,
       30,
       true},
      {"City Gym",
       "GYM0042",
       "code39",
       BARCODE_CODE39,
       "heart",
       true,
       true,
       "orange",
       {},
       25,
       0.5,
       true},
      {"Library Card",
       "A29012345678B",
       "codabar",
       BARCODE_CODABAR,
       "tag",
       false,
       true,
       "indigo",
       {},
       std::nullopt,
       std::nullopt,
       true},
      {"Parking Permit",
       "PERMIT-2026-118",
       "dataMatrix",
       BARCODE_DATAMATRIX,
       "car",
       false,
       true,
       "dark gray",
       {},
       5,
       7,
       true},
      {"Bike Share",
       "1001234567890",
       "itf14",
       BARCODE_ITF14,
       "ticket",
       false,
       true,
       nullptr,
       {0.95, 0.95, 0.2, 1},
       11,
       2,
       true},
      {"Snack Club",
       "01234565",
       "upce",
       BARCODE_UPCE,
       "cart",
       false,
       true,
       "pink",
       {},
       2,
       40,
       true},
      // With its check digit: zint reads eight digits without one as a short EAN-13.
      {"",
       "96385074",
       "ean8",
       BARCODE_EANX_CHK,
       "gift",
       false,
       true,
       "purple",
       {},
       std::nullopt,
       std::nullopt,
       true},
      {"Locker 12",
       "1234567890",
       "i2of5",
       BARCODE_C25INTER,
       "house",
       false,
       true,
       "white",
       {},
       0,
       std::nullopt,
       false},
  };
  return list;
}

// libpng's write callback: the io pointer is the std::string that encodePng registers, and each
// chunk of encoded bytes is appended to it.
void pngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

// Encodes packed RGB rows as a PNG file in memory.
std::string encodePng(const unsigned char* rgb, int width, int height) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back to here; the structs are freed and an empty string is
  // returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, pngWrite, nullptr);
  // Eight bits per channel, RGB, no interlacing, matching the three bytes per pixel of the input.
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    // Rows are packed without padding: row y starts at y * width * 3, so y 10 at width 100 starts
    // at byte 3000.
    png_write_row(png, const_cast<png_bytep>(rgb + static_cast<std::size_t>(y) * width * 3));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::optional<std::string> renderBarcode(const DemoCard& card) {
  zint_symbol* symbol = ZBarcode_Create();
  symbol->symbology = card.symbology;
  symbol->scale = 4.0f;
  symbol->show_hrt = 0;
  symbol->border_width = 4;
  std::string data = card.barcode;
  int error =
      ZBarcode_Encode_and_Buffer(symbol, reinterpret_cast<const unsigned char*>(data.data()),
                                 static_cast<int>(data.size()), 0);
  std::optional<std::string> png;
  // zint codes below ZINT_ERROR are warnings whose bitmap can still be used. The bitmap holds
  // three bytes per pixel, as encodePng expects.
  if (error < ZINT_ERROR && symbol->bitmap != nullptr) {
    png = encodePng(symbol->bitmap, symbol->bitmap_width, symbol->bitmap_height);
  } else {
    // A card zint cannot render is reported on standard error and gets no picture, and the command
    // carries on.
    std::cerr << "quillory-demodata: zint cannot encode \"" << data << "\": " << symbol->errtxt
              << "\n";
  }
  ZBarcode_Delete(symbol);
  return png;
}

void hexToRgb(const char* hex, double rgb[3]) {
  unsigned value = 0;
  // Skips the leading '#' and reads six hex digits, so "#FF8000" gives 1, 128/255 and 0. A string
  // that cannot be read leaves value at 0, giving black.
  std::sscanf(hex + 1, "%6x", &value);
  rgb[0] = ((value >> 16) & 255) / 255.0;
  rgb[1] = ((value >> 8) & 255) / 255.0;
  rgb[2] = (value & 255) / 255.0;
}

// Our own logo artwork: the brand's initials on a rounded tile of its colour, as lossless WebP.
std::string renderLogo(const DemoBrand& brand) {
  constexpr int kSize = 256;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  double rgb[3];
  hexToRgb(brand.color, rgb);
  // Four quarter arcs of radius 48 at the corners of the 256-pixel square, joined by the path's
  // straight edges, make the rounded tile.
  const double r = 48;
  cairo_new_sub_path(cr);
  cairo_arc(cr, kSize - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, kSize - r, kSize - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, kSize - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]);
  cairo_fill(cr);
  std::string initials;
  bool start = true;
  // Takes the first letter of each word, at most two: "Blue Falcon Fuel" gives "BF", "Lumen Books"
  // gives "LB".
  for (const char* p = brand.name; *p != '\0'; ++p) {
    if (start && *p != ' ' && initials.size() < 2) initials += *p;
    start = *p == ' ';
  }
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 110);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, initials.c_str(), &extents);
  // Centres the ink box of the initials, not their advance: the bearings shift the pen so the
  // glyphs' own bounds sit in the middle.
  cairo_move_to(cr, (kSize - extents.width) / 2 - extents.x_bearing,
                (kSize - extents.height) / 2 - extents.y_bearing);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_show_text(cr, initials.c_str());
  cairo_destroy(cr);
  cairo_surface_flush(surface);

  // Cairo keeps premultiplied native-endian ARGB; WebP wants straight RGBA bytes.
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kSize) * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      std::uint32_t px;
      // Each pixel is one native-endian 32-bit word with alpha in the top byte, so reading it as a
      // uint32 works on either byte order.
      std::memcpy(&px, data + y * stride + x * 4, 4);
      std::uint8_t a = px >> 24;
      // Undoes premultiplication: at alpha 128 a stored 64 becomes 64 * 255 / 128 = 127. min caps
      // rounding above 255, and alpha 0 gives 0.
      auto unpremultiply = [a](std::uint32_t c) {
        return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, c * 255 / a));
      };
      std::uint8_t* o = &rgba[(static_cast<std::size_t>(y) * kSize + x) * 4];
      o[0] = unpremultiply((px >> 16) & 255);
      o[1] = unpremultiply((px >> 8) & 255);
      o[2] = unpremultiply(px & 255);
      o[3] = a;
    }
  }
  cairo_surface_destroy(surface);
  std::uint8_t* out = nullptr;
  // The stride is kSize * 4 because rgba is packed. The encoder allocates out, which is copied
  // into the string and then released with WebPFree.
  std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), kSize, kSize, kSize * 4, &out);
  std::string webp(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  return webp;
}

// Deterministic identifiers, so demo deep links stay the same from run to run.
std::string demoUuid(std::size_t index) {
  char text[64];
  // Index 3 fills the two-digit field with 03 and adds 3 to the fixed base of the last field, so
  // each card keeps the same uuid across runs.
  std::snprintf(text, sizeof text, "6F1C2A%02X-4B7D-4E21-9A3C-%012X",
                static_cast<unsigned>(index & 0xFF), static_cast<unsigned>(0x5EED0000 + index));
  return text;
}

using quillory::tools::fail;

void printJSON(const json::value& document) {
  std::cout << platform::jsonio::serialize(document) << "\n" << std::flush;
}

void write(const fs::path& path, const std::string& data) {
  // Any write failure ends the command as writeFailed; fail throws, so nothing after it runs.
  if (auto written = platform::FileManager::writeAtomically(path, data); !written.ok()) {
    fail("writeFailed", written.error().description);
  }
}

// Lays the rendered widgets out on one contact sheet: one row per input, each picture under its
// caption, at the pictures' own pixel size.
void writeContactSheet(const std::vector<std::string>& inputs, const std::string& outPath) {
  struct Picture {
    std::string caption;
    cairo_surface_t* surface;
  };
  std::vector<Picture> pictures;
  for (const std::string& input : inputs) {
    // Each input is "CAPTION=PATH".
    auto eq = input.find('=');
    // Without "=", the whole input serves as both caption and path.
    std::string caption = eq == std::string::npos ? input : input.substr(0, eq);
    std::string path = eq == std::string::npos ? input : input.substr(eq + 1);
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (const cairo_status_t status = cairo_surface_status(surface);
        status != CAIRO_STATUS_SUCCESS) {
      // The surfaces read so far are freed before fail throws, because the throw skips the cleanup
      // at the end.
      cairo_surface_destroy(surface);
      for (Picture& picture : pictures) cairo_surface_destroy(picture.surface);
      // A sheet with a picture left out would look complete.
      fail("pictureUnreadable",
           "cannot read the picture " + path + ": " + cairo_status_to_string(status));
    }
    pictures.push_back({caption, surface});
  }
  constexpr int kMargin = 24, kCaption = 28, kColumns = 4;
  std::vector<int> columnWidth(kColumns, 0);
  // The row count is count / 4 rounded up: five pictures make two rows, the second holding one.
  std::vector<int> rowHeight((pictures.size() + kColumns - 1) / kColumns, 0);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    // A column is as wide as its widest picture and a row as high as its tallest, so the pictures
    // line up in a grid.
    columnWidth[i % kColumns] =
        std::max(columnWidth[i % kColumns], cairo_image_surface_get_width(pictures[i].surface));
    rowHeight[i / kColumns] =
        std::max(rowHeight[i / kColumns], cairo_image_surface_get_height(pictures[i].surface));
  }
  // For two pictures of 100 by 50, width is 24 + 124 + 124 + 24 + 24 = 320, since the two empty
  // columns still add their margins. Height is 24 + 50 + 28 + 24 = 126.
  int width = kMargin, height = kMargin;
  for (int w : columnWidth) width += w + kMargin;
  for (int h : rowHeight) height += h + kCaption + kMargin;
  cairo_surface_t* sheet =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1), std::max(height, 1));
  cairo_t* cr = cairo_create(sheet);
  cairo_set_source_rgb(cr, 0.93, 0.93, 0.95);
  cairo_paint(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 15);
  int y = kMargin;
  for (std::size_t row = 0; row < rowHeight.size(); ++row) {
    int x = kMargin;
    for (int column = 0; column < kColumns; ++column) {
      std::size_t i = row * kColumns + static_cast<std::size_t>(column);
      if (i >= pictures.size()) break;
      cairo_set_source_rgb(cr, 0.2, 0.2, 0.25);
      // The caption baseline sits 18 pixels into its 28-pixel band, and the picture starts right
      // below the band.
      cairo_move_to(cr, x, y + 18);
      cairo_show_text(cr, pictures[i].caption.c_str());
      cairo_set_source_surface(cr, pictures[i].surface, x, y + kCaption);
      cairo_paint(cr);
      x += columnWidth[static_cast<std::size_t>(column)] + kMargin;
    }
    y += rowHeight[row] + kCaption + kMargin;
  }
  cairo_destroy(cr);
  // The sheet and the pictures are freed before the status is checked, so the failure path frees
  // them too.
  cairo_status_t status = cairo_surface_write_to_png(sheet, outPath.c_str());
  cairo_surface_destroy(sheet);
  for (Picture& picture : pictures) cairo_surface_destroy(picture.surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    fail("writeFailed", "cannot write " + outPath + ": " + cairo_status_to_string(status));
  }
  json::object report;
  report["sheet"] = outPath;
  report["pictures"] = pictures.size();
  printJSON(report);
}

// The flags of the shared settings a person can switch in the app.
const std::vector<std::string> kSettingFlags = {
    "overrideContrastingTextColor", "useSymbolForLockscreenWidget",
    "alwaysAddSpacingOnSmallWidgets", "useWhiteBackgroundForTintedWidgets"};

void writeSetting(const std::string& key, bool on) {
  // The suite lies where the app-group identifier says: never guess it from a broken file.
  const auto group = platform::checkedDeviceSetting("appGroupIdentifier");
  // A setting that cannot be read ends the command as badSetting, with its description.
  if (!group.ok()) {
    fail("badSetting",
         "cannot write the setting " + key + ": " + group.error().localizedDescription());
  }
  auto suite = platform::UserDefaults::open(group->value_or(""));
  // A suite that does not open and a value that is not stored both end as writeFailed. Success
  // prints {key: value}.
  if (!suite || !suite->set(key, on)) fail("writeFailed", "cannot write the setting " + key);
  printJSON(json::object{{key, on}});
}

void writeDemoCards() {
  auto container = platform::FileManager::containerURL(platform::appGroupIdentifier());
  if (!container) fail("noContainer", "no app-group container");
  // Seconds since the Unix epoch minus a fixed offset, as a double; every date below counts back
  // from it.
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
      static_cast<double>(978307200);

  json::array items;
  for (std::size_t i = 0; i < cards().size(); ++i) {
    const DemoCard& card = cards()[i];
    json::object color;
    if (card.colorName != nullptr) {
      color["name"] = card.colorName;
    } else {
      color["red"] = card.rgba[0];
      color["green"] = card.rgba[1];
      color["blue"] = card.rgba[2];
      color["opacity"] = card.rgba[3];
    }
    json::object item;
    item["name"] = card.name;
    item["color"] = std::move(color);
    item["barcode"] = card.barcode;
    item["type"] = card.type;
    item["favorite"] = card.favorite;
    item["symbol"] = card.symbol;
    // Card i is dated 60 + i days back, floored to whole seconds: the first card 60 days back, the
    // twelfth 71.
    item["date"] = std::floor(now - 86400.0 * (60 + static_cast<double>(i)));
    if (card.hasUuid) item["uuid"] = demoUuid(i);
    // A card zint cannot encode is written without barcodeImage; otherwise the PNG goes in as
    // base64.
    if (auto png = renderBarcode(card)) {
      item["barcodeImage"] = platform::base64::encode(
          {reinterpret_cast<const std::uint8_t*>(png->data()), png->size()});
    }
    item["nameDisplayed"] = card.nameDisplayed;
    // lastUsed counts back from now by fractional days: 0.2 days is 17280 seconds.
    if (card.lastUsedDaysAgo) item["lastUsed"] = std::floor(now - 86400.0 * *card.lastUsedDaysAgo);
    if (card.useCount) item["useCount"] = *card.useCount;
    items.push_back(std::move(item));
  }
  fs::path itemsFolder = *container / "Items";
  if (auto created = platform::FileManager::createDirectory(itemsFolder); !created.ok()) {
    fail("writeFailed", created.error().description);
  }
  // The list is written only after every card is built.
  write(itemsFolder / "items.json", platform::jsonio::serialize(items));

  json::object report;
  report["container"] = container->string();
  report["cards"] = cards().size();
  printJSON(report);
}

// The logo folder `quillory-assets pack` turns into a server root. A brand without artwork gets an
// empty logo file: the catalog still lists it, and the widgets show it without a logo.
void writeDemoLogos(const fs::path& folder) {
  if (auto status = platform::FileManager::createDirectory(folder, true); !status.ok()) {
    fail("writeFailed", status.error().description);
  }
  json::object catalog;
  for (const DemoBrand& brand : kBrands) {
    json::object record;
    record["name"] = brand.name;
    record["folder"] = brand.folder;
    record["url"] = brand.url;
    record["tld"] = "example";
    record["color"] = brand.color;
    // A fixed modified value keeps the catalog the same from run to run.
    record["modified"] = 1;
    record["desaturate"] = brand.desaturate;
    record["old_folder"] = "";
    // Keyed by folder, the name that pack looks up as "<folder>.webp".
    catalog[brand.folder] = std::move(record);
    write(folder / (std::string(brand.folder) + ".webp"),
          brand.hasLogo ? renderLogo(brand) : std::string());
  }
  write(folder / "brands.json", platform::jsonio::serialize(catalog));

  json::object report;
  report["logos"] = folder.string();
  report["brands"] = std::size(kBrands);
  printJSON(report);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"quillory-demodata: plays the containing app's part in the demo"};
  quillory::tools::prepareProgram(app);
  app.require_subcommand(1);
  std::string device;
  // The environment supplies only the default; a --device option replaces it.
  if (const char* env = std::getenv("QUILLORY_DEVICE"); env != nullptr) device = env;
  app.add_option("--device", device,
                 "Device root (default $QUILLORY_DEVICE, else $XDG_DATA_HOME/quillory/device, else "
                 "~/.local/share/quillory/device)");
  // Runs once parsing is complete, so --device counts wherever it stands on the line. It also
  // makes the containing app's bundle the main one.
  app.parse_complete_callback([&device] {
    quillory::tools::useDeviceRoot(device);
    platform::Bundle::setMain(quillory::containingAppBundle());
  });
  app.add_subcommand("cards", "Write the demo card list into the device root")->callback([] {
    writeDemoCards();
  });
  CLI::App* logos = app.add_subcommand(
      "logos", "Write the demo brands' logos and catalog into a folder, for quillory-assets pack");
  std::string logosOut;
  logos->add_option("--out", logosOut, "Folder to write")->required();
  logos->callback([&logosOut] { writeDemoLogos(logosOut); });
  CLI::App* sheet = app.add_subcommand("sheet", "Lay rendered widget pictures out on one sheet");
  std::vector<std::string> inputs;
  std::string out;
  sheet->add_option("--out", out, "PNG file to write")->required();
  // Positional: every word left after the options is one CAPTION=PATH picture, kept in order.
  sheet->add_option("pictures", inputs, "CAPTION=PATH of each picture, in order");
  sheet->callback([&inputs, &out] { writeContactSheet(inputs, out); });
  CLI::App* setting =
      app.add_subcommand("setting", "Set a flag of the shared settings, as the app's settings do");
  std::string key;
  bool on = false;
  setting->add_option("key", key, "Setting name, e.g. useWhiteBackgroundForTintedWidgets")
      ->required()
      ->check(CLI::IsMember(kSettingFlags));
  // A required positional, parsed as a bool by CLI11.
  setting->add_option("value", on, "true or false")->required();
  setting->callback([&key, &on] { writeSetting(key, on); });
  return quillory::tools::runProgram(app, argc, argv, &printJSON);
}
