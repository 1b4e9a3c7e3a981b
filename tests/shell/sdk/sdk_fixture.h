#pragma once
// Both SDK bridges made afresh on an empty engine, with the log captured and a bridge of the
// test's choice installed.
#include <gtest/gtest.h>

#include <memory>

#include "platform/android/bridge.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "shell/open_ad_manager.h"
#include "shell/quick_sdk_manager.h"
#include "tests/support/host_reset.h"

inline constexpr const char* kActivity = "com.tarnwick.vandorill.QuickOpenAdPlayerActivity";

class SdkFixture : public ::testing::Test {
 protected:

  explicit SdkFixture(std::shared_ptr<vd::android::Bridge> bridge) : bridge_(bridge), scoped_(std::move(bridge)) {}

  void SetUp() override {
    vd::testing::ResetHost();
    Frames(1);  // drains messages left by earlier tests
    quick = QuickSDKManager::Instance();
    ads = OpenADManager::Instance();
    log->Clear();
  }
  void TearDown() override { vd::testing::ResetHost(); }

  static void Frames(int n) {
    for (int i = 0; i < n; ++i) vd::Engine::Get().StepFrame(1.0f / 60);
  }
  static void Post(const std::string& method, const std::string& text) {
    vd::PlatformMessages::Post("SingletonManagers", method, text);
  }

  vd::ScopedLogCapture log;
  QuickSDKManager* quick = nullptr;
  OpenADManager* ads = nullptr;
  std::shared_ptr<vd::android::Bridge> bridge_;

 private:
  vd::android::ScopedBridge scoped_;
};
