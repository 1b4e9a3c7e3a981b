#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/system_registration.h"
#include "foundation/coroutine_manager.h"
#include "foundation/game_config.h"
#include "network/chat_manager.h"
#include "platform/android/desktop_sdk.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/preferences.h"
#include "platform/core/resources.h"
#include "platform/lua/state.h"
#include "platform/sdk/crash_reporter.h"
#include "platform/ui/graphic.h"
#include "script_host/bind_lists.h"
#include "script_host/lua_facade.h"
#include "script_host/zv_lua_script_mng.h"
#include "shell/event_manager.h"
#include "shell/game_main.h"
#include "shell/quick_sdk_manager.h"
#include "shell/startup_states.h"
#include "tests/support/host_reset.h"

using namespace vandorill;
namespace fs = std::filesystem;

namespace {
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd::testing::ResetHost();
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

TEST_F(StartupTest, DestroyingTheMainObjectInTheUpdateStateTakesItsHandlerOffTheBus) {
  vd::Preferences::SetInt("AgreePrivacy", 1);
  GameMain* main = Start();
  Frames(130);
  ASSERT_TRUE(In<GameFSM::UpdateState>(main));
  vd::Object::DestroyImmediate(main->sceneObject());
  ASSERT_EQ(GameMain::Instance(), nullptr);
  // The destroyed state is no longer called.
  EventManager::Instance()->SendEvent(Constants::EventConstants::FinishUpdateGame);
  Frames(1);
  // A new main object goes through the update state as the first one would have.
  vd::Engine::Reset();
  main = Start();
  Frames(130);
  ASSERT_TRUE(In<GameFSM::UpdateState>(main));
  EventManager::Instance()->SendEvent(Constants::EventConstants::FinishUpdateGame);
  Frames(1);
  EXPECT_TRUE(In<GameFSM::LoadingState>(main));
}

namespace {
// The start-up with a script host of its own: the main script from memory, the host and the
// script state fresh for each test.
class ScriptedStartupTest : public StartupTest {
 protected:
  void SetUp() override {
    ResetHost();
    StartupTest::SetUp();
    ZvLuaScriptMng::SetSourceReader([this](const std::string& path) -> std::optional<std::vector<uint8_t>> {
      if (path != "Lua/main.txt") return std::nullopt;
      mainReadAt = vd::Time::frameCount();
      return std::vector<uint8_t>(kMain.begin(), kMain.end());
    });
  }
  void TearDown() override {
    ZvLuaScriptMng::SetSourceReader(nullptr);
    ResetHost();
    StartupTest::TearDown();
  }
  static void ResetHost() {
    vd::Engine::Reset();
    ZV::CoroutineManager::ResetForTests();
    Lua::LuaFacade::Clear();
    ZvLuaScriptMng::ResetForTests();
    vd::lua::ResetForTests();
    ZV::Script::ClearAddedBindLists();
  }
  // Into the loading state (event 12 in the update state); the frame in which it was entered.
  int ToLoading(GameMain* main) {
    Frames(130);
    EXPECT_TRUE(In<GameFSM::UpdateState>(main));
    EventManager::Instance()->SendEvent(Constants::EventConstants::FinishUpdateGame);
    Frames(1);
    EXPECT_TRUE(In<GameFSM::LoadingState>(main));
    return vd::Time::frameCount();
  }
  // Frames until the map state is current (at most `limit`); the frame in which it was entered.
  int ToMap(GameMain* main, int limit = 600) {
    for (int i = 0; i < limit && !In<GameFSM::MapState>(main); ++i) Frames(1);
    EXPECT_TRUE(In<GameFSM::MapState>(main));
    return vd::Time::frameCount();
  }
  lua_State* L() const { return vd::lua::MainState(); }
  int Global(const char* name) const {
    lua_getglobal(L(), name);
    int v = static_cast<int>(lua_tointeger(L(), -1));
    lua_pop(L(), 1);
    return v;
  }

  static constexpr std::string_view kMain = R"(
    updates, lites, pauses = 0, 0, {}
    function Update() updates = updates + 1 end
    function LateUpdate() end
    function FixedUpdate() end
    function LiteUpdate() lites = lites + 1 end
    function OnApplicationPause(p) pauses[#pauses + 1] = tostring(p) end
  )";
  int mainReadAt = -1;
};

// What the loading routine sends on the bus, with the frame and the game time of each.
struct BusRecorder {
  struct Seen {
    int event;
    int progress;
    std::string text;
    int frame;
    float time;
  };
  std::vector<Seen> seen;
  std::string text;
  void OnState(vd::EventArgs* a) {
    if (auto* s = dynamic_cast<Event::GameLoadStateArgs*>(a)) text = s->StateText;
  }
  void OnProgress(vd::EventArgs* a) {
    auto* p = dynamic_cast<Event::GameLoadProgressArgs*>(a);
    seen.push_back({14, p ? p->Progress : -1, text, vd::Time::frameCount(), vd::Time::time()});
  }
  void OnCompleted(vd::EventArgs*) { seen.push_back({15, -1, "", vd::Time::frameCount(), vd::Time::time()}); }
};
}  // namespace

TEST_F(ScriptedStartupTest, TheLoadingRoutineTakesItsStepsInTheirFrames) {
  vd::Preferences::SetInt("AgreePrivacy", 1);
  GameMain* main = Start();
  BusRecorder bus;
  auto* events = EventManager::Instance();
  using C = Constants::EventConstants;
  events->AddListener(C::SetUpGameStateChanged, EventManager::Handler(&bus, &BusRecorder::OnState));
  events->AddListener(C::SetUpGameProgressChanged, EventManager::Handler(&bus, &BusRecorder::OnProgress));
  events->AddListener(C::SetUpGameCompleted, EventManager::Handler(&bus, &BusRecorder::OnCompleted));
  const int entered = ToLoading(main);
  const int map = ToMap(main);
  events->RemoveListener(C::SetUpGameStateChanged, EventManager::Handler(&bus, &BusRecorder::OnState));
  events->RemoveListener(C::SetUpGameProgressChanged, EventManager::Handler(&bus, &BusRecorder::OnProgress));
  events->RemoveListener(C::SetUpGameCompleted, EventManager::Handler(&bus, &BusRecorder::OnCompleted));

  ASSERT_EQ(bus.seen.size(), 6u);
  const std::vector<std::pair<int, std::string>> texts = {
      {5, "正在加载基础资源·..."}, {30, "正在解析脚本文件·..."}, {60, "正在加载战斗资源·..."},
      {80, "正在渲染游戏图像·..."}, {80, "正在进入游戏场景·..."}};
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(bus.seen[i].progress, texts[i].first) << i;
    EXPECT_EQ(bus.seen[i].text, texts[i].second) << i;
  }
  EXPECT_EQ(bus.seen[0].frame, entered + 1);  // one frame of wait first
  EXPECT_EQ(bus.seen[1].frame, entered + 2);  // no bundle to load, then a frame of wait
  // The main script runs in the first frame in which the host has started, and 60 comes with it.
  EXPECT_GE(mainReadAt, bus.seen[1].frame);
  EXPECT_EQ(bus.seen[2].frame, mainReadAt);
  EXPECT_EQ(bus.seen[3].frame, mainReadAt + 2);  // the one-frame game-data routine, then a frame
  EXPECT_EQ(bus.seen[4].frame, bus.seen[3].frame);
  // Event 15 after 0.2 s of game time, then the scene load, then two frames.
  EXPECT_EQ(bus.seen[5].event, 15);
  const float waited = bus.seen[5].time - bus.seen[4].time;
  EXPECT_GE(waited, 0.2f - 1e-4f);
  EXPECT_LT(waited, 0.2f + 1.0f / 60);
  EXPECT_TRUE(vd::SceneObject::Find("Cameras"));
  EXPECT_EQ(map, bus.seen[5].frame + 4);
}

TEST_F(ScriptedStartupTest, TheMapStateCallsTheLiteHookInFramesDivisibleByFifteen) {
  vd::Preferences::SetInt("AgreePrivacy", 1);
  GameMain* main = Start();
  ToLoading(main);
  ToMap(main);
  ASSERT_NE(L(), nullptr);
  std::vector<int> liteFrames;
  const int updates = Global("updates");
  // Any 45 frames in a row hold exactly three multiples of 15, wherever the map state began.
  for (int i = 0; i < 45; ++i) {
    const int lites = Global("lites");
    Frames(1);
    if (Global("lites") != lites) liteFrames.push_back(vd::Time::frameCount());
  }
  EXPECT_EQ(Global("updates"), updates + 45);
  ASSERT_EQ(liteFrames.size(), 3u);
  for (int f : liteFrames) EXPECT_EQ(f % 15, 0) << f;
  EXPECT_EQ(liteFrames[1] - liteFrames[0], 15);
  EXPECT_EQ(liteFrames[2] - liteFrames[1], 15);
}

TEST_F(ScriptedStartupTest, APauseBeforeTheScriptHostStartsReachesOnlyTheChatClient) {
  auto* main = vd::SceneObject::Create("GameMain")->AddComponent<GameMain>();
  main->StateMachine()->ChangeState<GameFSM::MapState>();
  ASSERT_TRUE(In<GameFSM::MapState>(main));
  ZvLuaScriptMng::Instance()->InitializeLuaSvrAsync();  // starting, not started
  ASSERT_FALSE(ZvLuaScriptMng::Instance()->Initialized());
  ZV::Chat::ChatManager::DestroyInstance();
  vd::ScopedLogCapture log;
  vd::Engine::Get().SendPause(true);
  EXPECT_TRUE(ZV::Chat::ChatManager::HasInstance());  // the chat client was told
  EXPECT_TRUE(log->Texts(vd::LogLevel::Error).empty());
  // Once the host runs the main script, a pause reaches the script as well.
  for (int i = 0; i < 300 && !ZvLuaScriptMng::Instance()->Initialized(); ++i) Frames(1);
  ASSERT_TRUE(ZvLuaScriptMng::Instance()->Initialized());
  ZvLuaScriptMng::Instance()->InitializeZvLuaScriptMng();
  vd::Engine::Get().SendPause(false);
  lua_getglobal(L(), "pauses");
  ASSERT_EQ(lua_rawlen(L(), -1), 1u);  // only the notice after the start
  lua_rawgeti(L(), -1, 1);
  EXPECT_STREQ(lua_tostring(L(), -1), "false");
  lua_pop(L(), 2);
}
