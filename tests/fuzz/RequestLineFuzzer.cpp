// One request line through the widget extension's dispatcher, on a device with a few cards:
// whatever the line holds, the answer is exactly one JSON object on one line, with "ok" and,
// for a failure, an error code.
#include <boost/json.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "Globals/ProgramBundles.h"
#include "QuilloryWidgetExtension/QuilloryWidgets.h"
#include "platform/concurrency/ConcurrencyRuntime.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JSON.h"
#include "platform/logging/LogBackend.h"
#include "platform/widgetkit/ExtensionMain.h"
#include "tests/support/TempDevice.h"

namespace {

namespace json = boost::json;

constexpr const char* kCards = R"([
  {"name":"Gym","color":{"name":"blue"},"barcode":"111","type":"code128","favorite":true,
   "symbol":"barcode","nameDisplayed":true,"useCount":4,"lastUsed":700000000},
  {"name":"Caf\u00e9 \ud83d\ude00","color":{"red":0.5,"green":0.2,"blue":0.1,"opacity":1},
   "barcode":"5012345678900","type":"ean13","favorite":false,"symbol":"cart",
   "nameDisplayed":false,"uuid":"BBBBBBBB-0000-4000-8000-000000000001"}
])";

struct Extension {
  Extension() : device(quillory::widgetExtensionBundle()) {
    quillory::testing::writeFile(device.container() / "Items" / "items.json", kCards);
    out = device.root() / "renders";
    // The extension's console lines would bury the fuzzer's own output.
    platform::LogBackend::shared().setConsoleStream(nullptr);
  }
  quillory::testing::TempDevice device;
  platform::ConcurrencyRuntime runtime;
  platform::WidgetExtensionDispatcher dispatcher{&quillory::makeQuilloryWidgets};
  std::filesystem::path out;
};

Extension& extension() {
  static Extension* made = new Extension();  // lives as long as the process, like an extension
  return *made;
}

[[noreturn]] void fail(const char* what, std::string_view line, std::string_view answer) {
  std::fprintf(stderr, "%s\nrequest: %.*s\nanswer: %.*s\n", what, static_cast<int>(line.size()),
               line.data(), static_cast<int>(answer.size()), answer.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  // The extension reads one line at a time.
  line = line.substr(0, line.find('\n'));
  Extension& e = extension();
  // The host names the folder a render writes into; here it stays inside the device.
  boost::system::error_code ec;
  json::value request = json::parse(line, ec, {}, platform::jsonio::parseOptions());
  if (!ec && request.is_object() && request.get_object().contains("out")) {
    request.get_object()["out"] = e.out.string();
    line = json::serialize(request);
  }

  const std::string answer = e.dispatcher.handleLine(line);
  if (answer.find('\n') != std::string::npos) fail("the answer spans lines", line, answer);
  const json::value parsed = json::parse(answer, ec, {}, platform::jsonio::parseOptions());
  if (ec || !parsed.is_object()) fail("the answer is no JSON object", line, answer);
  const json::value* ok = parsed.get_object().if_contains("ok");
  if (ok == nullptr || !ok->is_bool()) fail("the answer has no \"ok\"", line, answer);
  if (!ok->get_bool()) {
    const json::value* error = parsed.get_object().if_contains("error");
    if (error == nullptr || !error->is_object() || !error->get_object().contains("code")) {
      fail("a failure without an error code", line, answer);
    }
  }
  return 0;
}
