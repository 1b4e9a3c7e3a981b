/*
 * Turns engine callbacks and named messages into calls on the neighbouring script object. Both
 * routes reduce a notice to its number and end in Forward, which checks the flag, readiness and
 * the binding component before calling BridgeFunction. That number indexes the names, the flags
 * and the slot table alike, so the three must keep the same order. ReadFields has to fill the
 * method list before Awake, which copies it into flags; later changes to the list have no effect
 * on forwarding.
 */
#include "script_host/zv_lua_component_seldom.h"

#include "platform/core/fields.h"
#include "script_host/zv_lua_component_fields.h"
#include "script_host/zv_lua_script_mng.h"

using vd::lua::Value;

namespace {

// Script method names by value; "" for the values that name nothing.
constexpr std::array<const char*, ZvLuaSeldomComponent::kMethodCount> kNames = {
    "OnApplicationFocus", "OnApplicationPause", "OnApplicationQuit", "OnCollisionEnter", "OnCollisionEnter2D",
    "OnCollisionStay", "OnCollisionStay2D", "OnCollisionExit", "OnCollisionExit2D", "OnControllerColliderHit",
    "OnTriggerEnter", "OnTriggerEnter2D", "OnTriggerExit", "OnTriggerExit2D", "OnTriggerStay", "OnTriggerStay2D",
    "", "", "", "", "", "", "",
    "OnAnimatorIK", "OnAnimatorMove", "OnBecameInvisible", "OnBecameVisible", "OnTransformChildrenChanged",
    "OnTransformParentChanged", "OnParticleCollision", "OnJointBreak"};

// Whether the notice of a value passes a value after the script object.
constexpr bool TakesValue(int v) { return v == 0 || v == 1 || (v >= 3 && v <= 15) || v == 23 || v == 29 || v == 30; }

// "OnJointBreak" gives 30. Unnamed values are skipped, so an empty name gives -1 instead of
// matching 16.
int ValueOf(std::string_view name) {
  for (int v = 0; v < ZvLuaSeldomComponent::kMethodCount; ++v)
    if (kNames[static_cast<size_t>(v)][0] != '\0' && name == kNames[static_cast<size_t>(v)]) return v;
  return -1;
}

Value ToValue(const vd::MessageArg& arg) {
  using Kind = vd::MessageArg::Kind;
  switch (arg.kind()) {
    case Kind::None: return {};
    case Kind::Bool: return Value(arg.AsBool());
    case Kind::Int: return Value(arg.AsInt());
    case Kind::Number: return Value(arg.AsNumber());
    case Kind::Text: return Value(arg.AsText());
    case Kind::Object: return Value::Of(arg.AsObject());
    case Kind::Other: {
      // A payload of some other type than a script value becomes nil, so the notice is still
      // delivered.
      const Value* v = arg.Get<Value>();
      return v ? *v : Value();
    }
  }
  return {};
}

}  // namespace

// 3 gives "OnCollisionEnter"; -1, 16 and 31 give nullptr. The text is a static literal, so callers
// must not free it.
const char* ZvLuaSeldomComponent::MethodName(int value) {
  if (value < 0 || value >= kMethodCount || kNames[static_cast<size_t>(value)][0] == '\0') return nullptr;
  return kNames[static_cast<size_t>(value)];
}

void ZvLuaSeldomComponent::ReadFields(const vd::FieldReader& fields) {
  ZV::Script::FieldCheck check("[ZvLuaSeldomComponent]", "object '" + objectName() + "'");
  const nlohmann::json& params = fields.Raw("m_luaParameters");
  if (params.is_null()) return;
  if (!params.is_object()) {
    check.Fail("m_luaParameters is not an object");
    return;
  }
  // The values are appended, so a second read adds to the first. Passing kNames makes the numbers
  // 16 to 22 fail as unknown, with an error line each.
  for (int v : check.EnumList(params, "m_cMethods", kNames)) m_luaParameters.m_cMethods.push_back(static_cast<ESeldomMethod>(v));
}

// Every flag is assigned, so repeated values in the list do no harm and Forward needs no search.
// The binding component is looked up only here.
void ZvLuaSeldomComponent::Awake() {
  behavior = GetComponent<ZvLuaComponent>();
  for (int v = 0; v < kMethodCount; ++v) {
    bool held = false;
    for (ESeldomMethod m : m_luaParameters.m_cMethods)
      if (static_cast<int>(m) == v) held = true;
    m_aSeldomMethodFlags[static_cast<size_t>(v)] = held;
  }
}

// Only success is latched: after a false result the next chosen notice asks again, so a script
// host that starts after Awake is still picked up.
bool ZvLuaSeldomComponent::Ready() {
  if (m_bReady) return true;
  m_bReady = ZvLuaScriptMng::Instance()->Initialized() && static_cast<bool>(behavior);
  return m_bReady;
}

// Maps a value to the member slot at the same position, for example 30 to funcOnJointBreak. The
// pointer leads into this component, so it must not outlive it.
ZvLuaSeldomComponent::Slot* ZvLuaSeldomComponent::SlotOf(int value) {
  static constexpr Slot ZvLuaSeldomComponent::*kSlots[kMethodCount] = {
      &ZvLuaSeldomComponent::funcOnApplicationFocus,     &ZvLuaSeldomComponent::funcOnApplicationPause,
      &ZvLuaSeldomComponent::funcOnApplicationQuit,      &ZvLuaSeldomComponent::funcOnCollisionEnter,
      &ZvLuaSeldomComponent::funcOnCollisionEnter2D,     &ZvLuaSeldomComponent::funcOnCollisionStay,
      &ZvLuaSeldomComponent::funcOnCollisionStay2D,      &ZvLuaSeldomComponent::funcOnCollisionExit,
      &ZvLuaSeldomComponent::funcOnCollisionExit2D,      &ZvLuaSeldomComponent::funcOnControllerColliderHit,
      &ZvLuaSeldomComponent::funcOnTriggerEnter,         &ZvLuaSeldomComponent::funcOnTriggerEnter2D,
      &ZvLuaSeldomComponent::funcOnTriggerExit,          &ZvLuaSeldomComponent::funcOnTriggerExit2D,
      &ZvLuaSeldomComponent::funcOnTriggerStay,          &ZvLuaSeldomComponent::funcOnTriggerStay2D,
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      &ZvLuaSeldomComponent::funcOnAnimatorIK,           &ZvLuaSeldomComponent::funcOnAnimatorMove,
      &ZvLuaSeldomComponent::funcOnBecameInvisible,      &ZvLuaSeldomComponent::funcOnBecameVisible,
      &ZvLuaSeldomComponent::funcOnTransformChildrenChanged, &ZvLuaSeldomComponent::funcOnTransformParentChanged,
      &ZvLuaSeldomComponent::funcOnParticleCollision,    &ZvLuaSeldomComponent::funcOnJointBreak};
  if (value < 0 || value >= kMethodCount || !kSlots[value]) return nullptr;
  return &(this->*kSlots[value]);
}

// value must name a method: the flag is indexed without a range check and the result of SlotOf is
// dereferenced. Callers pass fixed numbers or a result of ValueOf that is not negative.
void ZvLuaSeldomComponent::Forward(int value) {
  if (!m_aSeldomMethodFlags[static_cast<size_t>(value)] || !Ready()) return;
  // Ready may have latched before the binding component went away, so the reference is tested
  // again on each notice.
  ZvLuaComponent* target = behavior.get();
  if (!target) return;
  target->BridgeFunction(kNames[static_cast<size_t>(value)], *SlotOf(value));
}

// The script method receives an argument here even when v is nil.
void ZvLuaSeldomComponent::Forward(int value, const Value& v) {
  if (!m_aSeldomMethodFlags[static_cast<size_t>(value)] || !Ready()) return;
  ZvLuaComponent* target = behavior.get();
  if (!target) return;
  target->BridgeFunction(kNames[static_cast<size_t>(value)], *SlotOf(value), v);
}

void ZvLuaSeldomComponent::OnApplicationFocus(bool focused) { Forward(0, Value(focused)); }
void ZvLuaSeldomComponent::OnApplicationPause(bool paused) { Forward(1, Value(paused)); }
void ZvLuaSeldomComponent::OnApplicationQuit() { Forward(2); }
void ZvLuaSeldomComponent::OnTransformChildrenChanged() { Forward(27); }
void ZvLuaSeldomComponent::OnTransformParentChanged() { Forward(28); }

bool ZvLuaSeldomComponent::OnMessage(std::string_view name, const vd::MessageArg& arg) {
  const int v = ValueOf(name);
  if (v < 0) return false;
  // A value sent with a notice that takes none, such as OnBecameVisible, is dropped. The message
  // counts as taken even if its flag is off and no script method runs.
  if (TakesValue(v))
    Forward(v, ToValue(arg));
  else
    Forward(v);
  return true;
}

bool ZvLuaSeldomComponentBase::Init(std::shared_ptr<ZvLuaBehaviourBase> holder) {
  // The flag is set before the move, because a moved-from shared_ptr is empty. A null holder also
  // replaces the one made by default.
  m_bReady = holder != nullptr;
  m_cBehavior = std::move(holder);
  return true;
}

namespace ZV::Script {
bool InjectSeldomNotice(vd::SceneObject* target, std::string_view method, const vd::lua::Value& value) {
  // A true result means that a component took the name, not that a script method ran.
  return vd::SendMessage(target, method, vd::MessageArg::Of(&value), vd::SendMessageOptions::DontRequireReceiver);
}
}  // namespace ZV::Script
