// A temporary device with a controller whose stores live in it, and the lines the module log
// facade wrote.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Globals/Singletons.h"
#include "QuilloryWidgetExtension/Persistence/PersistenceController.h"
#include "platform/concurrency/MainActor.h"
#include "platform/crashreporting/CrashReporter.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TempDevice.h"

namespace quillory::testing {

class PersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RotatingLogs::resetForTesting();
    platform::LogBackend::shared().setConsoleStream(nullptr);
    RotatingLogs::rotateLogs(7, "app.quillory");
    platform::CrashReporter::resetForTesting();
  }
  void TearDown() override {
    // Work the controllers queued on the main actor ends with the test.
    platform::MainActor::poll();
    RotatingLogs::resetForTesting();
    platform::LogBackend::shared().setConsoleStream(stdout);
    platform::CrashReporter::resetForTesting();
  }

  // Runs `block` on the main actor, where controllers and their view contexts are used, driving
  // it from the test's thread until the block is done.
  static void onMainActor(const std::function<void()>& block) {
    bool done = false;
    std::exception_ptr error;
    platform::MainActor::post([&] {
      try {
        block();
      } catch (...) {
        error = std::current_exception();
      }
      done = true;
    });
    platform::MainActor::runUntil([&done] { return done; });
    if (error) std::rethrow_exception(error);
  }

  std::filesystem::path storeRoot() const { return device_.root() / "Stores"; }
  std::shared_ptr<PersistenceController> makeController(bool cloudKit = false) {
    return PersistenceController::make(false, storeRoot(), cloudKit);
  }

  // Every line written to the log files so far.
  std::string logText() const {
    platform::LogBackend::shared().flush();
    std::string text;
    for (const auto& entry : platform::FileManager::enumerateSkippingHiddenFiles(device_.root())) {
      if (entry.url.extension() == ".log")
        text += *platform::FileManager::contentsOfFile(entry.url);
    }
    return text;
  }

  TempDevice device_;
};

}  // namespace quillory::testing
