#include "shell/startup_states.h"

#include "foundation/game_config.h"
#include "foundation/scene_extensions.h"
#include "content/zv_game_updater.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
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
  m_LogoPanel = vd::GameObject::Find("UIRoot/LogoPanel");
  if (m_LogoPanel) {
    if (vd::Transform* logo = m_LogoPanel->transform()->Find("Logo")) m_Logo = logo->gameObject()->GetComponent<vd::ui::Image>();
  }
  if (m_Logo) {
    vd::Color c = m_Logo->color();
    c.a = 0;
    m_Logo->SetColor(c);
  }
  if (vd::PlayerPrefs::GetInt(kAgreePrivacy) == 1) {
    BeginStartUp();
    return;
  }
  QuickSDKManager* sdk = QuickSDKManager::Instance();
  if (!sdk) return;
  sdk->ShowPrivacy();
  // No refusal callback: without agreement start-up stays on the logo.
  vd::Ref<GameMain> main = Context();
  sdk->SetQuickPrivaceSuccessCallback([this, main] {
    if (!main || m_StartUpBegun) return;  // a later agreement (the dialog shown again) changes nothing
    vd::PlayerPrefs::SetInt(kAgreePrivacy, 1);
    vd::PlayerPrefs::Save();
    BeginStartUp();
  });
}

void SplashState::BeginStartUp() {
  m_StartUpBegun = true;
  if (QuickSDKManager* sdk = QuickSDKManager::Instance()) sdk->InitSDK();
  GameMain* main = Context();
  main->StartCoroutine(Initialize());
  vd::Ref<GameMain> alive = main;
  auto complete = [this, alive] {
    if (alive) OnSplashCompleted();
  };
  if (m_Logo) {
    if (auto tween = vd::tween::DOFade(m_Logo.get(), 1.0f, s_LogoFadeTime)) {
      tween->OnComplete(complete);
      return;
    }
  }
  // No logo to fade: wait the same time.
  main->StartCoroutine([](vd::Ref<GameMain> m, SplashState* self) -> vd::Routine {
    co_yield std::make_shared<vd::WaitForSeconds>(s_LogoFadeTime);
    if (m) self->OnSplashCompleted();
  }(alive, this));
}

vd::Routine SplashState::Initialize() {
  co_yield nullptr;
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
  m_UpdateCompleted = false;
  m_UpdatePanel = vd::GameObject::Find("UIRoot/UpdatePanel");
  m_UpdateMgr = m_UpdatePanel ? m_UpdatePanel->GetComponent<GameUpdateMgr>() : nullptr;
  ZV::ZVGameUpdater* updater = ZV::ZVGameUpdater::Instance();
  updater->SetUpdateHandler(m_UpdateMgr.get());
  updater->SetIsOnlineGame(Constants::GameConstants::IsOnlineGame);
  updater->SetResourceID(Constants::GameConstants::ResourceUpdateID);
  updater->SetUpdateURL(ZV::Conf::GameConfig::UpdateURL().value_or(""));
  EventManager::Instance()->AddListener(Constants::EventConstants::FinishUpdateGame, EventManager::Handler(this, &UpdateState::OnUpdateCompleted));
  updater->BeginUpdate();
}

void UpdateState::OnUpdateCompleted(vd::EventArgs*) { m_UpdateCompleted = true; }

void UpdateState::OnUpdate(FixedPoint) {
  if (m_UpdateCompleted) Owner()->ChangeState<LoadingState>();
}

void UpdateState::OnExit() {
  EventManager::Instance()->RemoveListener(Constants::EventConstants::FinishUpdateGame,
                                           EventManager::Handler(this, &UpdateState::OnUpdateCompleted));
  m_UpdatePanel.reset();
  ZV::ZVGameUpdater::Instance()->SetUpdateHandler(nullptr);
  m_UpdateMgr.reset();
}

// ------------------------------------------------------------------ loading and map

void LoadingState::OnEnter(vd::EventArgs*) { LogEntered("LoadingState"); }

void MapState::OnEnter(vd::EventArgs*) { LogEntered("MapState"); }

}  // namespace vandorill::GameFSM
