/*
 * Drives the performance manager through simulated frames and checks its frame statistics, its
 * power-save mode, its low-memory event and its device grading. Time comes from the engine: Tick
 * starts a frame and updates the manager, while AdvanceRealTime lets time pass without a frame.
 * Calls to the Android side go to a recording bridge, on which a test scripts the expected calls
 * before the action that causes them. The settings are taken from JSON assets when the instance is
 * made, so assets have to be written before Instance is called. Engine, manager and resources are
 * shared by the whole program, and the fixture resets them around each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/system_registration.h"
#include "foundation/performance_manager.h"
#include "foundation/platform_util.h"
#include "platform/android/recording_bridge.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/resources.h"
#include "platform/input/input.h"
#include "platform/ui/event_system.h"
#include "tests/support/temp_files.h"

namespace fs = std::filesystem;
using namespace vd::android;
using ZV::PerformanceManager;
using ZV::Util::Platform::PlatformUtil;

namespace {

// Java class names as the bridge has to see them; a scripted call matches by this exact text.
constexpr const char* kGranter = "com.tarnwick.common.PermissionGranter";
constexpr const char* kSettings = "android.provider.Settings$System";

class PerformanceTest : public ::testing::Test {
 protected:
  // Leaves pm null on purpose: a test first writes the assets it needs and then creates the
  // instance, which would otherwise have read its settings from an empty directory.
  void SetUp() override {
    vd::Engine::Reset();
    PlatformUtil::ResetForTests();
    PerformanceManager::DestroyInstance();
    dir = vd::testing::FreshTempDir("perf");
    // Drops resources loaded by an earlier test, so that lookups go to the new directory.
    vd::Resources::UnloadAll();
    vd::Resources::SetRoot(dir.string());
    activity = rec->InstallActivity();
    PerformanceManager::SetTouchSource([this] { return touching; });
    vd::Application::SetTargetFrameRate(60);
  }
  void TearDown() override {
    // Runs for every test, so a call that departs from the script fails here even where the test
    // body does not ask the bridge about it.
    EXPECT_EQ(rec->Verify(), "");
    // The touch source captures the fixture, so it has to go before the fixture does; otherwise a
    // later update would call into a destroyed object.
    PerformanceManager::SetTouchSource(nullptr);
    PerformanceManager::DestroyInstance();
    PlatformUtil::ResetForTests();
    vd::Resources::UnloadAll();
    fs::remove_all(dir);
  }
  // The name serves both as the file name and as the end of the class name, so the two cannot
  // drift apart. The fields are inserted as raw JSON, which lets a test write values of the wrong
  // type.
  void Asset(const std::string& name, const std::string& fields) {
    std::ofstream(dir / (name + ".json")) << R"({"className":"ZV.Performance.)" << name << R"(","fields":)" << fields
                                          << "}";
  }
  // One frame of dt seconds, ticked as the main object does.
  void Tick(float dt) {
    // The frame has to start before the manager is updated, because the update measures the frame
    // that has just begun. pm must be set by then.
    vd::Engine::Get().StepFrame(dt);
    pm->ZVUpdate();
  }
  void ExpectBrightnessRead(const JValue& answer, bool fails = false) {
    auto resolver = RecordingBridge::MakeObject("android.content.ContentResolver");
    rec->ExpectCall(activity, "getContentResolver").Returns(resolver);
    // Held by reference so that the failure is added to this same expectation. When it throws, the
    // given answer is not delivered.
    auto& e = rec->ExpectStatic(kSettings, "getInt", {resolver, "screen_brightness"}).Returns(answer);
    if (fails) e.Throws("android.provider.Settings$SettingNotFoundException");
  }
  // Scripts one complete write: the permission is checked first, then the resolver is fetched and
  // the value stored, on the scale of 0 to 255.
  void ExpectBrightnessWrite(int32_t value) {
    rec->ExpectStatic(kGranter, "checkSystemWritePermission", {JValue(false)}).Returns(true);
    auto resolver = RecordingBridge::MakeObject("android.content.ContentResolver");
    rec->ExpectCall(activity, "getContentResolver").Returns(resolver);
    rec->ExpectStatic(kSettings, "putInt", {resolver, "screen_brightness", value});
  }
  // Enables the mode with a wait of 120 seconds, a brightness of a tenth and 10 frames per second.
  // The numbers in the power-save tests follow from these.
  void PowerSaveOn() { Asset("ZVPowerSaveData", R"({"m_Enable":true,"m_TriggerTime":120,"m_ScreenBrightness":0.1,"m_FrameRate":10})"); }

  vd::ScopedLogCapture log;
  std::shared_ptr<RecordingBridge> rec = std::make_shared<RecordingBridge>();
  // Has to stay below rec, because members are initialised in the order of their declaration and
  // this one is built from it.
  ScopedBridge scoped{rec};
  JObjectPtr activity;
  fs::path dir;
  bool touching = false;
  PerformanceManager* pm = nullptr;
};

}  // namespace

TEST_F(PerformanceTest, MissingAssetsGiveDefaultsAndBadFieldsAreReported) {
  pm = PerformanceManager::Instance();
  EXPECT_FALSE(pm->PowerSaveData().Enable());
  EXPECT_EQ(pm->PowerSaveData().TriggerTime(), 120);
  EXPECT_FLOAT_EQ(pm->PowerSaveData().ScreenBrightness(), 0.1f);
  EXPECT_EQ(pm->PowerSaveData().FrameRate(), 10);
  const auto& r = pm->ResourceData();
  EXPECT_EQ(r.MainCacheCapacity(), 256);
  EXPECT_EQ(r.AssetExpireTime(), 60);
  EXPECT_EQ(r.AssetShrinkInterval(), 90);
  EXPECT_TRUE(r.AutoShrinkPool());
  EXPECT_EQ(r.PoolShrinkInterval(), 90);
  EXPECT_EQ(r.PoolExpireTime(), 60);
  EXPECT_EQ(r.ShrinkPercentage(), 50);
  EXPECT_EQ(log->Count("no built-in ZVPowerSaveData"), 1u);
  EXPECT_FALSE(pm->EnablePowerSaveMode());

  // The instance keeps the settings it was created with, so it has to be destroyed and the
  // resources unloaded before the new files can take effect.
  PerformanceManager::DestroyInstance();
  vd::Resources::UnloadAll();
  Asset("ZVResourceData", R"({"m_MainCacheCapacity":512,"m_AutoShrinkPool":"yes","m_PoolExpireTime":30})");
  Asset("ZVPowerSaveData", R"({"m_Enable":true,"m_FrameRate":5000000000})");
  // The first half has already logged the missing assets; without clearing, they would be counted
  // below.
  log->Clear();
  pm = PerformanceManager::Instance();
  EXPECT_EQ(pm->ResourceData().MainCacheCapacity(), 512);
  EXPECT_EQ(pm->ResourceData().PoolExpireTime(), 30);
  EXPECT_TRUE(pm->ResourceData().AutoShrinkPool());
  EXPECT_EQ(pm->PowerSaveData().FrameRate(), 10);
  EXPECT_TRUE(pm->EnablePowerSaveMode());
  // One error for the text in m_AutoShrinkPool and one for 5000000000, which does not fit a 32-bit
  // integer. Both fields keep their defaults, true and 10, while the good fields beside them are
  // taken.
  EXPECT_EQ(log->Texts(vd::LogLevel::Error).size(), 2u);
}

TEST_F(PerformanceTest, IsBusyMeasuresFromTheFrameStart) {
  pm = PerformanceManager::Instance();
  Tick(0.016f);
  EXPECT_FALSE(pm->IsBusy(0.1));
  // Time passes inside the same frame here: 0.11 seconds exceed a budget of 0.1 but not one of
  // 0.2. The next Tick starts a new frame and the measure begins again.
  vd::Engine::Get().AdvanceRealTime(0.11);
  EXPECT_TRUE(pm->IsBusy(0.1));
  EXPECT_FALSE(pm->IsBusy(0.2));
  Tick(0.016f);
  EXPECT_FALSE(pm->IsBusy(0.1));
}

TEST_F(PerformanceTest, StuttersAgainstTheLastThreeFrames) {
  struct Case {
    float last;
    int64_t junk, bigJunk;
    float shutter;
  } cases[] = {{0.150f, 1, 1, 0.150f}, {0.090f, 1, 0, 0.090f}, {0.060f, 0, 0, 0}, {0.126f, 1, 1, 0.126f}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.last);
    vd::Engine::Reset();
    PerformanceManager::DestroyInstance();
    pm = PerformanceManager::Instance();
    // Fills the history of three frames that the next one is compared with.
    for (int i = 0; i < 3; ++i) Tick(0.016f);
    Tick(c.last);
    auto r = pm->getStatisticResult();
    EXPECT_EQ(r.junk, c.junk);
    EXPECT_EQ(r.bigJunk, c.bigJunk);
    EXPECT_NEAR(r.shutterTime, c.shutter, 1e-4);
  }
  // The first three ticks never count, however long they are.
  vd::Engine::Reset();
  PerformanceManager::DestroyInstance();
  pm = PerformanceManager::Instance();
  Tick(0.016f);
  Tick(0.5f);
  Tick(2.0f);
  EXPECT_EQ(pm->getStatisticResult().junk, 0);
}

TEST_F(PerformanceTest, StatisticsOverAnIntervalAndEmptyIntervals) {
  pm = PerformanceManager::Instance();
  pm->SetCpuUsage(70);
  for (int i = 0; i < 30; ++i) Tick(1.0f / 60);
  for (int i = 0; i < 30; ++i) Tick(1.0f / 20);
  for (int i = 0; i < 10; ++i) Tick(1.0f / 10);
  auto r = pm->getStatisticResult();
  EXPECT_EQ(r.fpsSampleCount, 70);
  // Of the 70 frames, 60 run at 18 per second or faster, namely those at 60 and at 20. Only the 30
  // at 60 per second reach 25.
  EXPECT_NEAR(r.fps18p, 60.0f / 70, 1e-6);
  EXPECT_NEAR(r.fps25p, 30.0f / 70, 1e-6);
  const float interval = 30.0f / 60 + 30.0f / 20 + 1.0f - 1.0f / 60;  // from the first tick
  // The steps add up to 3 seconds, less the first one of 1/60, which gives about 2.983. All 70
  // frames are still counted, so the average is about 23.5 per second.
  EXPECT_NEAR(r.intervalTime, interval, 1e-4);
  EXPECT_NEAR(r.avgFPS, 70 / interval, 1e-3);
  EXPECT_GT(r.slowSampleCount, 0);
  EXPECT_FLOAT_EQ(r.avgCPU, 70);
  EXPECT_EQ(r.cpu60p, 0);
  // A load of 70 is above 60 and below 80, so none of the samples fall under the first mark and
  // all fall under the second.
  EXPECT_EQ(r.cpu80p, 1);
  EXPECT_GE(r.peakMem, 0);

  // Right after: nothing counted, an interval of 0, and divisions by zero as they come.
  auto e = pm->getStatisticResult();
  EXPECT_EQ(e.fpsSampleCount, 0);
  EXPECT_EQ(e.slowSampleCount, 0);
  EXPECT_EQ(e.junk, 0);
  EXPECT_EQ(e.intervalTime, 0);
  EXPECT_TRUE(std::isnan(e.avgFPS));
  EXPECT_TRUE(std::isnan(e.fps18p));
  EXPECT_TRUE(std::isnan(e.shutter));
  EXPECT_TRUE(std::isnan(e.avgCPU));
  EXPECT_TRUE(std::isnan(e.avgMem));
  EXPECT_EQ(e.peakMem, 0);

  // Time without frames: rates of 0; a frame without slow samples: NaN processor figures.
  vd::Engine::Get().AdvanceRealTime(1.0);
  e = pm->getStatisticResult();
  // Zero frames over one second is a real rate of 0, unlike the 0 / 0 above.
  EXPECT_EQ(e.avgFPS, 0);
  EXPECT_EQ(e.shutter, 0);
  Tick(0.001f);
  e = pm->getStatisticResult();
  EXPECT_EQ(e.fpsSampleCount, 1);
  EXPECT_TRUE(std::isinf(e.avgFPS) || e.avgFPS > 0);
  // Processor samples are taken less often than frames; a frame of 1 ms brings none, so this share
  // is again 0 / 0.
  EXPECT_TRUE(std::isnan(e.cpu60p));
  e.clearValue();
  EXPECT_EQ(e.fpsSampleCount, 0);
  EXPECT_EQ(e.avgFPS, 0);
}

TEST_F(PerformanceTest, IdleEntersPowerSaveAndTouchRestores) {
  PowerSaveOn();
  pm = PerformanceManager::Instance();
  touching = true;
  Tick(0.016f);
  touching = false;
  const float touchedAt = pm->LastInputTime();
  // The idle time is now just over 119 seconds, still short of 120. No bridge call is scripted
  // yet, so entering too early would show up as an unexpected one.
  vd::Engine::Get().AdvanceRealTime(119.0);
  Tick(0.016f);
  EXPECT_FALSE(pm->IsInPowerSaveMode());
  ExpectBrightnessRead(128);
  ExpectBrightnessWrite(26);  // 0.1 of 255, rounded
  vd::Engine::Get().AdvanceRealTime(2.0);
  Tick(0.016f);
  EXPECT_TRUE(pm->IsInPowerSaveMode());
  EXPECT_EQ(vd::Application::targetFrameRate(), 10);
  EXPECT_EQ(rec->Remaining(), 0u);
  Tick(0.016f);  // stays in force without a touch, and asks nothing again

  // Leaving writes back the 128 that was read on entering. No second read is scripted, so the
  // value has to come from memory.
  ExpectBrightnessWrite(128);
  touching = true;
  Tick(0.016f);
  EXPECT_FALSE(pm->IsInPowerSaveMode());
  EXPECT_EQ(vd::Application::targetFrameRate(), 60);
  // The last input has moved on to the new touch, some 121 seconds after the first one.
  EXPECT_GT(pm->LastInputTime(), touchedAt + 120);
}

// Touches reach power save through the touch report, from the platform's pointer as the client
// connects it.
TEST_F(PerformanceTest, ThePlatformPointerReportsTouchesThatLeaveAndHoldOffPowerSave) {
  // Takes away the fixture's own source, so that a touch can reach the manager only by being
  // reported.
  PerformanceManager::SetTouchSource(nullptr);
  // Connected once, before the loop; the connection has to hold through the engine resets and new
  // instances that follow.
  ConnectTouchReports();
  struct Case {
    const char* what;
    std::function<void()> touch;
  } cases[] = {
      {"a direct press", [] {
         // Press and release both happen between two frames. A manager that merely looked at the
         // pointer during its update would miss them, so the touch has to be remembered until the
         // next Tick.
         vd::ui::EventSystem::PointerDown({4, 4});
         vd::ui::EventSystem::PointerUp({4, 4});
       }},
      {"a queued click", [] { vd::ui::EventSystem::QueueClick({4, 4}); }},
      {"an object's click", [] { vd::ui::Click(vd::SceneObject::Create("Button")); }},
      {"a finger of the input", [] {
         vd::input::Input::PostTouch(0, vd::input::TouchAction::Down, {4, 4});
         vd::input::Input::PostTouch(0, vd::input::TouchAction::Up, {4, 4});
       }},
  };
  PowerSaveOn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vd::Engine::Reset();
    PerformanceManager::DestroyInstance();
    pm = PerformanceManager::Instance();
    Tick(0.016f);
    ExpectBrightnessRead(128);
    ExpectBrightnessWrite(26);
    vd::Engine::Get().AdvanceRealTime(121.0);
    Tick(0.016f);
    ASSERT_TRUE(pm->IsInPowerSaveMode());
    // A frame without a touch must not end the mode, so the exit further down can be put down to
    // the touch.
    Tick(0.016f);
    EXPECT_TRUE(pm->IsInPowerSaveMode());
    ExpectBrightnessWrite(128);
    c.touch();
    Tick(0.016f);
    EXPECT_FALSE(pm->IsInPowerSaveMode());
    EXPECT_EQ(vd::Application::targetFrameRate(), 60);
    EXPECT_EQ(rec->Remaining(), 0u);
  }

  // A pointer held down is a touch in every frame: power save does not come.
  vd::Engine::Reset();
  PerformanceManager::DestroyInstance();
  pm = PerformanceManager::Instance();
  vd::ui::EventSystem::PointerDown({4, 4});
  // If the press at the start were the only touch, the idle time would pass 120 seconds by the
  // third round. No brightness calls are scripted, so entering the mode would also be caught by
  // the bridge.
  for (int i = 0; i < 3; ++i) {
    Tick(0.016f);
    vd::Engine::Get().AdvanceRealTime(100.0);
  }
  Tick(0.016f);
  EXPECT_FALSE(pm->IsInPowerSaveMode());
  EXPECT_GT(pm->LastInputTime(), 300.0f);
  vd::ui::EventSystem::PointerUp({4, 4});
  // The touch report and the pointer states are static and are not undone by TearDown, so later
  // tests depend on this clean-up.
  vd::ui::EventSystem::SetTouchReport(nullptr);
  vd::ui::EventSystem::Reset();
  vd::input::Input::Reset();
}

TEST_F(PerformanceTest, UnreadableBrightnessIsNotWrittenBackOnLeaving) {
  PowerSaveOn();
  pm = PerformanceManager::Instance();
  ExpectBrightnessRead(JValue{}, true);
  ExpectBrightnessWrite(26);
  // The asset has already enabled the mode. Switching it off first turns the next call into a real
  // change, which enters without waiting for the 120 seconds.
  pm->SetEnablePowerSaveMode(false);
  pm->SetEnablePowerSaveMode(true);  // enters at once
  EXPECT_TRUE(pm->IsInPowerSaveMode());
  EXPECT_EQ(rec->Remaining(), 0u);
  // No write is scripted for this step, so putting back a brightness that could not be read would
  // be reported by the bridge.
  pm->SetEnablePowerSaveMode(false);  // leaves: frame rate only
  EXPECT_FALSE(pm->IsInPowerSaveMode());
  EXPECT_EQ(vd::Application::targetFrameRate(), 60);
}

TEST_F(PerformanceTest, PauseAndQuitLeavePowerSave) {
  PowerSaveOn();
  pm = PerformanceManager::Instance();
  // The first round leaves by a pause and the second by quitting. The second round also shows that
  // the mode can be entered again after it was left.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ExpectBrightnessRead(200);
    ExpectBrightnessWrite(26);
    pm->SetEnablePowerSaveMode(false);
    pm->SetEnablePowerSaveMode(true);
    ExpectBrightnessWrite(200);
    if (round == 0) pm->OnApplicationPause(true);
    else pm->OnApplicationQuit();
    EXPECT_FALSE(pm->IsInPowerSaveMode());
    EXPECT_EQ(vd::Application::targetFrameRate(), 60);
    EXPECT_EQ(rec->Remaining(), 0u);
  }
  // Not in power save: pause, quit and switching off change nothing.
  pm->OnApplicationPause(false);
  pm->OnApplicationQuit();
  pm->SetEnablePowerSaveMode(false);
  EXPECT_EQ(vd::Application::targetFrameRate(), 60);
}

TEST_F(PerformanceTest, LowMemoryNoticeRaisesTheEventAndGradingIsRemembered) {
  pm = PerformanceManager::Instance();
  int raised = 0;
  int token = pm->OnLowMemory().Add([&] { ++raised; });
  vd::Engine::Get().SendLowMemory();
  EXPECT_EQ(raised, 1);
  // The handler refers to a local counter, while the manager lives until TearDown; removing it by
  // its token keeps it from being called after the counter is gone.
  pm->OnLowMemory().Remove(token);
  vd::Engine::Get().SendLowMemory();
  EXPECT_EQ(raised, 1);

  // An emulator's model name settles the grade by itself, so no other device value has to be
  // scripted. One read is expected for the two requests below.
  rec->ExpectGetStatic("android.os.Build", "MODEL").Returns("MuMu");
  EXPECT_EQ(pm->DeviceRealQuality(), ZV::DeviceQuality::High);
  EXPECT_EQ(pm->DeviceRealQuality(), ZV::DeviceQuality::High);  // graded once: no second call
}
