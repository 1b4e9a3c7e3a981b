#pragma once
// vandorill::GameMain: the start scene's main object. It makes the engine settings, owns the game's
// state machine over itself, drives the framework's per-frame services in a fixed order before the
// current state, turns pause and focus into state-machine input events, and runs a staged memory
// clean-up on low memory.
#include <memory>

#include "platform/core/routine.h"
#include "platform/core/scene.h"
#include "shell/fsm.h"

namespace vandorill {

class GameMain final : public vd::Behaviour {
 public:
  static GameMain* Instance() { return s_Instance.get(); }
  std::string TypeName() const override { return "vandorill.GameMain"; }

  void Awake() override;
  void Update() override;
  void LateUpdate() override;
  void FixedUpdate() override;
  void OnApplicationPause(bool pause) override;
  void OnApplicationFocus(bool focus) override;
  void OnApplicationQuit() override;
  void OnDestroy() override;

  void InputEvent(int eventID, vd::EventArgs* args);
  void OnDeviceLowMemory();
  FSM::FStateMachine<GameMain>* StateMachine() const { return m_StateMgr.get(); }

  // The low-memory clean-up routine.
  vd::Routine ClearDeviceMemory();

 private:
  void InitEngineSettings();
  void UpdateZVPlugins();

  static inline vd::Ref<GameMain> s_Instance;
  std::unique_ptr<FSM::FStateMachine<GameMain>> m_StateMgr;
  int m_LowMemoryToken = 0;
};

namespace GameFSM {
class BaseState : public FSM::FSMState<GameMain> {
 public:
  GameMain* Context() const { return Owner() ? Owner()->Context() : nullptr; }
};
}  // namespace GameFSM

// Registers the shell's component types for scene files ("vandorill.GameMain",
// "vandorill.GameUpdateMgr") and the screen method that scene buttons may call
// ("vandorill.GameUpdateMgr" "ShowDebugPanel").
void RegisterShellComponentTypes();

}  // namespace vandorill
