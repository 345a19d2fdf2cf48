// The widget extension while the containing app rewrites the card list file in place (truncate,
// then write, as a plain "open for writing" does): every request is answered, with one whole list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/Base64.h"
#include "tests/support/TempDevice.h"
#include "tests/tools/host/HostProcess.h"

namespace quillory::testing {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

// `count` cards named prefix-0, prefix-1, ..., each with a picture of `pictureBytes` bytes, so a
// read of the file takes long enough to meet the writer.
std::string cardList(const std::string& prefix, int count, std::size_t pictureBytes) {
  json::array list;
  platform::Data picture(pictureBytes);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7);
  const std::string base64 = platform::base64::encode(picture);
  for (int i = 0; i < count; ++i) {
    list.push_back(json::object{{"name", prefix + "-" + std::to_string(i)},
                                {"color", json::object{{"name", "blue"}}},
                                {"barcode", std::to_string(i)},
                                {"type", "code128"},
                                {"favorite", false},
                                {"symbol", "barcode"},
                                {"barcodeImage", base64},
                                {"nameDisplayed", true}});
  }
  return json::serialize(list);
}

// A child process that rewrites `path` in place with `a` and `b` in turn, in small writes, until
// it is killed. Both texts are made before the fork, so the child only makes system calls.
class InPlaceWriter {
 public:
  InPlaceWriter(const fs::path& path, const std::string& a, const std::string& b) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    const std::string* texts[] = {&a, &b};
    for (unsigned round = 0;; ++round) {
      const std::string& text = *texts[round % 2];
      const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) ::_exit(2);
      for (std::size_t at = 0; at < text.size();) {
        const ssize_t n =
            ::write(fd, text.data() + at, std::min<std::size_t>(16384, text.size() - at));
        if (n <= 0) ::_exit(3);
        at += static_cast<std::size_t>(n);
      }
      ::close(fd);
    }
  }
  ~InPlaceWriter() { stop(); }

  // True when the writer was still running (it never ends by itself).
  bool stop() {
    if (pid_ <= 0) return false;
    int status = 0;
    const bool running = ::waitpid(pid_, &status, WNOHANG) == 0;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return running;
  }

 private:
  pid_t pid_ = -1;
};

// The names of the cards that a timeline answer shows, or the answer itself when it failed.
std::vector<std::string> namesOrFailure(const std::string& answerLine) {
  boost::system::error_code ec;
  const json::value answer = json::parse(answerLine, ec);
  if (ec || !answer.is_object() || answer.as_object().if_contains("ok") == nullptr ||
      answer.at("ok") != true) {
    return {"failed: " + answerLine.substr(0, 200)};
  }
  std::vector<std::string> names;
  for (const auto& card : answer.at("result").at("entries").at(0).at("items").as_array()) {
    names.emplace_back(card.at("name").as_string());
  }
  return names;
}

TEST(RewrittenList, EveryRequestGetsAWholeListWhileTheFileIsRewrittenInPlace) {
  TempDevice device;
  const fs::path file = device.container() / "Items" / "items.json";
  const std::string first = cardList("a", 300, 3000);
  const std::string second = cardList("b", 200, 5000);
  writeFile(file, first);

  ExtensionProcess extension(device.root());
  const std::string request =
      R"({"op":"timeline","kind":"MultiCardWidget","family":"systemLarge"})";
  const std::vector<std::string> before = namesOrFailure(extension.exchange(request));
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(before.front(), "a-0");

  InPlaceWriter writer(file, second, first);
  for (int i = 0; i < 150; ++i) {
    const std::vector<std::string> names = namesOrFailure(extension.exchange(request));
    ASSERT_FALSE(names.empty()) << "request " << i;
    // One list at a time: every card of the answer comes from the same version of the file.
    const char version = names.front().front();
    ASSERT_TRUE(version == 'a' || version == 'b') << names.front();
    for (const auto& name : names) ASSERT_EQ(name.front(), version) << "request " << i;
  }
  EXPECT_TRUE(writer.stop());
  EXPECT_EQ(extension.finish(), 0);
}

}  // namespace
}  // namespace quillory::testing
