#include <gtest/gtest.h>

#include <filesystem>

#include "app/system_registration.h"
#include "foundation/game_config.h"
#include "platform/android/desktop_sdk.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/preferences.h"
#include "platform/core/resources.h"
#include "platform/sdk/crash_reporter.h"
#include "platform/ui/graphic.h"
#include "shell/event_manager.h"
#include "shell/game_main.h"
#include "shell/quick_sdk_manager.h"
#include "shell/startup_states.h"

using namespace vandorill;
namespace fs = std::filesystem;

namespace {
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd::Engine::Reset();
    QuickSDKManager::ResetForTests();
    vd::sdk::CrashReporter::Get().ResetForTests();
    dataDir = fs::temp_directory_path() / ("vd_startup_" + std::to_string(::getpid()));
    fs::remove_all(dataDir);
    fs::create_directories(dataDir);
    vd::Preferences::Open(dataDir.string());
    vd::Preferences::DeleteAll();
    vd::Resources::SetRoot(std::string(VD_SOURCE_DIR) + "/demo/content/Resources");
    RegisterSystemComponentTypes();
    RegisterSystemBindLists();
  }
  void TearDown() override {
    vd::android::DesktopSdk::SetPrivacyAnswer(std::nullopt);
    vd::Preferences::Close();
    fs::remove_all(dataDir);
  }
  GameMain* Start() {
    EXPECT_TRUE(vd::SceneManager::LoadScene("StartScene"));
    return GameMain::Instance();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) vd::Engine::Get().StepFrame(1.0f / 60.0f);
  }
  template <class S>
  bool In(GameMain* m) {
    return m->StateMachine()->GetCurrentState() == m->StateMachine()->GetState<S>();
  }
  fs::path dataDir;
};
}  // namespace

TEST_F(StartupTest, StoredConsentSkipsTheDialogAndUpdateStartsAfterTheFade) {
  vd::Preferences::SetInt("AgreePrivacy", 1);
  vd::android::DesktopSdk::SetPrivacyAnswer(vd::android::DesktopSdk::Privacy::Refuse);  // would block if asked
  vd::ScopedLogCapture log;
  GameMain* main = Start();
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(log->Contains("privacy dialog"));
  auto* logo = vd::SceneObject::Find("UIRoot/LogoPanel/Logo")->GetComponent<vd::ui::Image>();
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->color().a, 0.0f);
  // The configuration loads one frame after the entry, crash reporting one frame after that.
  Frames(1);
  EXPECT_FALSE(vd::sdk::CrashReporter::Get().started());
  Frames(1);
  EXPECT_TRUE(ZV::Conf::GameConfig::ChannelName().has_value());
  Frames(1);
  EXPECT_TRUE(vd::sdk::CrashReporter::Get().started());
  EXPECT_EQ(vd::sdk::CrashReporter::Get().settings().channel, "demo");
  Frames(110);
  EXPECT_TRUE(In<GameFSM::SplashState>(main));
  EXPECT_GT(logo->color().a, 0.8f);
  Frames(15);  // 2 s of fade
  EXPECT_TRUE(In<GameFSM::UpdateState>(main));
  EXPECT_FALSE(vd::SceneObject::Find("UIRoot/LogoPanel"));  // deactivated on exit
}

TEST_F(StartupTest, WithoutConsentNothingMovesUntilAgreementWhichIsStoredAndRunsOnce) {
  vd::android::DesktopSdk::SetPrivacyAnswer(vd::android::DesktopSdk::Privacy::Wait);
  GameMain* main = Start();
  Frames(300);
  EXPECT_TRUE(In<GameFSM::SplashState>(main));
  EXPECT_FALSE(vd::Preferences::HasKey("AgreePrivacy"));
  QuickSDKManager::Instance()->OnQuickPrivaceAgree("");
  EXPECT_EQ(vd::Preferences::GetInt("AgreePrivacy"), 1);
  Frames(125);
  ASSERT_TRUE(In<GameFSM::UpdateState>(main));
  // A later agreement (the dialog shown again) changes nothing.
  QuickSDKManager::Instance()->OnQuickPrivaceAgree("");
  Frames(200);
  EXPECT_TRUE(In<GameFSM::UpdateState>(main));
  // The stored consent was saved: it survives a reopen.
  vd::Preferences::Close();
  vd::Preferences::Open(dataDir.string());
  EXPECT_EQ(vd::Preferences::GetInt("AgreePrivacy"), 1);
}

TEST_F(StartupTest, EventTwelveLeadsToExactlyOneChangeInTheNextFrameStep) {
  vd::Preferences::SetInt("AgreePrivacy", 1);
  GameMain* main = Start();
  Frames(130);
  ASSERT_TRUE(In<GameFSM::UpdateState>(main));
  EventManager::Instance()->SendEvent(Constants::EventConstants::FinishUpdateGame);
  EventManager::Instance()->SendEvent(Constants::EventConstants::FinishUpdateGame);
  EXPECT_TRUE(In<GameFSM::UpdateState>(main));
  Frames(1);
  EXPECT_TRUE(In<GameFSM::LoadingState>(main));
}
