#pragma once
// ZvLuaBehaviourBase: a script object made from a script class found by its dotted name, and
// its methods called by event name with the object itself first.
//
// Rules:
// - CreateClassInstance(name): the class is the value at the dotted global path. Its "Instance"
//   field, or else its "new" field, is called without arguments (not with the class), and a
//   table result becomes the script object. An empty name, a missing class, a class with
//   neither field, or a nil result give false without a message. Any other failure (no script
//   state, a class that is not a table, a field that is not a function, a result that is not a
//   table, an error inside the call) is one line "[ZvLuaBehaviourBase] <failure>" + "\n" +
//   "ClassName: <name>", and false.
// - Each event operation calls name(self [, value]) through the event's own slot (ZvLuaTable
//   rules); self is nil once the wrapper is no longer valid. Without a script object nothing is
//   called. Results are dropped.
// - Slots live as long as the holder; a new script object does not clear them.
// - Collision, trigger and controller-hit records are passed as the script values the caller
//   made of them (the engine has no physics of its own).
// - Main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/core/scene.h"
#include "script_host/zv_lua_table.h"

class ZvLuaBehaviourBase {
 public:
  using Value = vd::lua::Value;
  using Slot = vd::lua::LuaFunction;

  static constexpr const char* AWAKE = "Awake";
  static constexpr const char* START = "Start";
  static constexpr const char* UPDATE = "Update";
  static constexpr const char* LATE_UPDATE = "LateUpdate";
  static constexpr const char* FIXED_UPDATE = "FixedUpdate";
  static constexpr const char* ON_ANIMATOR_IK = "OnAnimatorIK";
  static constexpr const char* ON_ANIMATOR_MOVE = "OnAnimatorMove";
  static constexpr const char* ON_APPLICATION_FOCUS = "OnApplicationFocus";
  static constexpr const char* ON_APPLICATION_PAUSE = "OnApplicationPause";
  static constexpr const char* ON_APPLICATION_QUIT = "OnApplicationQuit";
  static constexpr const char* ON_BECAME_INVISIBLE = "OnBecameInvisible";
  static constexpr const char* ON_BECAME_VISIBLE = "OnBecameVisible";
  static constexpr const char* ON_COLLISION_ENTER = "OnCollisionEnter";
  static constexpr const char* ON_COLLISION_ENTER_2D = "OnCollisionEnter2D";
  static constexpr const char* ON_COLLISION_EXIT = "OnCollisionExit";
  static constexpr const char* ON_COLLISION_EXIT_2D = "OnCollisionExit2D";
  static constexpr const char* ON_COLLISION_STAY = "OnCollisionStay";
  static constexpr const char* ON_COLLISION_STAY_2D = "OnCollisionStay2D";
  static constexpr const char* ON_CONTROLLER_COLLIDER_HIT = "OnControllerColliderHit";
  static constexpr const char* ON_DESTROY = "OnDestroy";
  static constexpr const char* ON_DISABLE = "OnDisable";
  static constexpr const char* ON_ENABLE = "OnEnable";
  static constexpr const char* ON_JOINT_BREAK = "OnJointBreak";
  static constexpr const char* ON_PARTICLE_COLLISION = "OnParticleCollision";
  static constexpr const char* ON_TRANSFORM_CHILDREN_CHANGED = "OnTransformChildrenChanged";
  static constexpr const char* ON_TRANSFORM_PARENT_CHANGED = "OnTransformParentChanged";
  static constexpr const char* ON_TRIGGER_ENTER = "OnTriggerEnter";
  static constexpr const char* ON_TRIGGER_ENTER_2D = "OnTriggerEnter2D";
  static constexpr const char* ON_TRIGGER_EXIT = "OnTriggerExit";
  static constexpr const char* ON_TRIGGER_EXIT_2D = "OnTriggerExit2D";
  static constexpr const char* ON_TRIGGER_STAY = "OnTriggerStay";
  static constexpr const char* ON_TRIGGER_STAY_2D = "OnTriggerStay2D";

  bool CreateClassInstance(std::string_view className);
  void DestroyClassInstance() { m_cLuaTableOpt.reset(); }
  ZvLuaTable* GetChunkHolder() const { return m_cLuaTableOpt.get(); }
  vd::lua::LuaTable GetChunk() const { return m_cLuaTableOpt ? m_cLuaTableOpt->GetChunk() : vd::lua::LuaTable(); }

  void SetData(std::string_view name, const Value& value);
  void SetData(std::string_view name, std::span<const Value> values);
  void SetData(int64_t index, const Value& value);
  void SetData(int64_t index, std::span<const Value> values);
  Value GetData(std::string_view name) const;
  Value GetData(int64_t index) const;
  Value CallMethod(Slot& slot, std::string_view name);
  Value CallMethod(Slot& slot, std::string_view name, const Value& a);
  Value CallMethod(Slot& slot, std::string_view name, const Value& a, const Value& b);
  Value CallMethod(Slot& slot, std::string_view name, const Value& a, const Value& b, const Value& c);
  Value CallMethod(Slot& slot, std::string_view name, std::span<const Value> values);

  void Awake() { Fire(kAwake, AWAKE); }
  void Start() { Fire(kStart, START); }
  void Update() { Fire(kUpdate, UPDATE); }
  void LateUpdate() { Fire(kLateUpdate, LATE_UPDATE); }
  void FixedUpdate() { Fire(kFixedUpdate, FIXED_UPDATE); }
  void OnAnimatorIK(int32_t layerIndex) { Fire(kOnAnimatorIK, ON_ANIMATOR_IK, Value(layerIndex)); }
  void OnAnimatorMove() { Fire(kOnAnimatorMove, ON_ANIMATOR_MOVE); }
  void OnApplicationFocus(bool hasFocus) { Fire(kOnApplicationFocus, ON_APPLICATION_FOCUS, Value(hasFocus)); }
  void OnApplicationPause(bool paused) { Fire(kOnApplicationPause, ON_APPLICATION_PAUSE, Value(paused)); }
  void OnApplicationQuit() { Fire(kOnApplicationQuit, ON_APPLICATION_QUIT); }
  void OnBecameInvisible() { Fire(kOnBecameInvisible, ON_BECAME_INVISIBLE); }
  void OnBecameVisible() { Fire(kOnBecameVisible, ON_BECAME_VISIBLE); }
  void OnCollisionEnter(const Value& collision) { Fire(kOnCollisionEnter, ON_COLLISION_ENTER, collision); }
  void OnCollisionEnter2D(const Value& collision) { Fire(kOnCollisionEnter2D, ON_COLLISION_ENTER_2D, collision); }
  void OnCollisionExit(const Value& collision) { Fire(kOnCollisionExit, ON_COLLISION_EXIT, collision); }
  void OnCollisionExit2D(const Value& collision) { Fire(kOnCollisionExit2D, ON_COLLISION_EXIT_2D, collision); }
  void OnCollisionStay(const Value& collision) { Fire(kOnCollisionStay, ON_COLLISION_STAY, collision); }
  void OnCollisionStay2D(const Value& collision) { Fire(kOnCollisionStay2D, ON_COLLISION_STAY_2D, collision); }
  void OnControllerColliderHit(const Value& hit) { Fire(kOnControllerColliderHit, ON_CONTROLLER_COLLIDER_HIT, hit); }
  void OnDestroy() { Fire(kOnDestroy, ON_DESTROY); }
  void OnDisable() { Fire(kOnDisable, ON_DISABLE); }
  void OnEnable() { Fire(kOnEnable, ON_ENABLE); }
  void OnJointBreak(float breakForce) { Fire(kOnJointBreak, ON_JOINT_BREAK, Value(breakForce)); }
  void OnParticleCollision(vd::SceneObject* other);
  void OnTransformChildrenChanged() { Fire(kOnTransformChildrenChanged, ON_TRANSFORM_CHILDREN_CHANGED); }
  void OnTransformParentChanged() { Fire(kOnTransformParentChanged, ON_TRANSFORM_PARENT_CHANGED); }
  void OnTriggerEnter(const Value& other) { Fire(kOnTriggerEnter, ON_TRIGGER_ENTER, other); }
  void OnTriggerEnter2D(const Value& other) { Fire(kOnTriggerEnter2D, ON_TRIGGER_ENTER_2D, other); }
  void OnTriggerExit(const Value& other) { Fire(kOnTriggerExit, ON_TRIGGER_EXIT, other); }
  void OnTriggerExit2D(const Value& other) { Fire(kOnTriggerExit2D, ON_TRIGGER_EXIT_2D, other); }
  void OnTriggerStay(const Value& other) { Fire(kOnTriggerStay, ON_TRIGGER_STAY, other); }
  void OnTriggerStay2D(const Value& other) { Fire(kOnTriggerStay2D, ON_TRIGGER_STAY_2D, other); }

 private:
  enum Event : uint8_t {
    kAwake, kStart, kUpdate, kLateUpdate, kFixedUpdate, kOnAnimatorIK, kOnAnimatorMove,
    kOnApplicationFocus, kOnApplicationPause, kOnApplicationQuit, kOnBecameInvisible, kOnBecameVisible,
    kOnCollisionEnter, kOnCollisionEnter2D, kOnCollisionExit, kOnCollisionExit2D, kOnCollisionStay,
    kOnCollisionStay2D, kOnControllerColliderHit, kOnDestroy, kOnDisable, kOnEnable, kOnJointBreak,
    kOnParticleCollision, kOnTransformChildrenChanged, kOnTransformParentChanged, kOnTriggerEnter,
    kOnTriggerEnter2D, kOnTriggerExit, kOnTriggerExit2D, kOnTriggerStay, kOnTriggerStay2D, kEventCount
  };
  static_assert(kEventCount == 32);

  // Names are string_views so that the inline callers pass their lengths as constants.
  void Fire(Event e, std::string_view name);
  void Fire(Event e, std::string_view name, const Value& value);

  std::unique_ptr<ZvLuaTable> m_cLuaTableOpt;
  std::array<Slot, kEventCount> m_cEventSlots;
};
