// The seed archive's whole road on one machine: quillory-assets packs a server root from a folder
// of logos and serves it; quillory-host plays the system's background download, which stages
// logos.zip in the app-group container; quillory-app activates it at "launch"; and the widget
// extension draws a card tile with the brand's logo from the installed baseline.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <boost/json.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "tests/support/AssetServerProcess.h"
#include "tests/support/Shell.h"
#include "tests/support/TempDevice.h"
#include "tests/tools/host/HostProcess.h"

namespace quillory::testing {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

constexpr const char* kToken = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
constexpr const char* kUUID = "CCCCCCCC-0000-4000-8000-000000000001";

// A lossless WebP picture of one colour.
std::string solidWebP(std::uint8_t r, std::uint8_t g, std::uint8_t b, int side) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < side * side; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), side, side, side * 4, &out);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  return bytes;
}

CommandResult app(const fs::path& device, const std::string& args) {
  return runCommand(std::string(QUILLORY_BINARY_DIR) + "/tools/app/quillory-app --device " +
                        shellQuoted(device) + " " + args,
                    false);
}

void collectPictures(const json::value& node, std::vector<json::object>& out) {
  if (node.at("kind") == "image" && node.at("image").at("source") == "picture") {
    out.push_back(node.at("frame").as_object());
  }
  if (const auto* children = node.as_object().if_contains("children")) {
    for (const auto& child : children->as_array()) collectPictures(child, out);
  }
}

TEST(SeedArchiveRoad, PackServeStageActivateAndDraw) {
  TempDevice device;
  const fs::path logos = device.root() / "logos";
  writeFile(logos / "acme.webp", solidWebP(0, 255, 0, 32));
  writeFile(logos / "brands.json",
            R"({"acme": {"name": "Acme", "folder": "acme", "url": "acme.example", "tld": "com",
                "color": "#FF8800", "modified": 1, "old_folder": ""}})");
  const fs::path root = device.root() / "server";
  const CommandResult pack =
      runCommand(std::string(QUILLORY_BINARY_DIR) + "/tools/assets/quillory-assets pack --logos " +
                     shellQuoted(logos) + " --out " + shellQuoted(root) + " --watermark 2026-03-05",
                 false);
  ASSERT_EQ(pack.status, 0) << pack.output;

  AssetServerProcess server(root, std::string(kToken));
  device.writeSettings(R"({"assetServerURL": ")" + server.url() + R"(", "assetServerToken": ")" +
                       kToken + "\"}");
  const fs::path container = device.container();

  // The system downloads the archive named in the app's manifest and the downloader stages it.
  const HostRun install = runHost(device.root(), {"background-assets", "install"});
  ASSERT_EQ(install.status, 0) << install.out;
  EXPECT_EQ(install.json.at("outcomes").at(0).at("result"), "finished") << install.out;
  ASSERT_EQ(readFile(container / "logos.zip"), readFile(root / "logos.zip"));

  // The app's first launch activates it without downloading anything itself.
  const CommandResult ensure = app(device.root(), "brands ensure-baseline");
  ASSERT_EQ(ensure.status, 0) << ensure.output;
  EXPECT_EQ(
      json::parse(ensure.output),
      json::parse(R"({"activated": true, "downloaded": false, "state": "bootstrap_active"})"));
  EXPECT_EQ(readFile(container / "brands.json"), readFile(root / "processed_brands.json"));
  EXPECT_EQ(readFile(container / "watermark.txt"), "2026-03-05");
  EXPECT_EQ(readFile(container / "local_images" / "acme.webp"), readFile(logos / "acme.webp"));
  EXPECT_FALSE(fs::exists(container / "logos.zip"));
  EXPECT_FALSE(fs::exists(container / "baseline-staging"));
  // The next launch finds the baseline valid and activates nothing.
  const CommandResult again = app(device.root(), "brands ensure-baseline");
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(
      json::parse(again.output),
      json::parse(R"({"activated": false, "downloaded": false, "state": "bootstrap_active"})"));

  // A card of that brand is drawn as a tile with the brand's logo.
  json::array cards{json::object{{"name", "Acme Card"},
                                 {"color", json::object{{"name", "blue"}}},
                                 {"barcode", "12345"},
                                 {"type", "code128"},
                                 {"favorite", true},
                                 {"symbol", "acme"},
                                 {"nameDisplayed", true},
                                 {"uuid", kUUID}}};
  writeFile(container / "Items" / "items.json", json::serialize(cards));
  const HostRun render =
      runHost(device.root(), {"render", "--out", (device.root() / "renders").string(), "--kind",
                              "MultiCardWidget", "--family", "systemMedium", "--cards", kUUID});
  ASSERT_EQ(render.status, 0) << render.out;
  const json::value& entry = render.json.at("entries").at(0);
  json::parse_options deep;
  deep.max_depth = 1000;
  const json::value tree =
      json::parse(readFile(std::string(entry.at("tree").as_string())), {}, deep);
  std::vector<json::object> pictures;
  collectPictures(tree.at("root"), pictures);
  ASSERT_FALSE(pictures.empty());
  const auto picture =
      platform::Image::fromData(readFile(std::string(entry.at("png").as_string())));
  ASSERT_TRUE(picture);
  const json::object& logo = pictures.front();
  const double scale = static_cast<double>(picture->width()) /
                       tree.at("root").at("frame").at("width").to_number<double>();
  const auto centre = picture->pixel(
      static_cast<int>(
          (logo.at("x").to_number<double>() + logo.at("width").to_number<double>() / 2) * scale),
      static_cast<int>(
          (logo.at("y").to_number<double>() + logo.at("height").to_number<double>() / 2) * scale));
  EXPECT_EQ(centre, (platform::RGBA8{0, 255, 0, 255}));
}

}  // namespace
}  // namespace quillory::testing
