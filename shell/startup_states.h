#pragma once
// The four start-up states: splash (logo and privacy consent), update (the content update with its
// screen), loading (script host, bundles, main script, main scene) and map (the running game).
// They move on with ChangeState, always forward, in that order; nothing leaves the map state.
#include <memory>
#include <string>

#include "platform/core/object.h"
#include "platform/core/routine.h"
#include "platform/core/scene.h"
#include "shell/event_args.h"
#include "shell/game_main.h"

namespace vd::ui {
class Image;
}

namespace vandorill {
class GameUpdateMgr;

namespace GameFSM {

class SplashState : public BaseState {
 public:
  static constexpr float s_LogoFadeTime = 2.0f;
  static constexpr const char* kAgreePrivacy = "AgreePrivacy";

  void OnEnter(vd::EventArgs* args) override;
  void OnExit() override;
  void OnSplashCompleted();
  static vd::Routine Initialize();

 private:
  void BeginStartUp();

  vd::Ref<vd::SceneObject> m_LogoPanel;
  vd::Ref<vd::ui::Image> m_Logo;
  bool m_StartUpBegun = false;  // the privacy continuation runs once
};

class UpdateState : public BaseState {
 public:
  // A state destroyed while current (its main object destroyed) takes its handler off the bus too.
  ~UpdateState() override;
  void OnEnter(vd::EventArgs* args) override;
  void OnUpdate(FixedPoint deltaTime) override;
  void OnExit() override;
  void OnUpdateCompleted(vd::EventArgs* args);

 private:
  vd::Ref<vd::SceneObject> m_UpdatePanel;
  vd::Ref<GameUpdateMgr> m_UpdateMgr;
  bool m_UpdateCompleted = false;
  bool m_Listening = false;  // its handler of event 12 is on the bus

  void StopListening();
};

class LoadingState : public BaseState {
 public:
  void OnEnter(vd::EventArgs* args) override;
  void OnExit() override {}
  void UpdateUIMessage(int32_t progress, const std::string& message);
  static vd::Routine CoroutineLoadGameData();

 private:
  static vd::Routine CoroutineLoadData(vd::Ref<GameMain> main, LoadingState* self);
  std::unique_ptr<Event::GameLoadProgressArgs> m_ProgressArgs;
  std::unique_ptr<Event::GameLoadStateArgs> m_StateArgs;
};

class MapState : public BaseState {
 public:
  void OnEnter(vd::EventArgs* args) override;
  void OnUpdate(FixedPoint deltaTime) override;
  void OnLateUpdate(FixedPoint deltaTime) override;
  void OnFixedUpdate(FixedPoint deltaTime) override;
  void OnEvent(int eventID, vd::EventArgs* args) override;
  void OnExit() override;

 private:
  bool m_Inited = false;
  vd::Ref<vd::SceneObject> m_UICamera;
  vd::Ref<vd::SceneObject> m_UITopCamera;
};

}  // namespace GameFSM
}  // namespace vandorill
