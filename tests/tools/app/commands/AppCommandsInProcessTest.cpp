// quillory-app's command line and commands inside the test's own process: the commands run in a
// process that serves other work before and after them, as the containing app does, and so must
// use the process's concurrency runtime and leave it running.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <boost/asio/post.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/concurrency/Actor.h"
#include "platform/concurrency/ConcurrencyRuntime.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDevice.h"
#include "tools/app/Commands.h"

namespace quillory::app {
namespace {

// Runs `words` as quillory-app's command line inside this process; the exit status.
int runInProcess(std::vector<std::string> words) {
  CLI::App app("quillory-app");
  tools::prepareProgram(app);
  app.require_subcommand(1);
  tools::addCommandGroups(app);
  words.insert(words.begin(), "quillory-app");
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  return tools::runProgram(app, static_cast<int>(argv.size()), argv.data(), &printJSON);
}

// Whether `actor` runs a job now. A pool stopped under it would never run the job; the bound only
// ends the wait in that case.
bool serves(platform::Actor& actor) {
  auto ran = std::make_shared<std::promise<void>>();
  boost::asio::post(actor.executor(), [ran] { ran->set_value(); });
  return ran->get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

TEST(AppCommandsInProcess, LeaveTheProcessRuntimeServing) {
  quillory::testing::TempDevice device;
  // A server that has nothing: each command goes through its whole course and fails at the end.
  quillory::testing::LoopbackServer server(
      [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
  device.writeSettings(R"({"assetServerURL": "http://127.0.0.1:)" + std::to_string(server.port()) +
                       R"(/", "assetServerToken": "token"})");
  platform::ConcurrencyRuntime runtime;
  platform::Actor before;  // as the process-wide instances that outlive every command
  ASSERT_TRUE(serves(before));

  struct Case {
    std::vector<std::string> words;
    int status;
  };
  const std::vector<Case> cases = {
      {{"brands", "activate-staged"}, 0},
      {{"brands", "ensure-baseline"}, tools::kExitFailure},
      {{"brands", "refresh"}, tools::kExitFailure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back());
    EXPECT_EQ(runInProcess(c.words), c.status);
    EXPECT_TRUE(serves(before));
  }
}

// Each group stands on its own: the order in which they register, and so their names, change
// nothing of the command line.
TEST(AppCommandsInProcess, GroupsMakeTheSameCommandLineInAnyOrder) {
  CLI::App sorted("quillory-app");
  tools::addCommandGroups(sorted);
  auto groups = tools::detail::commandGroups();
  std::reverse(groups.begin(), groups.end());
  CLI::App reversed("quillory-app");
  for (const auto& [name, registrar] : groups) {
    SCOPED_TRACE(name);
    ASSERT_NO_THROW(registrar(reversed));
  }
  auto names = [](CLI::App& app) {
    std::set<std::string> out;
    for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
      out.insert(command->get_name());
    }
    return out;
  };
  EXPECT_EQ(names(reversed), names(sorted));
  EXPECT_EQ(reversed.get_subcommand("brands")->help(), sorted.get_subcommand("brands")->help());
}

}  // namespace
}  // namespace quillory::app
