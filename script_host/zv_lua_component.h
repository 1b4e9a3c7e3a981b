#pragma once
// ZvLuaComponent: a scene object's behaviour given by a script class. The component makes one
// script object of the class named in its settings, writes the object's references, named
// component references and typed parameters into it, and calls its life-cycle methods.
//
// Script object contract (self first in every call):
// - Fields, in this order: "this" (the component), "transform", "gameObject", the booleans
//   "m_bUpdate", "m_bLateUpdate", "m_bFixedUpdate", "m_bLiteUpdate" (whether m_cMethods holds
//   Update, LateUpdate, FixedUpdate, LiteUpdate), then each component entry, then each parameter
//   (a parameter overwrites an entry of the same name; later slots overwrite earlier ones).
// - Calls: "AwakeBase" then "Awake" once at creation; "OnEnableBase", then "OnEnable" when chosen,
//   each time the component is enabled; "Start" once before the first frame when chosen;
//   "OnDisableBase", then "OnDisable" when chosen; "OnDestroy" when chosen, then "OnDestroyBase",
//   then the script object is released. "AwakeBase" and "OnDestroyBase" are looked up afresh, the
//   others through cached slots. No per-frame calls: the flags tell the scripts' own dispatcher.
// - Methods are chosen by containment: flag v is whether m_cMethods holds v, for v in 0..7; other
//   values in the list are ignored.
// - Every call is the holder's guarded call: a missing method is skipped, a failure is logged.
//   A script may destroy the object (or the component) inside any of these calls: what was to
//   follow is not called, and the script object is released by the destruction.
// - A component created before the script host started stays inert for its whole life. Without
//   a class name the object's name is used (one warning). A missing class leaves it inert.
// - Empty entry or parameter slots, and entries whose object is missing or destroyed, give one
//   error line each naming the slot index and the object; the other slots are still written.
//
// Scene data (type "ZvLuaComponent"):
//   "m_luaParameters": {"m_strLuaClassName": "ui.Panel", "m_cMethods": [0, "Update"]},
//   "m_componentEntries": [{"name": "btn", "comp": {"path": "Panel/Ok", "type": "vd.UI.Button"}},
//                          {"name": "panel", "comp": "Panel"}],
//   "m_parameters": [{"name": "speed", "type": "Float", "floatValue": 2.5}]
// An entry's "comp" is a path from the component's object (platform/ui/object_path.h) with an
// optional component type (a TypeName; none or "vd.SceneObject" for the object itself), found
// when the script object is made. Enumerations are read as their names or numbers. Unknown
// enumeration values, NaN or infinite floats and malformed fields keep the default with one
// error line naming the object; a slot that is not an object is an empty slot.
//
// Main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene.h"
#include "script_host/zv_lua_behaviour_base.h"

struct ZvLuaComponentParams {
  enum class ELifecycleMethod : int32_t {
    Start = 0,
    Update = 1,
    LateUpdate = 2,
    FixedUpdate = 3,
    LiteUpdate = 4,
    OnEnable = 5,
    OnDisable = 6,
    OnDestroy = 7,
  };
  std::string m_strLuaClassName;
  std::vector<ELifecycleMethod> m_cMethods;
};

struct ZvLuaComponentEntry {
  std::string name;
  vd::Ref<vd::Object> comp;
};

enum class ZvLuaParameterType : int32_t { Int = 0, Float = 1, Bool = 2, String = 3, Vector2 = 4, Vector3 = 5 };

struct ZvLuaParameter {
  std::string name;
  ZvLuaParameterType type = ZvLuaParameterType::Int;
  int32_t intValue = 0;
  float floatValue = 0;
  bool boolValue = false;
  std::optional<std::string> stringValue;  // none reaches the script as nil
  vd::Vector2 vector2Value;
  vd::Vector3 vector3Value;
};

class ZvLuaComponentBase : public vd::Component {
 public:
  using Value = vd::lua::Value;
  using Slot = vd::lua::LuaFunction;

  ZvLuaComponentBase();
  ~ZvLuaComponentBase() override;
  std::string TypeName() const override { return "ZvLuaComponentBase"; }

  // The script object when ready and its wrapper is valid, else an empty reference (nil).
  vd::lua::LuaTable GetLuaTable() const;

  bool m_bReady = false;
  // Shared so that a call in progress keeps it while a script destroys the object.
  std::shared_ptr<ZvLuaBehaviourBase> m_cBehavior;

 protected:
  // Makes the script object, writes "this", "transform" and "gameObject", and sets m_bReady.
  bool CreateClassInstance(std::string_view className);
  // The script object as the first argument of its methods (nil once the wrapper is invalid).
  Value Self() const;
  // Whether a script object exists.
  bool HasScriptObject() const { return m_cBehavior && m_cBehavior->GetChunkHolder(); }
  // Releases the script object and drops the holder; the component is not ready from then on.
  void ReleaseScriptObject();
};

class ZvLuaComponent : public ZvLuaComponentBase {
 public:
  using ELifecycleMethod = ZvLuaComponentParams::ELifecycleMethod;
  static constexpr int kMethodCount = 8;
  static constexpr const char* LUA_FUNC_NAME_ON_ENABLE_BASE = "OnEnableBase";
  static constexpr const char* LUA_FUNC_NAME_ON_DISENABLE_BASE = "OnDisableBase";

  ZvLuaComponent();
  std::string TypeName() const override { return "ZvLuaComponent"; }
  void ReadFields(const vd::FieldReader& fields) override;

  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void OnDisable() override;
  void OnDestroy() override;

  // m_strLuaClassName as set (not the object's name used in its place).
  std::string GetLuaClassName() const { return m_luaParameters.m_strLuaClassName; }
  // With a script object: "__param" = value, then "onSetParam" (self).
  void SetLuaParam(const Value& value);
  // Animation-event targets: "OnAniEvent" (self, record) with a script object; NewEvent does nothing.
  void OnAniEvent(const Value& eventRecord);
  void NewEvent(const Value& eventRecord) {}
  // When ready with a script object: name (self [, values...]) through the slot; its result,
  // else nil. The three-value form passes its values as one argument array after self.
  Value BridgeFunction(std::string_view name, Slot& slot);
  Value BridgeFunction(std::string_view name, Slot& slot, const Value& value);
  Value BridgeFunction(std::string_view name, Slot& slot, const Value& value1, const Value& value2, const Value& value3);

  std::vector<std::optional<ZvLuaComponentEntry>> m_componentEntries;  // none: an empty slot
  std::vector<std::optional<ZvLuaParameter>> m_parameters;              // none: an empty slot
  ZvLuaComponentParams m_luaParameters;
  std::array<bool, kMethodCount> m_aMethodFlags{};
  Slot m_cOnEnableBase, m_cOnDisableBase, cOnSetParam, cOnAniEvent;

 private:
  bool Flag(ELifecycleMethod m) const { return m_aMethodFlags[static_cast<size_t>(m)]; }
  void ResolveEntries();
  void WriteEntries();
  void WriteParameters();

  // Where each entry's object is, as the scene data names it (resolved at creation).
  struct EntryPath {
    std::string path;
    std::string type;
    bool given = false;
  };
  std::vector<EntryPath> entryPaths_;
};
