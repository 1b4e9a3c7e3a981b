#pragma once
// ZvLuaSeldomComponent: forwards the rarely needed notices of a scene object to the script object
// of the ZvLuaComponent beside it, only those chosen in its settings.
//
// Rules:
// - When created it finds the ZvLuaComponent of its object (none when absent) and sets flag v
//   for v in 0..30 when m_cMethods holds v (containment: other values are ignored; 16..22 name
//   nothing).
// - On a notice whose flag is set, while Ready: BridgeFunction of that ZvLuaComponent with the
//   method name, the notice's own slot (funcOn...) and the notice's value, so the script object
//   gets name (self) or name (self, value). Nothing is called while the binding component is
//   missing or not ready.
// - Ready latches: once it found the host started and the binding component present it stays true.
// - Where notices come from: focus, pause and quit from the engine's application notices;
//   OnTransformParentChanged and OnTransformChildrenChanged from the engine's hierarchy notices;
//   OnBecameVisible and OnBecameInvisible from the renderer of the object (a named message).
//   Physics contacts, triggers, the character controller, joints, particles and the animator's
//   passes have no source in this engine: InjectSeldomNotice delivers them (tests, tools), as a
//   named message of the method's name to the object.
//
// Scene data (type "ZvLuaSeldomComponent"): "m_luaParameters": {"m_cMethods": [26, "OnJointBreak"]}.
//
// ZvLuaSeldomComponentBase: a holder and a readiness flag, nothing more; Init adopts a holder.
//
// Main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/messages.h"
#include "platform/core/scene.h"
#include "script_host/zv_lua_behaviour_base.h"
#include "script_host/zv_lua_component.h"

struct ZvLuaSeldomComponentParams {
  enum class ESeldomMethod : int32_t {
    OnApplicationFocus = 0,
    OnApplicationPause = 1,
    OnApplicationQuit = 2,
    OnCollisionEnter = 3,
    OnCollisionEnter2D = 4,
    OnCollisionStay = 5,
    OnCollisionStay2D = 6,
    OnCollisionExit = 7,
    OnCollisionExit2D = 8,
    OnControllerColliderHit = 9,
    OnTriggerEnter = 10,
    OnTriggerEnter2D = 11,
    OnTriggerExit = 12,
    OnTriggerExit2D = 13,
    OnTriggerStay = 14,
    OnTriggerStay2D = 15,
    OnAnimatorIK = 23,
    OnAnimatorMove = 24,
    OnBecameInvisible = 25,
    OnBecameVisible = 26,
    OnTransformChildrenChanged = 27,
    OnTransformParentChanged = 28,
    OnParticleCollision = 29,
    OnJointBreak = 30,
  };
  std::vector<ESeldomMethod> m_cMethods;
};

class ZvLuaSeldomComponent : public vd::Component {
 public:
  using ESeldomMethod = ZvLuaSeldomComponentParams::ESeldomMethod;
  using Value = vd::lua::Value;
  using Slot = vd::lua::LuaFunction;
  static constexpr int kMethodCount = 31;  // values 0..30

  std::string TypeName() const override { return "ZvLuaSeldomComponent"; }
  void ReadFields(const vd::FieldReader& fields) override;
  void Awake() override;

  // True once the host is started and the binding component is present (latched).
  bool Ready();

  void OnApplicationFocus(bool focused) override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;
  void OnTransformChildrenChanged() override;
  void OnTransformParentChanged() override;
  // Visibility and the notices without an engine source arrive as named messages.
  bool OnMessage(std::string_view name, const vd::MessageArg& arg) override;

  // The script method of a value (nullptr for values that name nothing).
  static const char* MethodName(int value);

  ZvLuaSeldomComponentParams m_luaParameters;
  std::array<bool, kMethodCount> m_aSeldomMethodFlags{};
  vd::Ref<ZvLuaComponent> behavior;
  bool m_bReady = false;

  Slot funcOnApplicationFocus, funcOnApplicationPause, funcOnApplicationQuit;
  Slot funcOnCollisionEnter, funcOnCollisionEnter2D, funcOnCollisionStay, funcOnCollisionStay2D;
  Slot funcOnCollisionExit, funcOnCollisionExit2D, funcOnControllerColliderHit;
  Slot funcOnTriggerEnter, funcOnTriggerEnter2D, funcOnTriggerExit, funcOnTriggerExit2D;
  Slot funcOnTriggerStay, funcOnTriggerStay2D;
  Slot funcOnAnimatorIK, funcOnAnimatorMove, funcOnBecameInvisible, funcOnBecameVisible;
  Slot funcOnTransformChildrenChanged, funcOnTransformParentChanged, funcOnParticleCollision, funcOnJointBreak;

 private:
  Slot* SlotOf(int value);
  // Forwards notice `value` with or without its value.
  void Forward(int value);
  void Forward(int value, const Value& v);
};

class ZvLuaSeldomComponentBase : public vd::Component {
 public:
  std::string TypeName() const override { return "ZvLuaSeldomComponentBase"; }
  // Adopts the holder; m_bReady says whether one was given. Always true.
  bool Init(std::shared_ptr<ZvLuaBehaviourBase> holder);

  bool m_bReady = false;
  std::shared_ptr<ZvLuaBehaviourBase> m_cBehavior = std::make_shared<ZvLuaBehaviourBase>();
};

namespace ZV::Script {
// Delivers a notice that has no source in the engine (a physics contact, a joint break...) to the
// object, as the engine would: the method's name as a named message with the value (nil for
// none). False when no component of the object takes that name.
bool InjectSeldomNotice(vd::SceneObject* target, std::string_view method, const vd::lua::Value& value = {});
}  // namespace ZV::Script
