/*
 * Checks the main object from its creation through its frames to its destruction, and the set-up
 * of the crash reporter. Adding the component makes the state machine and enters the first state
 * at once. After that the engine's frames, pause, focus and low-memory notices reach the
 * component, which steps the managers and passes the calls on to the current state. Most tests
 * replace that state with a probe that writes to a local log. The managers are singletons that
 * outlive a test, so the order test destroys them before and after its run.
 */
#include <gtest/gtest.h>

#include "content/resource_manager.h"
#include "foundation/performance_manager.h"
#include "foundation/timer_manager.h"
#include "foundation/zv_coroutine_mgr.h"
#include "network/skynet_client_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "platform/sdk/crash_reporter.h"
#include "shell/crash_report_init.h"
#include "shell/event_args.h"
#include "shell/game_constants.h"
#include "shell/game_main.h"
#include "shell/startup_states.h"

using namespace vandorill;

namespace {
// Records what the main object forwards to the current state.
struct Probe : GameFSM::BaseState {
  std::vector<std::string>* log = nullptr;
  void OnEvent(int id, vd::EventArgs* a) override {
    // The cast gives null for a missing argument or one of another class, and both are logged as
    // "false". The test therefore also checks that seen is not null.
    auto* b = dynamic_cast<Event::BoolValueArgs*>(a);
    log->push_back(std::to_string(id) + ":" + (b && b->value ? "true" : "false"));
    // Keeps the bare pointer after the call. The test reads it later, when the object is back in
    // the pool, which still owns it.
    seen = b;
  }
  void OnUpdate(FixedPoint dt) override { log->push_back("update:" + std::to_string(dt)); }
  void OnLateUpdate(FixedPoint) override { log->push_back("late"); }
  void OnFixedUpdate(FixedPoint dt) override { log->push_back("fixed:" + std::to_string(dt)); }
  Event::BoolValueArgs* seen = nullptr;
};

class GameMainTest : public ::testing::Test {
 protected:
  void SetUp() override { vd::Engine::Reset(); }
};
}  // namespace

TEST_F(GameMainTest, CreationMakesSettingsAndEntersSplashBeforeFirstFrame) {
  vd::ScopedLogCapture log;
  auto* go = vd::SceneObject::Create("GameMain");
  auto* main = go->AddComponent<GameMain>();
  EXPECT_EQ(GameMain::Instance(), main);
  EXPECT_TRUE(vd::Application::runInBackground());
  EXPECT_EQ(vd::Application::targetFrameRate(), 60);
  EXPECT_EQ(vd::QualitySettings::vSyncCount(), 0);
  EXPECT_EQ(vd::QualitySettings::skinWeights(), vd::SkinWeights::FourBones);
  EXPECT_EQ(vd::Screen::sleepTimeout(), vd::Screen::NeverSleep);
  ASSERT_NE(main->StateMachine(), nullptr);
  EXPECT_EQ(main->StateMachine()->GetCurrentState(), main->StateMachine()->GetState<GameFSM::SplashState>());
  EXPECT_NE(main->StateMachine()->GetState<GameFSM::MapState>(), nullptr);
  EXPECT_TRUE(log->Contains("[SplashState] entered at frame 0"));
  // It survives a scene change.
  EXPECT_EQ(go->scene()->name(), "KeepAcrossSceneLoads");
}

TEST_F(GameMainTest, ForwardsFramesAndPooledPauseFocusArgs) {
  auto* main = vd::SceneObject::Create("GameMain")->AddComponent<GameMain>();
  std::vector<std::string> log;
  // A probe state takes over as the current state.
  auto* fsm = main->StateMachine();
  // A running machine refuses Start, so the splash state has to be stopped before the probe can
  // take over. The probe's log must be set before the first frame, since it writes through that
  // pointer unchecked.
  fsm->Stop();
  fsm->AddState<Probe>();
  fsm->GetState<Probe>()->log = &log;
  fsm->Start<Probe>();
  vd::Engine::Get().StepFrame(0.02f);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "fixed:" + std::to_string(ToFixedPoint(0.02f)));
  EXPECT_EQ(log[1], "update:" + std::to_string(ToFixedPoint(0.02f)));
  EXPECT_EQ(log[2], "late");

  log.clear();
  size_t idle = Event::TEventArgs<Event::BoolValueArgs>::IdleCount();
  main->OnApplicationPause(true);
  main->OnApplicationFocus(false);
  EXPECT_EQ(log, (std::vector<std::string>{"1000:true", "1001:false"}));
  // The argument came from the pool and is back in it, cleared.
  auto* probe = fsm->GetState<Probe>();
  ASSERT_NE(probe->seen, nullptr);
  EXPECT_FALSE(probe->seen->value);
  // An empty pool makes one object for the first call and uses it again for the second, so it ends
  // with 1 idle. A pool that had 3 idle ends with 3.
  EXPECT_EQ(Event::TEventArgs<Event::BoolValueArgs>::IdleCount(), std::max<size_t>(idle, 1));

  // The engine's notices take the same way.
  log.clear();
  vd::Engine::Get().SendPause(false);
  vd::Engine::Get().SendFocus(true);
  EXPECT_EQ(log, (std::vector<std::string>{"1000:false", "1001:true"}));

  // After destruction pause and focus do nothing.
  vd::Object::DestroyImmediate(main->sceneObject());
  EXPECT_EQ(GameMain::Instance(), nullptr);
  log.clear();
  idle = Event::TEventArgs<Event::BoolValueArgs>::IdleCount();
  vd::Engine::Get().SendPause(true);
  vd::Engine::Get().SendFocus(false);
  vd::Engine::Get().StepFrame(0.02f);
  // The message is built just when the check fails, so front() is not called on an empty log.
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_EQ(Event::TEventArgs<Event::BoolValueArgs>::IdleCount(), idle);  // no argument was taken
}

namespace {
// Logs once each time it is resumed and never ends, so it lasts until its scheduler is destroyed.
// The log it points to has to live that long.
vd::Routine StepsOfTheScheduler(std::vector<std::string>* log) {
  for (;;) {
    log->push_back("scheduler");
    co_yield nullptr;
  }
}
// Records that the state ran, and whether the network manager had been stepped (made) before it.
struct OrderProbe : GameFSM::BaseState {
  std::vector<std::string>* log = nullptr;
  void OnUpdate(FixedPoint) override {
    // HasInstance asks without making the manager, where Instance would create it and spoil the
    // observation. This works just when no manager exists at the start of the test.
    log->push_back(ZV::Network::SkynetClientManager::HasInstance() ? "network, state" : "state");
  }
};
}  // namespace

TEST_F(GameMainTest, EachFrameStepsPerformanceSchedulerTimersNetworkThenTheState) {
  // An instance left over from another test would make the first frame look like a later one, and
  // old timers or routines could still run.
  ZV::Network::SkynetClientManager::DestroyInstance();
  ZV::Yield::ZVCoroutineMgr::DestroyInstance();
  ZV::TimerManager::DestroyInstance();
  std::vector<std::string> log;
  auto network = [] { return ZV::Network::SkynetClientManager::HasInstance() ? " after network" : ""; };
  ZV::PerformanceManager::SetTouchSource([&] {
    log.push_back(std::string("performance") + network());
    return false;
  });
  auto* main = vd::SceneObject::Create("GameMain")->AddComponent<GameMain>();
  auto* fsm = main->StateMachine();
  fsm->Stop();
  fsm->AddState<OrderProbe>();
  fsm->GetState<OrderProbe>()->log = &log;
  fsm->Start<OrderProbe>();
  ZV::Yield::ZVCoroutineMgr::Instance()->StartCoroutine(StepsOfTheScheduler(&log));
  ZV::TimerManager::Instance()->AddLoopTimer(0, [&](std::any&) { log.push_back(std::string("timers") + network()); });
  // Drops whatever creation and registration have logged, so that the comparison below starts with
  // the first frame.
  log.clear();
  vd::Engine::Get().StepFrame(1.0f / 60);
  // In the first frame neither performance nor timers carries " after network", yet the state
  // already finds the manager. It is therefore made between the timers and the state. In the
  // second frame it exists from the start, so both carry the suffix.
  EXPECT_EQ(log, (std::vector<std::string>{"performance", "scheduler", "timers", "network, state"}));
  log.clear();
  vd::Engine::Get().StepFrame(1.0f / 60);
  EXPECT_EQ(log, (std::vector<std::string>{"performance after network", "scheduler", "timers after network",
                                           "network, state"}));
  // The touch source, the routine and the timer all refer to locals of this test, so they have to
  // be removed before it returns.
  ZV::PerformanceManager::SetTouchSource(nullptr);
  vd::Object::DestroyImmediate(main->sceneObject());
  ZV::Yield::ZVCoroutineMgr::DestroyInstance();
  ZV::TimerManager::DestroyInstance();
}

TEST_F(GameMainTest, LowMemoryRoutinesEachRunTheirStepsOnScaledTime) {
  auto* main = vd::SceneObject::Create("GameMain")->AddComponent<GameMain>();
  (void)main;
  for (int i = 0; i < 200; ++i) vd::Engine::Get().StepFrame(1.0f / 60.0f);  // past the splash state's routines
  const size_t base = vd::Engine::Get().RoutineCount();
  vd::Engine::Get().SendLowMemory();
  for (int i = 0; i < 60; ++i) vd::Engine::Get().StepFrame(1.0f / 60.0f);  // 1 s later, a second one
  vd::Engine::Get().SendLowMemory();
  EXPECT_EQ(vd::Engine::Get().RoutineCount(), base + 2);
  // 12 s of waits after the end of the first frame; the second ends one second later.
  for (int i = 0; i < 11 * 60 + 5; ++i) vd::Engine::Get().StepFrame(1.0f / 60.0f);
  EXPECT_EQ(vd::Engine::Get().RoutineCount(), base + 1);
  for (int i = 0; i < 2 * 60; ++i) vd::Engine::Get().StepFrame(1.0f / 60.0f);
  EXPECT_EQ(vd::Engine::Get().RoutineCount(), base);
}

TEST_F(GameMainTest, LowMemoryRoutineShrinksTheResourceCacheAfterThreeSeconds) {
  vd::ScopedLogCapture log;
  vd::SceneObject::Create("GameMain")->AddComponent<GameMain>();
  auto& cache = ZV::ResourceManager::Instance()->GetResourceCache();
  std::vector<std::shared_ptr<vd::Asset>> assets;
  for (const char* path : {"old", "mid", "new"}) {
    assets.push_back(std::make_shared<vd::TextAsset>(path, std::vector<uint8_t>{}));
    // The frame after each add puts the three entries 0.25 s apart, so "new" is the most recent
    // when the cache is shrunk.
    cache.AddResource(path, assets.back(), true);
    vd::Engine::Get().StepFrame(0.25f);
  }
  vd::Engine::Get().SendLowMemory();
  for (int i = 0; i < 12; ++i) vd::Engine::Get().StepFrame(0.25f);  // the end of the first frame and 2.75 s
  EXPECT_EQ(cache.MainAssetCache().size(), 3u);
  // The thirteenth frame completes 3 s of waiting. Two entries then move to the expired cache, and
  // the newest stays in the main one.
  vd::Engine::Get().StepFrame(0.25f);
  ASSERT_EQ(cache.MainAssetCache().size(), 1u);
  EXPECT_TRUE(cache.MainAssetCache().contains("new"));
  EXPECT_EQ(cache.ExpiredAssetCache().size(), 2u);
}

TEST(CrashReportInitTest, ConfiguresTheSdkInOrderAndStartsIt) {
  auto& sdk = vd::sdk::CrashReporter::Get();
  // The reporter is shared, so its record is emptied first; otherwise calls from elsewhere would
  // appear in the exact list below. Start has to come last in it, after the settings.
  sdk.ResetForTests();
  CrashReportInit::Init("demo", "1.0.0", "device-1", Constants::GameConstants::GetCrashReportAppID());
  EXPECT_EQ(sdk.calls(), (std::vector<std::string>{"SetDebugLog", "SetDefaultData", "SetAutoReportLevel",
                                                   "SetQuitAfterReport", "SetLogCallback", "Start"}));
  auto s = sdk.settings();
  EXPECT_FALSE(s.debugLog);
  EXPECT_EQ(s.channel, "demo");
  EXPECT_EQ(s.user, "device-1");
  EXPECT_EQ(s.delayMs, 0);
  EXPECT_FALSE(s.quitAfterReport);
  EXPECT_FALSE(s.logCallbackRegistered);
  EXPECT_TRUE(sdk.started());
  EXPECT_EQ(sdk.appId().size(), 10u);
}
