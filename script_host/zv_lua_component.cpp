/*
 * Binds a scene object to a script object: serialized fields are read first, Awake creates the
 * script object and fills its table, and later engine callbacks are passed on to it. The ready
 * flag is raised once the script object exists and lowered when it is released, and most calls do
 * nothing while it is down. Base hooks run whatever the configured method list says, while the
 * script's own Start, OnEnable, OnDisable and OnDestroy run only when listed. Since any script
 * call may destroy this component, code that continues after one works from a local copy of the
 * shared holder.
 */
#include "script_host/zv_lua_component.h"

#include <cmath>
#include <span>
#include <utility>

#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/lua/math_convert.h"
#include "platform/ui/object_path.h"
#include "script_host/zv_lua_component_fields.h"
#include "script_host/zv_lua_script_mng.h"

using vd::lua::Value;

namespace {

bool HostStarted() { return ZvLuaScriptMng::Instance()->Initialized(); }

// The order must match ELifecycleMethod, because the index of a name in this list is cast straight
// to that enum.
constexpr std::array<const char*, ZvLuaComponent::kMethodCount> kMethodNames = {
    "Start", "Update", "LateUpdate", "FixedUpdate", "LiteUpdate", "OnEnable", "OnDisable", "OnDestroy"};

// The order must match ZvLuaParameterType, for the same kind of cast.
constexpr std::array<const char*, 6> kParameterTypeNames = {"Int", "Float", "Bool", "String", "Vector2", "Vector3"};

// The type must equal a component's TypeName exactly, so naming a base class finds nothing. With
// several matches the first live one wins.
vd::Object* TargetOn(vd::SceneObject& go, const std::string& type) {
  if (type.empty() || type == "vd.SceneObject") return &go;
  for (const auto& c : go.components())
    if (!c->IsDestroyed() && c->TypeName() == type) return c.get();
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- ZvLuaComponentBase

ZvLuaComponentBase::ZvLuaComponentBase() : m_cBehavior(std::make_shared<ZvLuaBehaviourBase>()) {}
ZvLuaComponentBase::~ZvLuaComponentBase() = default;

vd::lua::LuaTable ZvLuaComponentBase::GetLuaTable() const {
  // The ready test is what sets this apart from Self(), which also works while the flag is down.
  if (!m_bReady || !m_cBehavior) return {};
  const ZvLuaTable* holder = m_cBehavior->GetChunkHolder();
  return holder && holder->Valid() ? holder->GetChunk() : vd::lua::LuaTable();
}

bool ZvLuaComponentBase::CreateClassInstance(std::string_view className) {
  if (!m_cBehavior || !m_cBehavior->CreateClassInstance(className)) return false;
  try {
    m_cBehavior->SetData("this", Value::Of(static_cast<vd::Component*>(this)));
    m_cBehavior->SetData("transform", Value::Of(transform()));
    m_cBehavior->SetData("gameObject", Value::Of(sceneObject()));
  } catch (const std::exception& e) {
    // A failure here is only logged: the object still becomes ready, but the fields after the
    // failing one are not set.
    vd::Log::Error("[ZvLuaComponent] " + std::string(e.what()) + " (object '" + objectName() + "')");
  }
  m_bReady = true;
  return true;
}

Value ZvLuaComponentBase::Self() const {
  const ZvLuaTable* holder = m_cBehavior ? m_cBehavior->GetChunkHolder() : nullptr;
  return holder && holder->Valid() ? Value(holder->GetChunk()) : Value();
}

void ZvLuaComponentBase::ReleaseScriptObject() {
  // The flag drops before the script object goes, so a call that arrives during the teardown is
  // already refused. With the holder gone, CreateClassInstance answers false from then on.
  m_bReady = false;
  if (!m_cBehavior) return;
  m_cBehavior->DestroyClassInstance();
  m_cBehavior.reset();
}

// ---------------------------------------------------------------- ZvLuaComponent

ZvLuaComponent::ZvLuaComponent() = default;

void ZvLuaComponent::ReadFields(const vd::FieldReader& fields) {
  const std::string where = "object '" + objectName() + "'";
  ZV::Script::FieldCheck check("[ZvLuaComponent]", where);
  const nlohmann::json& params = fields.Raw("m_luaParameters");
  if (!params.is_null()) {
    if (!params.is_object()) {
      check.Fail("m_luaParameters is not an object");
    } else {
      m_luaParameters.m_strLuaClassName = check.Text(params, "m_strLuaClassName", "");
      for (int v : check.EnumList(params, "m_cMethods", kMethodNames))
        m_luaParameters.m_cMethods.push_back(static_cast<ELifecycleMethod>(v));
    }
  }

  const nlohmann::json& entries = fields.Raw("m_componentEntries");
  if (!entries.is_null() && !entries.is_array()) check.Fail("m_componentEntries is not a list");
  if (entries.is_array()) {
    for (const nlohmann::json& e : entries) {
      if (!e.is_object()) {
        // A malformed entry keeps its place as an empty optional, and entryPaths_ grows with it,
        // because the two lists are matched by index. For [object, 5, object] the middle entry is
        // empty, and WriteEntries reports it as component entry 1.
        m_componentEntries.emplace_back();
        entryPaths_.emplace_back();
        continue;
      }
      ZvLuaComponentEntry entry;
      entry.name = check.Text(e, "name", "");
      EntryPath path;
      const nlohmann::json* comp = e.contains("comp") ? &e["comp"] : nullptr;
      // A plain string gives only a path; its type stays empty, which TargetOn takes to mean the
      // scene object itself.
      if (comp && comp->is_string()) {
        path.path = comp->get<std::string>();
        path.given = true;
      } else if (comp && comp->is_object()) {
        path.path = check.Text(*comp, "path", "");
        path.type = check.Text(*comp, "type", "");
        path.given = true;
      }  // anything else names no object: reported when the script object is made
      m_componentEntries.emplace_back(std::move(entry));
      entryPaths_.push_back(std::move(path));
    }
  }

  const nlohmann::json& parameters = fields.Raw("m_parameters");
  if (!parameters.is_null() && !parameters.is_array()) check.Fail("m_parameters is not a list");
  if (parameters.is_array()) {
    for (const nlohmann::json& p : parameters) {
      if (!p.is_object()) {
        m_parameters.emplace_back();
        continue;
      }
      ZvLuaParameter param;
      param.name = check.Text(p, "name", "");
      param.type = static_cast<ZvLuaParameterType>(check.Enum(p, "type", kParameterTypeNames, 0));
      param.intValue = check.Int(p, "intValue", 0);
      param.floatValue = check.Float(p, "floatValue", 0);
      param.boolValue = check.Bool(p, "boolValue", false);
      // An absent or null string stays an empty optional and is later written as nil, which keeps
      // it distinct from "".
      if (p.contains("stringValue") && !p["stringValue"].is_null()) param.stringValue = check.Text(p, "stringValue", "");
      param.vector2Value = check.Vec2(p, "vector2Value");
      param.vector3Value = check.Vec3(p, "vector3Value");
      m_parameters.emplace_back(std::move(param));
    }
  }
}

void ZvLuaComponent::Awake() {
  // Without a started host no script object is made and nothing here tries again, so the later
  // life-cycle calls find the component not ready.
  if (!HostStarted()) return;
  std::string className = m_luaParameters.m_strLuaClassName;
  if (className.empty()) {
    className = objectName();
    vd::Log::Warning("[ZvLuaComponent] no script class name is set on '" + objectName() +
                     "'; the object's name is used instead");
  }
  if (className.empty() || !CreateClassInstance(className)) return;

  // Turns the configured list into one flag per method, so later tests need no search. A list of
  // Update and OnDestroy sets flags 1 and 7; repeated names do no harm.
  for (int v = 0; v < kMethodCount; ++v) {
    bool held = false;
    for (ELifecycleMethod m : m_luaParameters.m_cMethods)
      if (static_cast<int>(m) == v) held = true;
    m_aMethodFlags[static_cast<size_t>(v)] = held;
  }
  // The table gets a copy of these four flags as they are now; changing a flag later does not
  // update it.
  m_cBehavior->SetData("m_bUpdate", Value(Flag(ELifecycleMethod::Update)));
  m_cBehavior->SetData("m_bLateUpdate", Value(Flag(ELifecycleMethod::LateUpdate)));
  m_cBehavior->SetData("m_bFixedUpdate", Value(Flag(ELifecycleMethod::FixedUpdate)));
  m_cBehavior->SetData("m_bLiteUpdate", Value(Flag(ELifecycleMethod::LiteUpdate)));
  // Paths must be resolved before the entries are written, and all data must be in the table
  // before AwakeBase runs, so that scripts can read it there. Parameters go last, so they are
  // written over an entry of the same name.
  ResolveEntries();
  WriteEntries();
  WriteParameters();

  const vd::Ref<vd::Component> alive(this);
  std::shared_ptr<ZvLuaBehaviourBase> holder = m_cBehavior;
  // A local slot is enough, as this hook is called only once per Awake.
  Slot awakeBase;
  holder->CallMethod(awakeBase, "AwakeBase", Self());
  // Awake is not subject to the method flags. It is skipped when AwakeBase destroyed the component
  // or released the script object.
  if (alive && m_cBehavior) holder->Awake();
}

void ZvLuaComponent::ResolveEntries() {
  // The second bound covers entries that were not added by ReadFields: they have no path and keep
  // the object they already hold.
  for (size_t i = 0; i < m_componentEntries.size() && i < entryPaths_.size(); ++i) {
    const EntryPath& where = entryPaths_[i];
    if (!m_componentEntries[i] || !where.given) continue;
    vd::SceneObject* go = vd::ui::ResolvePath(transform(), where.path);
    // A path or type that is not found stores null, which WriteEntries then reports with the
    // entry's index and name.
    m_componentEntries[i]->comp = go ? TargetOn(*go, where.type) : nullptr;
  }
}

void ZvLuaComponent::WriteEntries() {
  // A bad entry is logged and skipped, so the remaining ones still reach the script.
  for (size_t i = 0; i < m_componentEntries.size(); ++i) {
    const std::optional<ZvLuaComponentEntry>& entry = m_componentEntries[i];
    if (!entry) {
      vd::Log::Error("[ZvLuaComponent] component entry " + std::to_string(i) + " of '" + objectName() + "' is empty");
      continue;
    }
    vd::Object* comp = entry->comp.get();
    if (!comp) {
      vd::Log::Error("[ZvLuaComponent] component entry " + std::to_string(i) + " (\"" + entry->name + "\") of '" +
                     objectName() + "' has no object, or it was destroyed");
      continue;
    }
    m_cBehavior->SetData(entry->name, Value::Of(comp));
  }
}

void ZvLuaComponent::WriteParameters() {
  for (size_t i = 0; i < m_parameters.size(); ++i) {
    const std::optional<ZvLuaParameter>& p = m_parameters[i];
    if (!p) {
      vd::Log::Error("[ZvLuaComponent] parameter " + std::to_string(i) + " of '" + objectName() + "' is empty");
      continue;
    }
    Value v;
    switch (p->type) {
      case ZvLuaParameterType::Int: v = Value(p->intValue); break;
      case ZvLuaParameterType::Float: v = Value(p->floatValue); break;
      case ZvLuaParameterType::Bool: v = Value(p->boolValue); break;
      case ZvLuaParameterType::String: v = p->stringValue ? Value(*p->stringValue) : Value(); break;
      case ZvLuaParameterType::Vector2: v = Value::Of(p->vector2Value); break;
      case ZvLuaParameterType::Vector3: v = Value::Of(p->vector3Value); break;
      default: continue;  // a type of no known kind writes nothing
    }
    m_cBehavior->SetData(p->name, v);
  }
}

// The life-cycle calls below hold the holder and test the component after each script call: a
// script may destroy the object in the middle, which releases the script object at once.
void ZvLuaComponent::OnEnable() {
  if (!m_bReady || !HasScriptObject()) return;
  const vd::Ref<vd::Component> alive(this);
  std::shared_ptr<ZvLuaBehaviourBase> holder = m_cBehavior;
  holder->CallMethod(m_cOnEnableBase, LUA_FUNC_NAME_ON_ENABLE_BASE, Self());
  // OnEnableBase may have disabled or destroyed the object, so its state is read again before the
  // script's own OnEnable.
  if (alive && m_bReady && isActiveAndEnabled() && Flag(ELifecycleMethod::OnEnable)) holder->OnEnable();
}

void ZvLuaComponent::Start() {
  if (!m_bReady || !HasScriptObject()) return;
  // Nothing of this component is read after the call, so holding the holder is enough and no
  // reference is needed.
  std::shared_ptr<ZvLuaBehaviourBase> holder = m_cBehavior;
  if (Flag(ELifecycleMethod::Start)) holder->Start();
}

void ZvLuaComponent::OnDisable() {
  if (!m_bReady || !HasScriptObject()) return;
  const vd::Ref<vd::Component> alive(this);
  std::shared_ptr<ZvLuaBehaviourBase> holder = m_cBehavior;
  holder->CallMethod(m_cOnDisableBase, LUA_FUNC_NAME_ON_DISENABLE_BASE, Self());
  // Unlike OnEnable, this does not ask whether the component is active, since it is being disabled
  // at this point.
  if (alive && m_bReady && Flag(ELifecycleMethod::OnDisable)) holder->OnDisable();
}

void ZvLuaComponent::OnDestroy() {
  // A component that never became ready still gives up its holder here, without any script call.
  if (!m_bReady || !HasScriptObject()) {
    ReleaseScriptObject();
    return;
  }
  std::shared_ptr<ZvLuaBehaviourBase> holder = m_cBehavior;
  if (Flag(ELifecycleMethod::OnDestroy)) holder->OnDestroy();
  Slot destroyBase;
  // The table is read from the local holder and checked again, because the script's OnDestroy may
  // already have dropped the script object or cleared m_cBehavior.
  holder->CallMethod(destroyBase, "OnDestroyBase", holder->GetChunkHolder() ? Value(holder->GetChunk()) : Value());
  holder->DestroyClassInstance();
  m_bReady = false;
  // A nested release may have emptied m_cBehavior already, so it is reset only if it still points
  // to this holder.
  if (m_cBehavior == holder) m_cBehavior.reset();
}

void ZvLuaComponent::SetLuaParam(const Value& value) {
  if (!HasScriptObject()) return;
  const vd::Ref<vd::Component> alive(this);
  std::shared_ptr<ZvLuaBehaviourBase> holder = m_cBehavior;
  holder->SetData("__param", value);
  // Storing the value and announcing it are separate steps: Self() reads members, so the component
  // must still be alive for the second one.
  if (alive && HasScriptObject()) holder->CallMethod(cOnSetParam, "onSetParam", Self());
}

void ZvLuaComponent::OnAniEvent(const Value& eventRecord) {
  if (!HasScriptObject()) return;
  std::shared_ptr<ZvLuaBehaviourBase> holder = m_cBehavior;
  holder->CallMethod(cOnAniEvent, "OnAniEvent", Self(), eventRecord);
}

// The one- and two-value bridges run per frame and per cell, so they do not hold the holder: the
// call touches nothing of the script table's wrapper once the script runs, and everything after
// it lives on the script stack or in the caller's slot, so a script that destroys the object in
// the middle leaves nothing dangling behind.
Value ZvLuaComponent::BridgeFunction(std::string_view name, Slot& slot) {
  // A component that is not ready answers nil, which looks the same to the caller as a script
  // function returning nil.
  if (!m_bReady || !HasScriptObject()) return {};
  return m_cBehavior->GetChunkHolder()->CallMethodOnSelf(slot, name);
}

Value ZvLuaComponent::BridgeFunction(std::string_view name, Slot& slot, const Value& value) {
  if (!m_bReady || !HasScriptObject()) return {};
  return m_cBehavior->GetChunkHolder()->CallMethodOnSelf(slot, name, value);
}

Value ZvLuaComponent::BridgeFunction(std::string_view name, Slot& slot, const Value& value1, const Value& value2,
                                     const Value& value3) {
  if (!m_bReady || !HasScriptObject()) return {};
  std::shared_ptr<ZvLuaBehaviourBase> holder = m_cBehavior;
  // Self takes the first place because this overload passes the list as it stands: values 1, 2 and
  // 3 reach the script as (self, 1, 2, 3). The array is local and outlives the call, so the span
  // over it stays valid.
  const std::array<Value, 4> args{Self(), value1, value2, value3};
  return holder->CallMethod(slot, name, std::span<const Value>(args));
}
