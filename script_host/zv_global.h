#pragma once
// ZvGlobal: a persistent component that drives the script host's hooks by itself, with its own
// lite beat of at most one call a frame and about ten a second. Nothing in the game creates it
// (the map state drives the hooks); a build that adds it gets every hook twice.
//
// Rules:
// - Instance() makes a root object "ZvGlobal" with the component when none is stored.
// - A second ZvGlobal destroys itself at once when created (AddComponent then answers a
//   component that is gone: look it up again); the first keeps running and is kept across scene
//   loads.
// - Until the host is started (ZvLuaScriptMng::Initialized) no hook is called and a pending lite
//   call stays pending. Each frame: Update, then LiteUpdate when due, then AndroidEscape when the
//   Escape key went down in this frame. Late phase: LateUpdate; fixed step: FixedUpdate; pause
//   and focus notices: their hooks with the flag.
// - The Escape key (the back key) is asked of the input: Input::GetKeyDown(KeyCode::Escape).
//   SetEscapeKeyQuery puts another question in its place; null goes back to the input.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/core/routine.h"
#include "platform/core/scene.h"

class ZvGlobal final : public vd::Behaviour {
 public:
  static constexpr int32_t kEscapeKeyCode = 27;

  static ZvGlobal* Instance();
  std::string TypeName() const override { return "ZvGlobal"; }

  // Whether the Escape key (key code 27) went down in the current frame; null: ask the input.
  static void SetEscapeKeyQuery(std::function<bool()> query);

  void Awake() override;
  void Update() override;
  void LateUpdate() override;
  void FixedUpdate() override;
  void OnApplicationFocus(bool focused) override;
  void OnApplicationPause(bool paused) override;
  void OnDestroy() override;

  int32_t m_liteUpdateFps = 10;
  bool m_bLiteUpdate = true;
  std::shared_ptr<vd::WaitForSeconds> m_cLiteUpdateTimer;

 private:
  // This is the instance and the host is started.
  bool Drives() const;
  static vd::Routine LiteUpdateControler(vd::Ref<ZvGlobal> self);
  static inline vd::Ref<ZvGlobal> m_cInstance;
};
