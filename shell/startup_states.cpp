/*
 * Carries the game from launch to play through four states, each asking its owner for the next
 * when its work is done. The splash starts the SDK and the config load once consent is stored, and
 * leaves after the logo time; the update state waits for an event; loading is a routine that ends
 * in the main scene; the map state passes frame, pause and focus calls to the scripts and the
 * chat. Later states rely on what earlier ones prepared, such as the loaded config and the
 * initialised script host.
 */
#include "shell/startup_states.h"

#include "foundation/game_config.h"
#include "foundation/scene_extensions.h"
#include "content/bundle_manager.h"
#include "content/zv_game_updater.h"
#include "foundation/yield_helper.h"
#include "network/chat_manager.h"
#include "platform/assets/asset_types.h"
#include "script_host/lua_facade.h"
#include "script_host/zv_lua_script_mng.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/preferences.h"
#include "platform/tween/tween.h"
#include "platform/ui/graphic.h"
#include "shell/crash_report_init.h"
#include "shell/event_manager.h"
#include "shell/game_constants.h"
#include "shell/game_update_mgr.h"
#include "shell/quick_sdk_manager.h"

namespace vandorill::GameFSM {

namespace {
void LogEntered(const char* state) {
  vd::Log::Info(std::string("[") + state + "] entered at frame " + std::to_string(vd::Time::frameCount()));
}
}  // namespace

// ------------------------------------------------------------------ splash

void SplashState::OnEnter(vd::EventArgs*) {
  LogEntered("SplashState");
  m_LogoPanel = vd::SceneObject::Find("UIRoot/LogoPanel");
  if (m_LogoPanel) {
    if (vd::Transform* logo = m_LogoPanel->transform()->Find("Logo")) m_Logo = logo->sceneObject()->GetComponent<vd::ui::Image>();
  }
  // Starts the logo fully transparent, so that the fade in BeginStartUp has the whole way from 0
  // to 1 to go.
  if (m_Logo) {
    vd::Color c = m_Logo->color();
    c.a = 0;
    m_Logo->SetColor(c);
  }
  // Consent stored by an earlier run skips the dialog and goes straight to start-up.
  if (vd::Preferences::GetInt(kAgreePrivacy) == 1) {
    BeginStartUp();
    return;
  }
  QuickSDKManager* sdk = QuickSDKManager::Instance();
  if (!sdk) return;
  sdk->ShowPrivacy();
  // No refusal callback: without agreement start-up stays on the logo.
  vd::Ref<GameMain> main = Context();
  // The callback may come long after this call, so it tests main before it touches any member: the
  // state does not outlive its main object.
  sdk->SetQuickPrivaceSuccessCallback([this, main] {
    if (!main || m_StartUpBegun) return;  // a later agreement (the dialog shown again) changes nothing
    // Stored and saved before start-up goes on, so the next launch finds the value 1 and shows no
    // dialog.
    vd::Preferences::SetInt(kAgreePrivacy, 1);
    vd::Preferences::Save();
    BeginStartUp();
  });
}

// Runs two things side by side: Initialize as a routine, and the logo time, whose end calls
// OnSplashCompleted. The flag is set first, so a repeated agreement finds it and returns.
void SplashState::BeginStartUp() {
  m_StartUpBegun = true;
  // Both ways into this method have the consent stored already, so InitSDK comes after it.
  if (QuickSDKManager* sdk = QuickSDKManager::Instance()) sdk->InitSDK();
  GameMain* main = Context();
  main->StartCoroutine(Initialize());
  vd::Ref<GameMain> alive = main;
  auto complete = [this, alive] {
    if (alive) OnSplashCompleted();
  };
  if (m_Logo) {
    // DOFade may answer null; then control falls through to the timed wait below, and the splash
    // still ends.
    if (auto tween = vd::tween::DOFade(m_Logo.get(), 1.0f, s_LogoFadeTime)) {
      tween->OnComplete(complete);
      return;
    }
  }
  // No logo to fade: wait the same time.
  main->StartCoroutine([](vd::Ref<GameMain> m, SplashState* self) -> vd::Routine {
    // The lambda captures nothing and takes its values as parameters, because these are copied
    // into the coroutine frame, while captures would vanish with the temporary lambda at the first
    // suspension.
    co_yield std::make_shared<vd::WaitForSeconds>(s_LogoFadeTime);
    if (m) self->OnSplashCompleted();
  }(alive, this));
}

vd::Routine SplashState::Initialize() {
  co_yield nullptr;
  // Must come before CrashReportInit, which is given the channel name and version from this
  // config. UpdateState also reads its URL from it, and the two-second splash leaves time for the
  // load.
  ZV::Conf::GameConfig::Load();
  co_yield nullptr;
  CrashReportInit::Init(ZV::Conf::GameConfig::ChannelName().value_or(""), ZV::Conf::GameConfig::GitVersion().value_or(""),
                        vd::Application::deviceUniqueIdentifier(), Constants::GameConstants::GetCrashReportAppID());
}

void SplashState::OnSplashCompleted() {
  // Only from the splash state: start-up never goes backwards.
  if (Owner() && Owner()->IsRunning() && Context()->StateMachine()->GetCurrentState() == this)
    Owner()->ChangeState<UpdateState>();
}

void SplashState::OnExit() {
  ZVSceneObjectExtension::ZVSetActive(m_LogoPanel.get(), false);
  m_LogoPanel.reset();
  m_Logo.reset();
}

// ------------------------------------------------------------------ update

void UpdateState::OnEnter(vd::EventArgs*) {
  LogEntered("UpdateState");
  // The flag is cleared and the listener added before BeginUpdate, so that an update which
  // finishes at once is still noticed.
  m_UpdateCompleted = false;
  m_UpdatePanel = vd::SceneObject::Find("UIRoot/UpdatePanel");
  m_UpdateMgr = m_UpdatePanel ? m_UpdatePanel->GetComponent<GameUpdateMgr>() : nullptr;
  ZV::ZVGameUpdater* updater = ZV::ZVGameUpdater::Instance();
  updater->SetUpdateHandler(m_UpdateMgr.get());
  updater->SetIsOnlineGame(Constants::GameConstants::IsOnlineGame);
  updater->SetResourceID(Constants::GameConstants::ResourceUpdateID);
  updater->SetUpdateURL(ZV::Conf::GameConfig::UpdateURL().value_or(""));
  EventManager::Instance()->AddListener(Constants::EventConstants::FinishUpdateGame, EventManager::Handler(this, &UpdateState::OnUpdateCompleted));
  m_Listening = true;
  updater->BeginUpdate();
}

// Only notes the event. The state change waits for the next OnUpdate, so OnExit does not remove
// this listener while the bus is still calling it.
void UpdateState::OnUpdateCompleted(vd::EventArgs*) { m_UpdateCompleted = true; }

void UpdateState::OnUpdate(FixedPoint) {
  if (m_UpdateCompleted) Owner()->ChangeState<LoadingState>();
}

// Reached from both OnExit and the destructor; m_Listening makes the second call do nothing.
void UpdateState::StopListening() {
  if (!m_Listening) return;
  m_Listening = false;
  // A bus already gone holds no handler.
  if (EventManager::HasInstance())
    EventManager::Instance()->RemoveListener(Constants::EventConstants::FinishUpdateGame,
                                             EventManager::Handler(this, &UpdateState::OnUpdateCompleted));
}

UpdateState::~UpdateState() { StopListening(); }

void UpdateState::OnExit() {
  StopListening();
  m_UpdatePanel.reset();
  ZV::ZVGameUpdater::Instance()->SetUpdateHandler(nullptr);
  m_UpdateMgr.reset();
}

// ------------------------------------------------------------------ loading and map

void LoadingState::OnEnter(vd::EventArgs*) {
  LogEntered("LoadingState");
  GameMain* main = Context();
  main->StartCoroutine(CoroutineLoadData(main, this));
}

// Both events go out on every call, even when an argument object is missing; the pointer passed is
// then null.
void LoadingState::UpdateUIMessage(int32_t progress, const std::string& message) {
  if (m_StateArgs) m_StateArgs->StateText = message;
  if (m_ProgressArgs) m_ProgressArgs->Progress = progress;
  EventManager::Instance()->SendEvent(Constants::EventConstants::SetUpGameStateChanged, m_StateArgs.get());
  EventManager::Instance()->SendEvent(Constants::EventConstants::SetUpGameProgressChanged, m_ProgressArgs.get());
}

vd::Routine LoadingState::CoroutineLoadGameData() { co_yield nullptr; }

// One step a frame; the routine runs on the main object and ends with it.
vd::Routine LoadingState::CoroutineLoadData(vd::Ref<GameMain> main, LoadingState* self) {
  co_yield nullptr;
  // The argument objects are fetched once and reused for each progress message, then recycled
  // after the last one.
  self->m_ProgressArgs = Event::TEventArgs<Event::GameLoadProgressArgs>::Get();
  self->m_StateArgs = Event::TEventArgs<Event::GameLoadStateArgs>::Get();
  self->UpdateUIMessage(5, "正在加载基础资源·...");
  vd::Log::Info("[LoadingState] loading the script host and the bundles");
  // Started before the bundles are loaded so that the two overlap; the loop further down waits for
  // whatever is left of it.
  ZvLuaScriptMng::Instance()->InitializeLuaSvrAsync();
  co_yield ZV::BundleManager::Instance()->GetAllAssetBundles();
  co_yield nullptr;
  self->UpdateUIMessage(30, "正在解析脚本文件·...");
  while (!ZvLuaScriptMng::Instance()->Initialized()) co_yield nullptr;
  // Needs both earlier steps: the bundles loaded and Initialized() true.
  ZvLuaScriptMng::Instance()->InitializeZvLuaScriptMng();
  self->UpdateUIMessage(60, "正在加载战斗资源·...");
  co_yield main->StartCoroutine(CoroutineLoadGameData());
  co_yield nullptr;
  self->UpdateUIMessage(80, "正在渲染游戏图像·...");
  vd::Shader::WarmupAllShaders();
  self->UpdateUIMessage(80, "正在进入游戏场景·...");
  // No UpdateUIMessage may follow that needs to carry text or progress, since the argument objects
  // are given back here.
  Event::TEventArgs<Event::GameLoadProgressArgs>::Recycle(self->m_ProgressArgs);
  Event::TEventArgs<Event::GameLoadStateArgs>::Recycle(self->m_StateArgs);
  co_yield ZV::Yield::YieldHelper::GetWaitForSeconds(0.2f);
  EventManager::Instance()->SendEvent(Constants::EventConstants::SetUpGameCompleted);
  if (auto op = vd::SceneManager::LoadSceneAsync(Constants::GameConstants::MainScene)) co_yield op;
  co_yield nullptr;
  co_yield nullptr;
  // The scene load spans frames, so main is tested again before self is used.
  if (main) self->Owner()->ChangeState<MapState>();
}

void MapState::OnEnter(vd::EventArgs*) {
  LogEntered("MapState");
  // The facade and the camera lookup are set up on the first entry only; a later entry just
  // switches the cameras on again.
  if (!m_Inited) {
    m_Inited = true;
    Lua::LuaFacade::Init();
    if (vd::SceneObject* cameras = vd::SceneObject::Find("Cameras")) {
      if (vd::Transform* t = cameras->transform()->Find("UICamera")) m_UICamera = t->sceneObject();
      if (vd::Transform* t = cameras->transform()->Find("UITopCanvasCamera")) m_UITopCamera = t->sceneObject();
    }
  }
  if (m_UICamera) m_UICamera->SetActive(true);
  if (m_UITopCamera) m_UITopCamera->SetActive(true);
}

void MapState::OnUpdate(FixedPoint) {
  ZvLuaScriptMng* host = ZvLuaScriptMng::Instance();
  host->Update();
  // Runs on frames whose number divides evenly by the interval: with an interval of 5, frames 10
  // and 15 but not 12. The interval must not be zero.
  if (vd::Time::frameCount() % Constants::GameConstants::LiteUpdateFrameInterval == 0) host->LiteUpdate();
  ZV::Chat::ChatManager::Instance()->OnUpdate();
}

void MapState::OnLateUpdate(FixedPoint) { ZvLuaScriptMng::Instance()->LateUpdate(); }
void MapState::OnFixedUpdate(FixedPoint) { ZvLuaScriptMng::Instance()->FixedUpdate(); }

void MapState::OnEvent(int eventID, vd::EventArgs* args) {
  // The cast yields null for a null argument as well as for another type, so both are ignored.
  auto* value = dynamic_cast<Event::BoolValueArgs*>(args);
  if (!value) return;
  ZvLuaScriptMng* host = ZvLuaScriptMng::Instance();
  if (eventID == Constants::EventConstants::OnEnginePause) {
    if (host->Initialized()) host->OnApplicationPause(value->value);
    // The chat hears of a pause even while the scripts are not initialised; a focus change goes to
    // the scripts alone.
    ZV::Chat::ChatManager::Instance()->OnGamePaused(value->value);
  } else if (eventID == Constants::EventConstants::OnEngineFocus) {
    if (host->Initialized()) host->OnApplicationFocus(value->value);
  }
}

void MapState::OnExit() {
  if (m_UICamera) m_UICamera->SetActive(false);
}

}  // namespace vandorill::GameFSM
