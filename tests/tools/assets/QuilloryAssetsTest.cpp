// quillory-assets as the tests and the demo run it: a real child process on loopback.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "BrandRecord/Brand.h"
#include "tests/support/AssetServerProcess.h"
#include "tests/support/Shell.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using quillory::testing::AssetServerProcess;
using quillory::testing::readFile;
using quillory::testing::runCommand;
using quillory::testing::shellQuoted;
using quillory::testing::writeFile;
using ::testing::HasSubstr;
using ::testing::Not;

// The freshly built tool from the build tree.
const std::string kBinary = std::string(QUILLORY_BINARY_DIR) + "/tools/assets/quillory-assets";
// Sent in a header named "auth" after "Basic "; the refusal test varies each part of it.
constexpr const char* kToken = "s3cret-token";

// A connected loopback socket that gives up reading after five seconds.
int connectTo(int port) {
  // SO_RCVTIMEO makes recv give up after 5 s instead of blocking forever on a server that never
  // answers. A failed connect closes the socket and returns -1.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends one request exactly as written (no normalization of the target) and reads the whole
// answer; the connection is closed by the server after it.
std::string rawRequest(int port, const std::string& target, bool withToken = true) {
  // Raw sockets are used so that targets such as "/%2e%2e/..." reach the server unchanged.
  // "Connection: close" makes the server close after its answer, which ends the recv loop. If the
  // connection fails, the answer is empty and statusOf returns -1.
  const int fd = connectTo(port);
  if (fd < 0) return {};
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (withToken) request += std::string("auth: Basic ") + kToken + "\r\n";
  request += "\r\n";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

// The status is the three characters after "HTTP/1.1 ". For example, "HTTP/1.1 403 Forbidden"
// gives 403. Answers shorter than 12 characters give -1.
int statusOf(const std::string& answer) {
  if (answer.size() < 12) return -1;
  return std::stoi(answer.substr(9, 3));
}

class QuilloryAssetsTest : public ::testing::Test {
 protected:
  // Two logos and one .txt file. Every test starts from a packed root, and the first pack must
  // succeed.
  void SetUp() override {
    writeFile(logos() / "acme.webp", "RIFF\x10\0\0\0WEBPacme-logo-bytes");
    writeFile(logos() / "zeta.webp", "RIFF\x08\0\0\0WEBPzeta");
    writeFile(logos() / "notes.txt", "not a logo");
    const auto packed = pack({});
    ASSERT_EQ(packed.status, 0) << packed.output;
  }

  fs::path logos() const { return device_.root() / "logos"; }
  fs::path root() const { return device_.root() / "root"; }

  // `extra` is appended as it is, so it must begin with a space.
  quillory::testing::CommandResult pack(const std::string& extra) const {
    return runCommand(
        kBinary + " pack --logos " + shellQuoted(logos()) + " --out " + shellQuoted(root()) + extra,
        false);
  }

  // Keep-alive lets a series of requests share one connection. The default headers add the token
  // to every request.
  httplib::Client client(const AssetServerProcess& server, bool withToken = true) const {
    httplib::Client c("127.0.0.1", server.port());
    c.set_keep_alive(true);
    if (withToken) c.set_default_headers({{"auth", std::string("Basic ") + kToken}});
    return c;
  }

  quillory::testing::TempDevice device_;
};

TEST_F(QuilloryAssetsTest, PackWritesAServerRootWithASeedArchive) {
  // Only the two .webp files become brands; notes.txt is left out.
  const BrandCatalog catalog = decodeCatalog(readFile(root() / "processed_brands.json"));
  ASSERT_EQ(catalog.size(), 2u);
  EXPECT_EQ(catalog.at("acme").folder, "acme");
  EXPECT_EQ(readFile(root() / "processed_images" / "acme.webp"), readFile(logos() / "acme.webp"));
  const std::string watermark = readFile(root() / "watermark.txt");
  // With no --watermark option, the version is eight lowercase hex digits.
  EXPECT_THAT(watermark, ::testing::MatchesRegex("[0-9a-f]{8}"));

  const auto listing = runCommand("unzip -Z1 " + shellQuoted(root() / "logos.zip"), false);
  ASSERT_EQ(listing.status, 0);
  std::vector<std::string> entries;
  std::istringstream lines(listing.output);
  for (std::string line; std::getline(lines, line);) entries.push_back(line);
  EXPECT_THAT(entries, ::testing::UnorderedElementsAre("processed_brands.json", "watermark.txt",
                                                       "processed_images/acme.webp",
                                                       "processed_images/zeta.webp"));

  // The same logos give the same version; a given version is used trimmed.
  ASSERT_EQ(pack("").status, 0);
  EXPECT_EQ(readFile(root() / "watermark.txt"), watermark);
  // A given watermark with a surrounding space and newline is stored without them.
  ASSERT_EQ(pack(" --watermark ' 2024-06-01\n'").status, 0);
  EXPECT_EQ(readFile(root() / "watermark.txt"), "2024-06-01");
}

TEST_F(QuilloryAssetsTest, PackUsesTheFoldersCatalogAndRefusesBadOnes) {
  // A brands.json in the logos folder replaces the catalog built from file names. It lists only
  // acme, so zeta's image is not copied.
  writeFile(logos() / "brands.json",
            R"({"acme":{"name":"Acme","folder":"acme","url":"acme.example","tld":"example",)"
            R"("color":"#FF0000","modified":7,"old_folder":""}})");
  ASSERT_EQ(pack("").status, 0);
  const BrandCatalog catalog = decodeCatalog(readFile(root() / "processed_brands.json"));
  ASSERT_EQ(catalog.size(), 1u);
  EXPECT_EQ(catalog.at("acme").name, "Acme");
  EXPECT_FALSE(fs::exists(root() / "processed_images" / "zeta.webp"));

  const std::vector<std::pair<const char*, std::string>> bad = {
      {"missing logo",
       R"({"gone":{"name":"G","folder":"gone","url":"","tld":"","color":"","modified":1,)"
       R"("old_folder":""}})"},
      {"key leaving the image folder",
       R"({"../acme":{"name":"G","folder":"x","url":"","tld":"","color":"","modified":1,)"
       R"("old_folder":""}})"},
      {"catalog that does not decode", R"({"acme":{"name":"G"}})"},
  };
  for (const auto& [name, json] : bad) {
    SCOPED_TRACE(name);
    writeFile(logos() / "brands.json", json);
    // Each bad catalog is packed into a separate folder, which must not get an archive; the exit
    // status must be nonzero.
    const auto result = runCommand(kBinary + " pack --logos " + shellQuoted(logos()) + " --out " +
                                   shellQuoted(device_.root() / "other"));
    EXPECT_NE(result.status, 0);
    EXPECT_FALSE(fs::exists(device_.root() / "other" / "logos.zip"));
  }
}

TEST_F(QuilloryAssetsTest, PackFilesALogoWhoseExtensionIsInCapitalsUnderItsLowerCaseName) {
  writeFile(logos() / "Lumen.WEBP", "RIFF lumen WEBP");
  const std::string lumenBrand =
      R"("Lumen":{"name":"Lumen","folder":"Lumen","url":"","tld":"","color":"","modified":1,)"
      R"("old_folder":""})";
  // The first pass builds the catalog from file names, and the second uses an explicit catalog
  // naming Lumen.
  for (const std::string& catalog : {std::string(), "{" + lumenBrand + "}"}) {
    SCOPED_TRACE(catalog.empty() ? "catalog from the file names" : "catalog of the folder");
    if (!catalog.empty()) writeFile(logos() / "brands.json", catalog);
    const auto packed = pack("");
    ASSERT_EQ(packed.status, 0) << packed.output;
    EXPECT_EQ(decodeCatalog(readFile(root() / "processed_brands.json")).count("Lumen"), 1u);
    // The capitalised extension is stored under its lower-case form in both passes.
    EXPECT_EQ(readFile(root() / "processed_images" / "Lumen.webp"), "RIFF lumen WEBP");
    EXPECT_THAT(runCommand("unzip -Z1 " + shellQuoted(root() / "logos.zip"), false).output,
                HasSubstr("processed_images/Lumen.webp\n"));
  }

  // Two files that differ only in the extension's case, and no exact name: which is meant is
  // unclear.
  fs::remove(logos() / "brands.json");
  // With Lumen.WEBP and Lumen.Webp both present and no exact Lumen.webp, pack must refuse.
  writeFile(logos() / "Lumen.Webp", "RIFF other WEBP");
  const auto twice = runCommand(kBinary + " pack --logos " + shellQuoted(logos()) + " --out " +
                                shellQuoted(root()));
  EXPECT_NE(twice.status, 0);
  EXPECT_THAT(twice.output, HasSubstr("more than one logo for brand Lumen"));
}

TEST_F(QuilloryAssetsTest, ServesFilesWithValidatorsRangesAndKeepAlive) {
  AssetServerProcess server(root(), std::string(kToken));
  // The server's first output line is a JSON object with its loopback URL and the port it chose.
  EXPECT_TRUE(std::regex_match(server.firstLine(),
                               std::regex(R"(\{"url": "http://127\.0\.0\.1:[0-9]+/"\})")));
  auto c = client(server);

  auto whole = c.Get("/processed_images/acme.webp");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, readFile(logos() / "acme.webp"));
  EXPECT_EQ(whole->get_header_value("Content-Type"), "image/webp");
  // The validators from the full response are reused in the conditional cases below.
  const std::string etag = whole->get_header_value("ETag");
  const std::string lastModified = whole->get_header_value("Last-Modified");
  ASSERT_FALSE(etag.empty());
  ASSERT_FALSE(lastModified.empty());

  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
    std::string body;
  };
  // A non-matching If-None-Match gives 200 even when the date alone would give 304. Ranges are
  // inclusive, so "bytes=4-7" yields 4 bytes starting at offset 4. A start past the end gives 416.
  const std::vector<Case> cases = {
      {"matching tag", {{"If-None-Match", etag}}, 304, ""},
      {"tag among others", {{"If-None-Match", "\"other\", W/" + etag}}, 304, ""},
      {"other tag", {{"If-None-Match", "\"other\""}}, 200, whole->body},
      {"not modified since", {{"If-Modified-Since", lastModified}}, 304, ""},
      {"modified since",
       {{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}},
       200,
       whole->body},
      {"tag wins over date",
       {{"If-None-Match", "\"other\""}, {"If-Modified-Since", lastModified}},
       200,
       whole->body},
      {"range", {{"Range", "bytes=4-7"}}, 206, whole->body.substr(4, 4)},
      {"suffix range", {{"Range", "bytes=-5"}}, 206, whole->body.substr(whole->body.size() - 5)},
      {"range past the end", {{"Range", "bytes=1000-"}}, 416, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto answer = c.Get("/processed_images/acme.webp", test.headers);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, test.status);
    EXPECT_EQ(answer->body, test.body);
  }
  // All of the above went over one kept-alive connection.
  EXPECT_EQ(c.is_socket_open(), true);
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(QuilloryAssetsTest, RefusesRequestsWithoutTheToken) {
  AssetServerProcess server(root(), std::string(kToken));
  // Only the exact value "Basic " followed by the token is accepted. A suffix, another scheme or
  // the bare token is refused.
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"no header", std::nullopt},
      {"wrong token", "Basic wrong"},
      {"token with a suffix", std::string("Basic ") + kToken + "x"},
      {"other scheme", std::string("Bearer ") + kToken},
      {"bare token", std::string(kToken)},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    httplib::Client c("127.0.0.1", server.port());
    httplib::Headers headers;
    if (value) headers.emplace("auth", *value);
    auto answer = c.Get("/watermark.txt", headers);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 401);
    // A refusal must not include the file's contents in its body.
    EXPECT_THAT(answer->body, Not(HasSubstr(readFile(root() / "watermark.txt"))));
  }
  auto allowed = client(server).Get("/watermark.txt");
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->status, 200);

  // Without a token every request is served.
  AssetServerProcess open(root(), std::nullopt);
  auto answer = client(open, false).Get("/watermark.txt");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST_F(QuilloryAssetsTest, ServesNothingOutsideTheRoot) {
  writeFile(device_.root() / "outside" / "secret.txt", "outside-secret");
  // One directory link and one file link lead outside the root; inner-link.txt points to a file
  // inside it.
  fs::create_directory_symlink(device_.root() / "outside", root() / "escape");
  fs::create_symlink(device_.root() / "outside" / "secret.txt", root() / "link.txt");
  fs::create_symlink(root() / "watermark.txt", root() / "inner-link.txt");
  AssetServerProcess server(root(), std::string(kToken));

  struct Case {
    const char* target;
    int status;
  };
  // Dot segments, whether literal, percent-encoded in either case, or hidden behind encoded
  // slashes, get 403, as do links out of the root. Folders get 404. A link inside the root and a
  // "./" segment are served.
  const std::vector<Case> cases = {
      {"/../outside/secret.txt", 403},
      {"/processed_images/../../outside/secret.txt", 403},
      {"/%2e%2e/outside/secret.txt", 403},
      {"/processed_images/%2E%2E/%2e%2e/outside/secret.txt", 403},
      {"/..%2foutside%2fsecret.txt", 403},
      {"/escape/secret.txt", 403},
      {"/link.txt", 403},
      {"/processed_images/", 404},
      {"/", 404},
      {"/absent.json", 404},
      {"/inner-link.txt", 200},
      {"/processed_images/./acme.webp", 200},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.target);
    const std::string answer = rawRequest(server.port(), test.target);
    EXPECT_EQ(statusOf(answer), test.status);
    // Whatever the status, no answer may contain the outside file's text.
    EXPECT_THAT(answer, Not(HasSubstr("outside-secret")));
  }
}

TEST_F(QuilloryAssetsTest, StalledAndVanishedClientsDoNotStopOthers) {
  // An 8 MiB file gives the server a large answer to write to a client that has already gone.
  writeFile(root() / "big.bin", std::string(8 << 20, 'b'));
  AssetServerProcess server(root(), std::string(kToken));

  // Connections that never send a request, one that stops halfway through its headers, and one
  // that asks for a large file and hangs up without reading it.
  std::vector<int> stalled;
  // Four connections that send nothing.
  for (int i = 0; i < 4; ++i) stalled.push_back(connectTo(server.port()));
  const int half = connectTo(server.port());
  // The headers stop in the middle of a header name and never reach the blank line that ends them.
  const std::string partial = "GET /watermark.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nau";
  (void)::send(half, partial.data(), partial.size(), MSG_NOSIGNAL);
  const int vanishing = connectTo(server.port());
  const std::string big =
      std::string("GET /big.bin HTTP/1.1\r\nHost: x\r\nauth: Basic ") + kToken + "\r\n\r\n";
  (void)::send(vanishing, big.data(), big.size(), MSG_NOSIGNAL);
  ::close(vanishing);

  // Ordinary requests must each get 200 while the stalled connections are still open.
  for (int i = 0; i < 3; ++i) {
    auto answer = client(server).Get("/watermark.txt");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
  }
  ::close(half);
  for (int fd : stalled) ::close(fd);
  // The server must still exit with status 0 after all of these clients.
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(QuilloryAssetsTest, RefusesBadCommandLines) {
  EXPECT_NE(runCommand(kBinary + " serve --root " + shellQuoted(device_.root() / "absent")).status,
            0);
  // 70000 is above the largest TCP port number, 65535.
  EXPECT_NE(runCommand(kBinary + " serve --root " + shellQuoted(root()) + " --port 70000").status,
            0);
  // pack without --logos must be refused.
  EXPECT_NE(runCommand(kBinary + " pack --out " + shellQuoted(root())).status, 0);
  const auto help = runCommand(kBinary + " serve --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.output, HasSubstr("--token"));
}

}  // namespace
}  // namespace quillory
