/*
 * Runs the shell from one scene object that outlives scene changes. Awake makes the engine
 * settings, registers four states and enters the first; each frame then updates the framework
 * services, the network clients and the current state, in that order. Pause and focus reach the
 * current state as input events with pooled arguments. A low-memory notice starts a coroutine that
 * frees memory in stages several seconds apart.
 */
#include "shell/game_main.h"

#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/lua/state.h"
#include "shell/event_args.h"
#include "shell/event_manager.h"
#include "content/resource_manager.h"
#include "foundation/performance_manager.h"
#include "foundation/pool_manager.h"
#include "foundation/timer_manager.h"
#include "foundation/zv_coroutine_mgr.h"
#include "network/skynet_client_manager.h"
#include "shell/game_constants.h"
#include "shell/game_update_mgr.h"
#include "platform/ui/ui_event.h"
#include "shell/startup_states.h"

namespace vandorill {

void GameMain::Awake() {
  s_Instance = this;
  vd::KeepAcrossSceneLoads(sceneObject());
  vd::Log::Info("[GameMain] created");
  InitEngineSettings();
  m_StateMgr = std::make_unique<FSM::FStateMachine<GameMain>>(this);
  m_StateMgr->AddState<GameFSM::SplashState>();
  m_StateMgr->AddState<GameFSM::UpdateState>();
  m_StateMgr->AddState<GameFSM::LoadingState>();
  m_StateMgr->AddState<GameFSM::MapState>();
  // Start enters the splash state at once, so its OnEnter runs inside Awake with the engine
  // settings already made. The state has to be registered first, or Start throws std::logic_error.
  m_StateMgr->Start<GameFSM::SplashState>();
}

void GameMain::InitEngineSettings() {
  vd::Application::SetRunInBackground(true);
  vd::Application::SetTargetFrameRate(Constants::GameConstants::DefaultRenderFrame);
  // The listener holds a reference instead of a bare this, so a notice does nothing once the
  // reference no longer yields an object.
  vd::Ref<GameMain> self = this;
  m_LowMemoryToken = vd::Application::AddLowMemoryListener([self] {
    if (GameMain* m = self.get()) m->OnDeviceLowMemory();
  });
  vd::QualitySettings::SetVSyncCount(0);
  vd::QualitySettings::SetSkinWeights(vd::SkinWeights::FourBones);
  vd::Screen::SetSleepTimeout(vd::Screen::NeverSleep);
  vd::Log::Info("[GameMain] engine settings: runInBackground=True targetFrameRate=60 vSyncCount=0 skinWeights=4 sleepTimeout=NeverSleep");
}

void GameMain::UpdateZVPlugins() {
  // In this order: performance manager (frame-start stamp), time-sliced task scheduler, timers.
  ZV::PerformanceManager::Instance()->ZVUpdate();
  ZV::Yield::ZVCoroutineMgr::Instance()->OnUpdate();
  ZV::TimerManager::Instance()->ZVUpdate();
}

void GameMain::Update() {
  UpdateZVPlugins();
  ZV::Network::SkynetClientManager::Instance()->ZVUpdate();
  // The frame time is passed on as fixed point: 0.5 seconds becomes 2147483648, which is 0.5 *
  // 2^32.
  if (m_StateMgr) m_StateMgr->Update(ToFixedPoint(vd::Time::deltaTime()));
}

void GameMain::LateUpdate() {
  if (m_StateMgr) m_StateMgr->LateUpdate(ToFixedPoint(vd::Time::deltaTime()));
}

void GameMain::FixedUpdate() {
  if (m_StateMgr) m_StateMgr->FixedUpdate(ToFixedPoint(vd::Time::fixedDeltaTime()));
}

void GameMain::OnApplicationPause(bool pause) {
  // Power save learns of the pause to restore the brightness it changed.
  ZV::PerformanceManager::Instance()->OnApplicationPause(pause);
  if (!m_StateMgr) return;
  // The argument is only lent to the state. Recycle sets value back to false and returns the
  // object to the pool, so a state must read it during OnEvent and not keep the pointer.
  auto args = Event::TEventArgs<Event::BoolValueArgs>::Get();
  args->value = pause;
  m_StateMgr->InputEvent(Constants::EventConstants::OnEnginePause, args.get());
  Event::TEventArgs<Event::BoolValueArgs>::Recycle(args);
}

void GameMain::OnApplicationFocus(bool focus) {
  if (!m_StateMgr) return;
  auto args = Event::TEventArgs<Event::BoolValueArgs>::Get();
  args->value = focus;
  m_StateMgr->InputEvent(Constants::EventConstants::OnEngineFocus, args.get());
  Event::TEventArgs<Event::BoolValueArgs>::Recycle(args);
}

void GameMain::OnApplicationQuit() { ZV::PerformanceManager::Instance()->OnApplicationQuit(); }

void GameMain::OnDestroy() {
  // Destroying the machine frees its states without calling OnExit; only Stop and a state change
  // do that.
  m_StateMgr.reset();
  vd::Application::RemoveLowMemoryListener(m_LowMemoryToken);
  // A newer GameMain may have taken the slot in its own Awake, and it must stay registered.
  if (s_Instance.get() == this) s_Instance.reset();
}

void GameMain::InputEvent(int eventID, vd::EventArgs* args) {
  if (m_StateMgr) m_StateMgr->InputEvent(eventID, args);
}

void GameMain::OnDeviceLowMemory() { StartCoroutine(ClearDeviceMemory()); }

vd::Routine GameMain::ClearDeviceMemory() {
  static const auto endOfFrame = std::make_shared<vd::WaitEndOfFrame>();
  static const auto threeSeconds = std::make_shared<vd::WaitForSeconds>(3.0f);
  co_yield endOfFrame;
  // Half of the idle instances of the pools unused for a while; one per frame, waited for.
  co_yield ZV::PoolManager::Instance()->CoroutineShrinkPool(50);
  co_yield threeSeconds;
  // The resource manager may not exist yet when the notice comes, and the same holds for the Lua
  // state below; the stage is then skipped while the waits still run.
  if (ZV::ResourceManager* resources = ZV::ResourceManager::Instance()) resources->ShrinkCache();
  co_yield threeSeconds;
  co_yield vd::Application::UnloadUnusedAssets();
  co_yield threeSeconds;
  if (vd::lua::MainState()) vd::lua::CollectGarbage();
  co_yield threeSeconds;
  vd::Application::CollectGarbage();
}

void RegisterShellComponentTypes() {
  vd::ComponentTypes::Register<GameMain>("vandorill.GameMain");
  vd::ComponentTypes::Register<GameUpdateMgr>("vandorill.GameUpdateMgr");
  // For a button of the scene that opens the update screen's debug panel.
  vd::ui::PersistentMethods::Register<GameUpdateMgr>("vandorill.GameUpdateMgr", "ShowDebugPanel",
                                                     &GameUpdateMgr::ShowDebugPanel);
}

}  // namespace vandorill
