// Barcodes of the single-card widget read back with a real scanner (zbarimg, of zbar-tools): zint
// draws each card's barcode picture as the containing app would, the widget extension renders the
// card in the small and medium families at scales 2 and 3, and every barcode whose narrowest
// module gets at least 1.5 device pixels must read back as its payload. Pictures are enlarged in
// some renderings and reduced in others, so both ways of resampling are read. The table of what
// scanned is printed.
#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Base64.h"
#include "tests/support/EncodedPictures.h"
#include "tests/support/Shell.h"
#include "tests/support/TempDevice.h"
#include "tests/tools/host/HostProcess.h"

namespace quillory::testing {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

// The narrowest module that must scan, in device pixels.
constexpr double kReadableModule = 1.5;

struct Barcode {
  const char* symbology;  // for the table
  const char* type;       // the card's type text
  int zint;               // zint's symbology
  std::string payload;    // the card's barcode, and what a scanner must read
  std::string input;      // what zint encodes, when it adds the check digit itself
  bool zbarReads = true;  // zbarimg reads this symbology at all
};

const std::vector<Barcode>& barcodes() {
  static const std::vector<Barcode> list = {
      {"Code 128", "code128", BARCODE_CODE128, "HC-204-8812", ""},
      // About 400 modules, 818 pixels wide: reduced in a medium widget at scale 2.
      {"Code 128", "code128", BARCODE_CODE128, "Quillory loyalty card, member: AB", ""},
      {"EAN-13", "ean13", BARCODE_EANX_CHK, "4006381333931", ""},
      {"EAN-8", "ean8", BARCODE_EANX_CHK, "96385074", ""},
      // Stored as EAN-13 by the app: UPC-A is EAN-13 with a leading zero.
      {"UPC-A", "ean13", BARCODE_UPCA_CHK, "036000291452", ""},
      {"UPC-E", "upce", BARCODE_UPCE_CHK, "01234565", ""},
      {"ITF-14", "itf14", BARCODE_ITF14, "10012345678902", "1001234567890"},
      {"Code 39", "code39", BARCODE_CODE39, "GYM0042", ""},
      {"Code 39", "code39", BARCODE_CODE39, "CITY-GYM-MEMBER-2024-0042", ""},
      {"Code 93", "code93", BARCODE_CODE93, "LB-55120", ""},
      {"Codabar", "codabar", BARCODE_CODABAR, "A40156B", ""},
      {"Codabar", "codabar", BARCODE_CODABAR, "A29012345678901234567B", ""},
      {"Interleaved 2 of 5", "i2of5", BARCODE_C25INTER, "1234567890", ""},
      {"QR", "qr", BARCODE_QRCODE, "LB-55120", ""},
      {"QR", "qr", BARCODE_QRCODE,
       "https://lumenbooks.example/cards/6F1C2A03-4B7D-4E21-9A3C-00005EED0003?member=Lumen%20Books"
       "&tier=gold",
       ""},
      {"Data Matrix", "dataMatrix", BARCODE_DATAMATRIX, "PERMIT-2026-118", "", false},
      {"PDF417", "pdf417", BARCODE_PDF417, "BF 7781 0042", "", false},
  };
  return list;
}

struct Picture {
  std::string png;
  int width = 0;
  int module = 0;  // the narrowest bar, space or cell, in pixels
};

// The shortest run of one colour along rows and columns that touches no edge of the picture.
int narrowestRun(const std::vector<bool>& dark, int width, int height) {
  int narrowest = std::max(width, height);
  auto scan = [&](int lines, int length, auto at) {
    for (int line = 0; line < lines; ++line) {
      int start = 0;
      for (int i = 1; i <= length; ++i) {
        if (i < length && at(line, i) == at(line, start)) continue;
        if (start > 0 && i < length) narrowest = std::min(narrowest, i - start);
        start = i;
      }
    }
  };
  scan(height, width, [&](int y, int x) { return dark[y * width + x]; });
  scan(width, height, [&](int x, int y) { return dark[y * width + x]; });
  return narrowest;
}

// zint's default picture of `barcode`: two pixels a module, no human-readable text.
Picture zintPicture(const Barcode& barcode) {
  zint_symbol* symbol = ZBarcode_Create();
  symbol->symbology = barcode.zint;
  symbol->show_hrt = 0;
  const std::string& input = barcode.input.empty() ? barcode.payload : barcode.input;
  const int error =
      ZBarcode_Encode_and_Buffer(symbol, reinterpret_cast<const unsigned char*>(input.data()),
                                 static_cast<int>(input.size()), 0);
  Picture picture;
  if (error < ZINT_ERROR && symbol->bitmap != nullptr) {
    const int width = symbol->bitmap_width;
    const int height = symbol->bitmap_height;
    std::vector<std::uint8_t> rgba;
    std::vector<bool> dark;
    for (int i = 0; i < width * height; ++i) {
      const unsigned char* rgb = symbol->bitmap + 3 * i;
      rgba.insert(rgba.end(), {rgb[0], rgb[1], rgb[2], 255});
      dark.push_back(rgb[0] < 128);
    }
    picture = {pngRGBA(rgba.data(), width, height), width, narrowestRun(dark, width, height)};
  } else {
    ADD_FAILURE() << "zint cannot encode " << input << ": " << symbol->errtxt;
  }
  ZBarcode_Delete(symbol);
  return picture;
}

std::string base64(const std::string& bytes) {
  return platform::base64::encode(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string uuidOf(std::size_t index) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(index & 0xFFFF));
  return std::string("5CA11E00-0000-4000-8000-00000000") + digits;
}

// Laid-out trees nest deeper than the parser's default limit.
json::value parseTree(const std::string& text) {
  json::parse_options options;
  options.max_depth = 1000;
  return json::parse(text, {}, options);
}

// Width in points of the last bitmap picture of the tree: the barcode, below the header.
std::optional<double> barcodeWidth(const json::value& node) {
  std::optional<double> width;
  if (node.at("kind") == "image" && node.at("image").at("source") == "picture") {
    width = node.at("frame").at("width").to_number<double>();
  }
  if (const auto* children = node.as_object().if_contains("children")) {
    for (const auto& child : children->as_array()) {
      if (auto inner = barcodeWidth(child)) width = inner;
    }
  }
  return width;
}

// What zbarimg reads in each PNG file of `folder`: file name -> texts read ("TYPE:data").
std::map<std::string, std::vector<std::string>> scanFolder(const fs::path& folder,
                                                           const std::vector<std::string>& files) {
  std::string command =
      "cd " + shellQuoted(folder) + " && zbarimg --nodbus --xml -Supca.enable -Supce.enable";
  for (const auto& file : files) command += " " + file;
  const CommandResult run = runCommand(command + " 2>/dev/null", false);
  std::map<std::string, std::vector<std::string>> found;
  const std::string& xml = run.output;
  const std::string sourceTag = "<source href='";
  for (std::size_t at = xml.find(sourceTag); at != std::string::npos;) {
    const std::size_t nameStart = at + sourceTag.size();
    const std::string name = xml.substr(nameStart, xml.find('\'', nameStart) - nameStart);
    const std::size_t next = xml.find(sourceTag, nameStart);
    const std::string body = xml.substr(nameStart, next - nameStart);
    auto& texts = found[name];
    for (std::size_t s = body.find("<symbol type='"); s != std::string::npos;
         s = body.find("<symbol type='", s + 1)) {
      const std::size_t typeStart = s + 14;
      const std::string type = body.substr(typeStart, body.find('\'', typeStart) - typeStart);
      const std::size_t data = body.find("<![CDATA[", s) + 9;
      texts.push_back(type + ":" + body.substr(data, body.find("]]>", data) - data));
    }
    at = next;
  }
  return found;
}

bool readsAs(const std::vector<std::string>& texts, const std::string& payload) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
    return text.substr(text.find(':') + 1) == payload;
  });
}

struct Rendering {
  std::size_t barcode;
  const char* family;
  int scale;
  std::string file;
  double module = 0;  // narrowest module drawn, in device pixels
  double factor = 0;  // drawn width over picture width
};

// Asks `extension` to render the single-card widget for `rendering`'s card into `folder`, and
// fills in the rest of `rendering`; what went wrong, or nothing.
std::string render(ExtensionProcess& extension, const fs::path& folder, const Picture& picture,
                   Rendering& rendering) {
  const Barcode& barcode = barcodes()[rendering.barcode];
  const std::string name = "card" + std::to_string(rendering.barcode) + "-" + rendering.family +
                           "-" + std::to_string(rendering.scale);
  json::object card{{"id", uuidOf(rendering.barcode)}, {"displayString", barcode.symbology}};
  json::object request{{"op", "render"},
                       {"kind", "QuilloryWidget"},
                       {"family", rendering.family},
                       {"intent", json::object{{"parameters", json::object{{"card", card}}}}},
                       {"scale", rendering.scale},
                       {"out", folder.string()},
                       {"name", name}};
  const std::string line = extension.exchange(json::serialize(request));
  boost::system::error_code ec;
  const json::value answer = json::parse(line, ec);
  if (ec || !answer.is_object() || answer.at("ok") != true) return name + ": " + line;
  const auto& entry = answer.at("result").at("entries").at(0);
  const auto width =
      barcodeWidth(parseTree(readFile(std::string(entry.at("tree").as_string()))).at("root"));
  if (!width) return name + " shows no barcode picture";
  rendering.file = name + "-0.png";
  rendering.factor = *width * rendering.scale / picture.width;
  rendering.module = picture.module * rendering.factor;
  return {};
}

TEST(Scan, EveryBarcodeWithModulesOfAtLeastOneAndAHalfPixelsReadsBack) {
  ASSERT_EQ(runCommand("zbarimg --version").status, 0)
      << "zbarimg is missing (Debian zbar-tools; scripts/install-deps installs it)";
  TempDevice device;
  const fs::path renders = device.root() / "renders";
  fs::create_directories(renders);

  std::vector<Picture> pictures;
  json::array cards;
  std::vector<std::string> sources;
  for (std::size_t i = 0; i < barcodes().size(); ++i) {
    const Barcode& barcode = barcodes()[i];
    pictures.push_back(zintPicture(barcode));
    ASSERT_GT(pictures.back().width, 0) << barcode.payload;
    cards.push_back(json::object{{"name", barcode.symbology},
                                 {"color", json::object{{"name", "blue"}}},
                                 {"barcode", barcode.payload},
                                 {"type", barcode.type},
                                 {"favorite", false},
                                 {"symbol", "cart"},
                                 {"nameDisplayed", true},
                                 {"uuid", uuidOf(i)},
                                 {"barcodeImage", base64(pictures.back().png)}});
    sources.push_back("source-" + std::to_string(i) + ".png");
    writeFile(renders / sources.back(), pictures.back().png);
  }
  writeFile(device.container() / "Items" / "items.json", json::serialize(cards));

  // Two extension processes share the renderings: this test is the slowest of the suite.
  std::vector<Rendering> renderings;
  for (std::size_t i = 0; i < barcodes().size(); ++i) {
    if (!barcodes()[i].zbarReads) continue;
    for (const char* family : {"systemSmall", "systemMedium"}) {
      for (int scale : {2, 3}) renderings.push_back({i, family, scale, {}});
    }
  }
  std::vector<std::string> errors(renderings.size());
  {
    constexpr std::size_t kWorkers = 2;
    std::vector<std::unique_ptr<ExtensionProcess>> extensions;
    for (std::size_t w = 0; w < kWorkers; ++w) {
      extensions.push_back(std::make_unique<ExtensionProcess>(device.root()));
    }
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        for (std::size_t r = w; r < renderings.size(); r += kWorkers) {
          try {
            errors[r] =
                render(*extensions[w], renders, pictures[renderings[r].barcode], renderings[r]);
          } catch (const std::exception& e) {  // an answer of the wrong shape
            errors[r] = e.what();
          }
        }
      });
    }
    for (auto& worker : workers) worker.join();
    for (auto& extension : extensions) EXPECT_EQ(extension->finish(), 0);
  }
  for (const auto& error : errors) ASSERT_EQ(error, "");

  std::vector<std::string> files = sources;
  for (const auto& r : renderings) files.push_back(r.file);
  const auto read = scanFolder(renders, files);

  // zint's own pictures first: a symbology zbar reads must read from its source picture.
  std::printf("%-20s %-34s %s\n", "symbology", "payload", "zint picture (2 px a module)");
  for (std::size_t i = 0; i < barcodes().size(); ++i) {
    const Barcode& barcode = barcodes()[i];
    const auto& texts = read.count(sources[i]) ? read.at(sources[i]) : std::vector<std::string>{};
    const bool scanned = readsAs(texts, barcode.payload);
    std::printf("%-20s %-34.34s %s\n", barcode.symbology, barcode.payload.c_str(),
                scanned             ? "scans"
                : barcode.zbarReads ? "NOT READ"
                                    : "zbarimg reads no such code");
    if (barcode.zbarReads) {
      EXPECT_TRUE(scanned) << barcode.symbology << " " << barcode.payload;
    }
  }

  std::printf("\n%-20s %-34s %-13s %5s %7s %8s  %s\n", "symbology", "payload", "family", "scale",
              "module", "drawn", "read");
  int reducedAndReadable = 0;
  for (const auto& r : renderings) {
    const Barcode& barcode = barcodes()[r.barcode];
    const auto& texts = read.count(r.file) ? read.at(r.file) : std::vector<std::string>{};
    const bool scanned = readsAs(texts, barcode.payload);
    std::printf("%-20s %-34.34s %-13s %5d %5.2fpx %7s  %s\n", barcode.symbology,
                barcode.payload.c_str(), r.family, r.scale, r.module,
                r.factor < 1 ? "reduced" : "enlarged",
                scanned         ? "scans"
                : texts.empty() ? "-"
                                : ("MISREAD " + texts.front()).c_str());
    SCOPED_TRACE(::testing::Message() << barcode.symbology << " " << barcode.payload << " "
                                      << r.family << " @" << r.scale << "x, module " << r.module);
    // Too small to scan is a limit of the widget's size; reading another payload is a fault.
    for (const auto& text : texts) EXPECT_EQ(text.substr(text.find(':') + 1), barcode.payload);
    if (r.module >= kReadableModule) {
      EXPECT_TRUE(scanned);
    }
    if (r.module >= kReadableModule && r.factor < 1) ++reducedAndReadable;
  }
  // The table must hold reduced barcodes that ought to scan, or it tests only enlargement.
  EXPECT_GT(reducedAndReadable, 0);
}

}  // namespace
}  // namespace quillory::testing
