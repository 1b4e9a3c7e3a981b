// ZvLuaComponent and ZvLuaSeldomComponent over the real script host, with the script classes of
// probe.lua: call order, fields, bad scene data, missing classes, the rare notices, bridges.
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/fields.h"
#include "platform/core/messages.h"
#include "platform/lua/class.h"
#include "presentation/infinite_scroll_sources.h"
#include "script_host/zv_lua_component.h"
#include "script_host/zv_lua_component_bridges.h"
#include "script_host/zv_lua_component_seldom.h"
#include "tests/script_host/host_test.h"

namespace vd::script_host::test {
namespace {

using nlohmann::json;
using vd::lua::LuaFunction;
using vd::lua::Value;
using Strings = std::vector<std::string>;

// The probe is read from the test directory when the test runs, so an edit to it needs no rebuild.
// The stream is not checked: if the file can't be opened, the result is an empty text and the host
// starts without the probe classes.
std::string ProbeScript() {
  std::ifstream in(std::string(VD_TEST_DIR) + "/probe.lua");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs its function in the frame's per-frame phase.
struct InFrame : vd::Component {
  // May be left empty: Update checks it first, because calling an empty std::function throws.
  std::function<void()> run;
  void Update() override {
    if (run) run();
  }
};

// Tests work against three globals of the probe script: `calls` lists the notes its methods write,
// `seen` is the script object made last, and `live` is keyed by the script objects. A typical test
// starts the probe, adds components from scene-style JSON or by hand, acts on the scene object,
// and compares Calls() with the exact list expected. Reading the calls also empties them, so each
// comparison covers just the step before it.
class LuaComponentsTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    RegisterSystemComponentTypes();
  }
  void StartProbe() {
    StartWith(ProbeScript());
    // Lines logged while the host starts must not count, since the tests compare exact numbers of
    // errors and warnings.
    log->Clear();
  }
  // The component of the type named as scene files name it, added with these fields.
  template <class T>
  static T* Add(SceneObject* go, const char* type, const json& fields) {
    // The result is null both when nothing was created and when the created component is of
    // another type. The cast reads the new component, so this helper can't be used where a script
    // destroys its own object during creation.
    return dynamic_cast<T*>(vd::ComponentTypes::Create(type, *go, fields));
  }
  static ZvLuaComponent* Bind(SceneObject* go, const json& fields) {
    return Add<ZvLuaComponent>(go, "ZvLuaComponent", fields);
  }
  // The JSON has the shape of a component's saved fields. Methods may be given by name or by
  // number, even mixed in one list; with the default empty list no optional method is chosen.
  static json Class(const std::string& name, json methods = json::array()) {
    return {{"m_luaParameters", {{"m_strLuaClassName", name}, {"m_cMethods", methods}}}};
  }
  // The calls noted since the last look.
  Strings Calls() {
    Strings out;
    vd::lua::LuaTable t = vd::lua::GetGlobal("calls").As<vd::lua::LuaTable>();
    // Lua lists start at 1, so the loop runs from 1 through Length().
    for (int64_t i = 1; i <= t.Length(); ++i) out.push_back(t.Get(i).As<std::string>());
    // A new table takes the place of the old one, so the next look starts empty. Tests also call
    // Calls() and drop the result, to discard the notes of their setup.
    Run("calls = {}");
    return out;
  }
  // Script objects still alive (`seen` lets go of the one it kept).
  int LiveScriptObjects() {
    // Two collections are needed because Lua keeps an object with a finalizer through the first
    // one and frees it in the second. Afterwards `seen` is nil, so checks on it must come before
    // this call.
    Run("seen = nil collectgarbage('collect') collectgarbage('collect')");
    // The entries are counted with pairs because the length operator counts only list items, not
    // arbitrary keys.
    return Eval("(function() local n = 0 for _ in pairs(live) do n = n + 1 end return n end)()").As<int>();
  }
  // Counts log lines, not matches: a line holding the text twice counts once.
  size_t Lines(LogLevel level, std::string_view needle) const {
    size_t n = 0;
    for (const auto& t : log->Texts(level))
      if (t.find(needle) != std::string::npos) ++n;
    return n;
  }
  // Takes any Object, so scene objects and components both work. lua_setglobal pops the pushed
  // value, which leaves the Lua stack as it was.
  void SetGlobal(const char* name, Object* obj) {
    lua_State* L = vd::lua::MainState();
    vd::lua::PushValue(L, obj);
    lua_setglobal(L, name);
  }
};

// Each case walks one object through creation, two frames, disable, enable and destruction. The
// Base methods and Awake are expected even when nothing is chosen; Start, OnEnable, OnDisable and
// OnDestroy only when listed. The Base method comes first on enable and disable but last on
// destroy, so OnDestroy still runs before OnDestroyBase.
TEST_F(LuaComponentsTest, CallOrderFollowsTheChosenMethods) {
  StartProbe();
  struct Case {
    const char* what;
    json methods;
    // The expected flags on the script object, in text form. Choosing Update sets m_bUpdate to
    // true, yet no Update call is expected in the frames: the component passes the choice on and
    // does not make the per-frame calls.
    const char* flags;  // m_bUpdate, m_bLateUpdate, m_bFixedUpdate, m_bLiteUpdate
    Strings create, firstFrame, disable, enable, destroy;
  } cases[] = {
      {"none chosen", json::array(), "false false false false",
       {"AwakeBase", "Awake", "OnEnableBase"}, {}, {"OnDisableBase"}, {"OnEnableBase"},
       {"OnDisableBase", "OnDestroyBase"}},
      {"Update only", json::array({"Update"}), "true false false false",
       {"AwakeBase", "Awake", "OnEnableBase"}, {}, {"OnDisableBase"}, {"OnEnableBase"},
       {"OnDisableBase", "OnDestroyBase"}},
      {"every method, by name and number", json::array({0, "Update", 2, "FixedUpdate", 4, "OnEnable", 6, "OnDestroy"}),
       "true true true true", {"AwakeBase", "Awake", "OnEnableBase", "OnEnable"}, {"Start"},
       {"OnDisableBase", "OnDisable"}, {"OnEnableBase", "OnEnable"},
       {"OnDisableBase", "OnDisable", "OnDestroy", "OnDestroyBase"}},
      {"Start and OnDestroy", json::array({"Start", "OnDestroy"}), "false false false false",
       {"AwakeBase", "Awake", "OnEnableBase"}, {"Start"}, {"OnDisableBase"}, {"OnEnableBase"},
       {"OnDisableBase", "OnDestroy", "OnDestroyBase"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneObject* go = SceneObject::Create("Holder");
    ZvLuaComponent* comp = Bind(go, Class("Probe", c.methods));
    ASSERT_NE(comp, nullptr);
    EXPECT_TRUE(comp->m_bReady);
    EXPECT_EQ(Calls(), c.create);
    // tostring turns a field that was never set into "nil", so a missing flag can't pass for a
    // false one.
    EXPECT_EQ(EvalText("string.format('%s %s %s %s', tostring(seen.m_bUpdate), tostring(seen.m_bLateUpdate), "
                       "tostring(seen.m_bFixedUpdate), tostring(seen.m_bLiteUpdate))"),
              c.flags);
    // Two frames run before the calls are read, so a Start repeated in the second frame would show
    // up as a second note.
    Frame();
    Frame();
    EXPECT_EQ(Calls(), c.firstFrame) << "no per-frame calls, Start once";
    go->SetActive(false);
    EXPECT_EQ(Calls(), c.disable);
    go->SetActive(true);
    EXPECT_EQ(Calls(), c.enable);
    // Exactly one also shows that the earlier cases left no script object behind. The component's
    // own hold keeps this one alive after `seen` lets go.
    EXPECT_EQ(LiveScriptObjects(), 1);
    Object::DestroyImmediate(go);
    EXPECT_EQ(Calls(), c.destroy);
    EXPECT_EQ(LiveScriptObjects(), 0) << "the script object is released";
  }
  EXPECT_EQ(ErrorLines(), 0u) << LogText();
}

// Checks every form an entry or a parameter can take in scene data, and who wins when two of them
// write the same field: a later entry beats an earlier one, and a parameter beats an entry.
TEST_F(LuaComponentsTest, FieldsComeBeforeAwakeBaseAndParametersWinClashes) {
  StartProbe();
  SceneObject* go = SceneObject::Create("Holder");
  SceneObject* panel = SceneObject::Create("Panel");
  SceneObject* ok = SceneObject::Create("Ok");
  panel->transform()->SetParent(go->transform());
  ok->transform()->SetParent(panel->transform());
  json fields = Class("Probe");
  // A target is either a path text or an object with a path and an optional type; an empty path
  // means the holder itself. `twice` is written twice and ends as Ok. The entry called `self` does
  // not stick: the field ends as the script table, not as the holder.
  fields["m_componentEntries"] = json::array({
      {{"name", "panel"}, {"comp", "Panel"}},
      {{"name", "okTransform"}, {"comp", {{"path", "Panel/Ok"}, {"type", "vd.Transform"}}}},
      {{"name", "self"}, {"comp", ""}},
      {{"name", "clash"}, {"comp", "Panel"}},
      {{"name", "twice"}, {"comp", "Panel"}},
      {{"name", "twice"}, {"comp", {{"path", "Panel/Ok"}}}},
  });
  // The type picks the one value that is read: `onlyInt` also carries a float and a text but
  // becomes 9. Types may be numbers, as with `f`, where 1 reads floatValue. Vectors may be lists
  // or objects with x, y and z. A String without a value gives nil, not an empty text.
  fields["m_parameters"] = json::array({
      {{"name", "clash"}, {"type", "Int"}, {"intValue", 5}},
      {{"name", "f"}, {"type", 1}, {"floatValue", 2.5}},
      {{"name", "b"}, {"type", "Bool"}, {"boolValue", true}},
      {{"name", "s"}, {"type", "String"}, {"stringValue", "hi"}},
      {{"name", "ns"}, {"type", "String"}},
      {{"name", "v2"}, {"type", "Vector2"}, {"vector2Value", {1, 2}}},
      {{"name", "v3"}, {"type", "Vector3"}, {"vector3Value", {{"x", 1}, {"y", 2}, {"z", 3}}}},
      {{"name", "onlyInt"}, {"type", "Int"}, {"intValue", 9}, {"floatValue", 4.5}, {"stringValue", "x"}},
  });
  ZvLuaComponent* comp = Bind(go, fields);
  ASSERT_TRUE(comp && comp->m_bReady) << LogText();
  SetGlobal("holder", go);
  // Each check is a Lua expression that must be true. math.type is used for `clash` because 5 ==
  // 5.0 holds in Lua, so plain equality would not notice an integer arriving as a float.
  struct Check {
    const char* expr;
  } checks[] = {
      {"seen.this:GetLuaClassName() == 'Probe'"},
      {"seen.gameObject == holder and seen.transform == holder.transform"},
      {"seen.panel.name == 'Panel' and seen.okTransform.sceneObject.name == 'Ok'"},
      {"seen.twice.name == 'Ok'"},
      {"math.type(seen.clash) == 'integer' and seen.clash == 5"},
      {"seen.f == 2.5 and seen.b == true and seen.s == 'hi' and seen.ns == nil"},
      {"seen.v2.x == 1 and seen.v2.y == 2 and seen.v3.z == 3"},
      {"seen.onlyInt == 9"},
      {"seen.self == seen.this:GetLuaTable()"},
  };
  for (const Check& c : checks) EXPECT_TRUE(Eval(c.expr).As<bool>()) << c.expr;
  EXPECT_EQ(ErrorLines(), 0u) << LogText();
}

// Every bad value costs an exact number of error lines and falls back to its default, while the
// rest of the component is still created. The bad class name is the exception: there no script
// object is made.
TEST_F(LuaComponentsTest, BadSceneDataKeepsTheDefaultWithOneLineNamingTheObject) {
  StartProbe();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Wraps one parameter in otherwise valid data and names it "p", the field that the checks read.
  auto param = [](json p) {
    json f = Class("Probe");
    p["name"] = "p";
    f["m_parameters"] = json::array({p});
    return f;
  };
  auto entries = [](json e) {
    json f = Class("Probe");
    f["m_componentEntries"] = e;
    return f;
  };
  // Three of the four methods are bad, the numbers 9 and -1 and the unknown name, which gives the
  // expected three lines. "Start" is valid and adds none.
  json methods = Class("Probe", json::array({9, -1, "Bogus", "Start"}));
  json badName = Class("Probe");
  badName["m_luaParameters"]["m_strLuaClassName"] = 5;
  // With an unusable type the parameter is read as an Int, so intValue 7 still arrives. A number
  // that doesn't fit is dropped, not clamped: 1e300 is finite as a double but too large for a
  // float, and gives 0. One bad part resets a whole vector: {1, "x", 3} ends with x and z both 0.
  struct Case {
    const char* what;
    json fields;
    size_t lines;
    const char* check;  // on `seen`, the fields as AwakeBase found them
  } cases[] = {
      {"unknown parameter type", param({{"type", "Quaternion"}, {"intValue", 7}}), 1, "seen.p == 7"},
      {"parameter type out of range", param({{"type", 6}, {"intValue", 7}}), 1, "seen.p == 7"},
      {"NaN float", param({{"type", "Float"}, {"floatValue", nan}}), 1, "seen.p == 0"},
      {"infinite float", param({{"type", "Float"}, {"floatValue", inf}}), 1, "seen.p == 0"},
      {"float beyond 32 bits", param({{"type", "Float"}, {"floatValue", 1e300}}), 1, "seen.p == 0"},
      {"integer beyond 32 bits", param({{"type", "Int"}, {"intValue", int64_t{1} << 40}}), 1, "seen.p == 0"},
      {"vector with a text", param({{"type", "Vector3"}, {"vector3Value", {1, "x", 3}}}), 1,
       "seen.p.x == 0 and seen.p.z == 0"},
      {"vector with NaN", param({{"type", "Vector2"}, {"vector2Value", {{"x", nan}, {"y", 1}}}}), 1, "seen.p.y == 0"},
      {"bool as a number", param({{"type", "Bool"}, {"boolValue", 1}}), 1, "seen.p == false"},
      {"unknown methods", methods, 3, "seen ~= nil"},
      {"parameters not a list", [] { json f = Class("Probe"); f["m_parameters"] = "x"; return f; }(), 1, "seen ~= nil"},
      {"entry not an object", entries(json::array({5})), 1, "seen ~= nil"},
      {"empty entry slot", entries(json::array({nullptr, {{"name", "me"}, {"comp", ""}}})), 1, "seen.me == holder"},
      {"entry naming nothing", entries(json::array({{{"name", "x"}, {"comp", 42}}})), 1, "seen.x == nil"},
      {"entry path to nowhere", entries(json::array({{{"name", "x"}, {"comp", "Nowhere"}}})), 1, "seen.x == nil"},
      {"entry of a type the object lacks", entries(json::array({{{"name", "x"}, {"comp", {{"path", ""}, {"type", "vd.Camera"}}}}})),
       1, "seen.x == nil"},
      {"class name not a text", badName, 1, "seen == nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the object of the case before would still be in `seen`, and the case that makes
    // no script object could not be told from one that does.
    Run("seen = nil");
    log->Clear();
    SceneObject* go = SceneObject::Create("Bad");
    SetGlobal("holder", go);
    Bind(go, c.fields);
    EXPECT_EQ(ErrorLines(), c.lines) << LogText();
    // Together with the total above, this proves that every error line names the object. Either
    // count alone would let an unrelated line slip in.
    EXPECT_EQ(Lines(LogLevel::Error, "'Bad'"), c.lines) << LogText();
    EXPECT_TRUE(Eval(c.check).As<bool>()) << c.check;
    Object::DestroyImmediate(go);
  }
}

// Sets the method lists in code, which allows values that scene data would have rejected. A value
// outside the flag array must set nothing, wherever it stands in the list.
TEST_F(LuaComponentsTest, MethodFlagsAreBuiltByContainment) {
  StartProbe();
  using M = ZvLuaComponentParams::ELifecycleMethod;
  using S = ZvLuaSeldomComponentParams::ESeldomMethod;
  SceneObject* go = SceneObject::Create("Holder");
  go->SetActive(false);  // the components wait for their creation until the object is active
  auto* comp = go->AddComponent<ZvLuaComponent>();
  auto* seldom = go->AddComponent<ZvLuaSeldomComponent>();
  comp->m_luaParameters.m_strLuaClassName = "Probe";
  // 8 lies just past the eight flags, -1 just before them and 1 << 20 far beyond. Only Update,
  // which is index 1, may show up in the result.
  comp->m_luaParameters.m_cMethods = {static_cast<M>(8), static_cast<M>(-1), static_cast<M>(1 << 20), M::Update};
  // 31 is the first value past the range, and -5 and 1000 are well outside it. 16 and
  // OnJointBreak, which is 30, are the only two inside 0..30.
  seldom->m_luaParameters.m_cMethods = {static_cast<S>(31), static_cast<S>(-5), static_cast<S>(16),
                                        static_cast<S>(1000), S::OnJointBreak};
  go->SetActive(true);
  EXPECT_EQ((std::array<bool, 8>{false, true, false, false, false, false, false, false}), comp->m_aMethodFlags);
  // 16 names no notice but lies in 0..30, so its flag is set like any other held value.
  for (int v = 0; v < ZvLuaSeldomComponent::kMethodCount; ++v)
    EXPECT_EQ(seldom->m_aSeldomMethodFlags[v], v == 30 || v == 16) << v;
  // Drops the notes from the activation, so that the next comparison sees the injected notice
  // alone.
  Calls();
  ZV::Script::InjectSeldomNotice(go, "OnJointBreak", Value(3.5));
  EXPECT_EQ(Calls(), Strings{"OnJointBreak 3.5"});
}

// With no class name set, the object's own name is tried as the class, at the price of one
// warning. "Probe" is found that way; an empty object name or one that matches no class leaves the
// component not ready. A name that is set gives no warning.
TEST_F(LuaComponentsTest, AnEmptyClassNameFallsBackToTheObjectName) {
  StartProbe();
  struct Case {
    const char* object;
    const char* className;
    bool made;
    size_t warnings;
  } cases[] = {
      {"Probe", "", true, 1},
      {"", "", false, 1},
      {"NoSuchObjectClass", "", false, 1},
      {"Holder", "Probe", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.object) + "/" + c.className);
    log->Clear();
    SceneObject* go = SceneObject::Create(c.object);
    ZvLuaComponent* comp = Bind(go, Class(c.className));
    EXPECT_EQ(comp->m_bReady, c.made);
    EXPECT_EQ(comp->GetLuaClassName(), c.className) << "the name as set, not the fallback";
    EXPECT_EQ(!Calls().empty(), c.made);
    EXPECT_EQ(Lines(LogLevel::Warning, "[ZvLuaComponent]"), c.warnings) << LogText();
    EXPECT_EQ(ErrorLines(), 0u) << LogText();
    Object::DestroyImmediate(go);
    // Destroying a ready component leaves OnDisableBase and OnDestroyBase in the list. Left there,
    // they would make the next case look as if its script object had been created.
    Calls();
  }
}

// A component whose class can't be used must stay harmless through its whole life: its operations,
// a frame, disabling, enabling and destruction all call nothing. Names that lead to no usable
// class log no error; only NotAClass logs one.
TEST_F(LuaComponentsTest, AMissingOrBrokenClassLeavesTheComponentInert) {
  StartProbe();
  struct Case {
    const char* className;
    size_t errors;
  } cases[] = {{"NoSuchClass", 0}, {"Deep.No.Such", 0}, {"NoMaker", 0}, {"NotAClass", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    log->Clear();
    SceneObject* go = SceneObject::Create("Holder");
    // Optional methods are chosen as well, so that the steps below would have more than the Base
    // methods to call if the component were wrongly ready.
    ZvLuaComponent* comp = Bind(go, Class(c.className, json::array({0, 5, 6, 7})));
    EXPECT_FALSE(comp->m_bReady);
    EXPECT_FALSE(comp->GetLuaTable().Valid());
    LuaFunction slot;
    EXPECT_TRUE(comp->BridgeFunction("Echo", slot, Value(1)).IsNil());
    comp->SetLuaParam(Value(1));
    comp->OnAniEvent(Value("e"));
    Frame();
    go->SetActive(false);
    go->SetActive(true);
    Object::DestroyImmediate(go);
    EXPECT_EQ(Calls(), Strings{});
    EXPECT_EQ(ErrorLines(), c.errors) << LogText();
  }
}

// One unusable entry must not cost the others. The object is kept inactive while the fields are
// filled in, because creation, which reads them, waits for activation.
TEST_F(LuaComponentsTest, ADestroyedEntryIsOneLineAndTheOtherEntriesAreWritten) {
  StartProbe();
  SceneObject* go = SceneObject::Create("Holder");
  SceneObject* kept = SceneObject::Create("Kept");
  SceneObject* gone = SceneObject::Create("Gone");
  kept->transform()->SetParent(go->transform());
  go->SetActive(false);
  auto* comp = go->AddComponent<ZvLuaComponent>();
  comp->m_luaParameters.m_strLuaClassName = "Probe";
  comp->m_componentEntries.push_back(ZvLuaComponentEntry{"gone", gone});
  comp->m_componentEntries.push_back(ZvLuaComponentEntry{"kept", kept});
  // Empty slots keep their place in the numbering: this one is entry 2, and the empty parameter
  // below is parameter 0, as the messages checked later say.
  comp->m_componentEntries.push_back(std::nullopt);
  comp->m_parameters.push_back(std::nullopt);
  comp->m_parameters.push_back(ZvLuaParameter{.name = "n", .type = ZvLuaParameterType::Int, .intValue = 3});
  // A type outside the enum, set in code, writes no field and logs nothing, so the total stays at
  // three lines. In scene data a bad type is reported and read as an Int instead.
  comp->m_parameters.push_back(ZvLuaParameter{.name = "odd", .type = static_cast<ZvLuaParameterType>(9)});
  // Destroyed after the entry was stored but before activation, so creation meets a reference
  // whose object is gone.
  Object::DestroyImmediate(gone);
  go->SetActive(true);
  ASSERT_TRUE(comp->m_bReady);
  const Strings errors = log->Texts(LogLevel::Error);
  // Stops the test on a wrong count, since the next lines index the list. The order is fixed too:
  // entries are reported before parameters, each by rising index.
  ASSERT_EQ(errors.size(), 3u) << LogText();
  EXPECT_NE(errors[0].find("entry 0"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("entry 2"), std::string::npos) << errors[1];
  EXPECT_NE(errors[2].find("parameter 0"), std::string::npos) << errors[2];
  for (const auto& e : errors) EXPECT_NE(e.find("'Holder'"), std::string::npos) << e;
  EXPECT_TRUE(Eval("seen.gone == nil and seen.kept.name == 'Kept' and seen.n == 3 and seen.odd == nil").As<bool>());
}

// Some notices are injected by name; others come from real engine actions such as a focus change
// or a new parent. A notice that isn't in the method list must leave no note, however it arrives.
TEST_F(LuaComponentsTest, TheRareNoticesReachTheScriptObjectWhenChosen) {
  StartProbe();
  SceneObject* go = SceneObject::Create("Holder");
  SceneObject* other = SceneObject::Create("Other");
  SceneObject* child = SceneObject::Create("Child");
  Bind(go, Class("Probe"));
  // The list again mixes numbers and names. The notices marked "not chosen" in the cases below are
  // missing from it on purpose.
  Add<ZvLuaSeldomComponent>(go, "ZvLuaSeldomComponent",
                            {{"m_luaParameters", {{"m_cMethods", {30, 0, "OnTransformChildrenChanged", 28, 26, 23, 29, 3}}}}});
  Calls();
  Run("record = {}");
  vd::lua::LuaTable record = vd::lua::GetGlobal("record").As<vd::lua::LuaTable>();
  // The cases run in order on the same objects and are not undone: the child stays attached and
  // the holder ends up under Other.
  struct Case {
    const char* what;
    std::function<void()> act;
    Strings calls;
  } cases[] = {
      {"joint break", [&] { ZV::Script::InjectSeldomNotice(go, "OnJointBreak", Value(12.5f)); }, {"OnJointBreak 12.5"}},
      {"animator pass", [&] { ZV::Script::InjectSeldomNotice(go, "OnAnimatorIK", Value(2)); }, {"OnAnimatorIK 2"}},
      {"particle", [&] { ZV::Script::InjectSeldomNotice(go, "OnParticleCollision", Value::Of(other)); },
       {"OnParticleCollision Other"}},
      {"collision", [&] { ZV::Script::InjectSeldomNotice(go, "OnCollisionEnter", Value(record)); },
       {"OnCollisionEnter table"}},
      {"trigger, not chosen", [&] { ZV::Script::InjectSeldomNotice(go, "OnTriggerEnter", Value(record)); }, {}},
      {"focus", [&] { vd::Engine::Get().SendFocus(false); }, {"OnApplicationFocus false"}},
      {"pause, not chosen", [&] { vd::Engine::Get().SendPause(true); }, {}},
      {"child added", [&] { child->transform()->SetParent(go->transform()); }, {"OnTransformChildrenChanged"}},
      {"parent changed", [&] { go->transform()->SetParent(other->transform()); }, {"OnTransformParentChanged"}},
      {"became visible", [&] { vd::SendMessage(go, "OnBecameVisible"); }, {"OnBecameVisible"}},
      {"became invisible, not chosen", [&] { vd::SendMessage(go, "OnBecameInvisible"); }, {}},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_EQ(Calls(), c.calls) << c.what;
  }
  // Each notice keeps its own slot: a method replaced later is not looked up again.
  Run("Probe.OnJointBreak = function() calls[#calls + 1] = 'replaced' end");
  // This depends on the first case, which already called OnJointBreak and so filled its slot. In a
  // test where the notice had not been sent yet, the replacement would be found instead.
  ZV::Script::InjectSeldomNotice(go, "OnJointBreak", Value(1));
  EXPECT_EQ(Calls(), Strings{"OnJointBreak 1"});
  EXPECT_EQ(ErrorLines(), 0u) << LogText();
}

// The notices go through the binding component on the same object. Without one, or with one whose
// class was not found, they are dropped with no error line.
TEST_F(LuaComponentsTest, RareNoticesWithoutAReadyBindingComponentCallNothing) {
  StartProbe();
  const json all = {{"m_luaParameters", {{"m_cMethods", {0, 1, 2, 27, 28, 30}}}}};
  SceneObject* alone = SceneObject::Create("Alone");
  // Not ready because its object has no binding component. The one on Broken does count as ready:
  // Ready() tells that a binding component is present, not that its script object exists.
  auto* lonely = Add<ZvLuaSeldomComponent>(alone, "ZvLuaSeldomComponent", all);
  SceneObject* broken = SceneObject::Create("Broken");
  Bind(broken, Class("NoSuchClass"));
  auto* beside = Add<ZvLuaSeldomComponent>(broken, "ZvLuaSeldomComponent", all);
  for (SceneObject* go : {alone, broken}) {
    ZV::Script::InjectSeldomNotice(go, "OnJointBreak", Value(1.0));
    SceneObject::Create("Kid")->transform()->SetParent(go->transform());
  }
  // Focus and pause go to the whole engine, so one call covers both objects and they stand outside
  // the loop.
  vd::Engine::Get().SendFocus(true);
  vd::Engine::Get().SendPause(true);
  EXPECT_EQ(Calls(), Strings{});
  EXPECT_FALSE(lonely->Ready());
  EXPECT_TRUE(beside->Ready()) << "present, but not ready itself: still nothing is called";
  EXPECT_EQ(ErrorLines(), 0u) << LogText();
}

// The host is started in separate steps here, since the components must exist before Start().
// Being too early is final for them: a later start does not create the script object after all.
TEST_F(LuaComponentsTest, ComponentsMadeBeforeTheHostStartedStayInert) {
  Main(ProbeScript());
  SceneObject* go = SceneObject::Create("Early");
  ZvLuaComponent* comp = Bind(go, Class("Probe", json::array({0, 5, 6, 7})));
  auto* seldom = Add<ZvLuaSeldomComponent>(go, "ZvLuaSeldomComponent", {{"m_luaParameters", {{"m_cMethods", {30}}}}});
  ASSERT_TRUE(Start());
  Host()->InitializeZvLuaScriptMng();
  EXPECT_TRUE(seldom->Ready());
  ZV::Script::InjectSeldomNotice(go, "OnJointBreak", Value(1.0));
  // Switching the object off and on and running a frame are the moments at which a late creation
  // could happen; none may.
  go->SetActive(false);
  go->SetActive(true);
  Frame();
  EXPECT_FALSE(comp->m_bReady);
  EXPECT_EQ(Calls(), Strings{});
}

// First shows that the operations work, then repeats them on the destroyed component, where they
// must give nil or do nothing.
TEST_F(LuaComponentsTest, OperationsAfterDestroyCallNothing) {
  StartProbe();
  SceneObject* go = SceneObject::Create("Holder");
  ZvLuaComponent* comp = Bind(go, Class("Probe"));
  Calls();
  comp->SetLuaParam(Value(7));
  LuaFunction slot;
  EXPECT_EQ(comp->BridgeFunction("Echo", slot, Value(1), Value("two"), Value(true)).As<std::string>(), "Echo 1,two,true");
  comp->OnAniEvent(Value("hit"));
  comp->NewEvent(Value("hit"));
  // Four operations after the binding of the slot leave no fourth note: NewEvent was called too
  // but reaches no script method.
  EXPECT_EQ(Calls(), (Strings{"onSetParam 7", "Echo 1,two,true", "OnAniEvent hit"}));
  // Inside a frame the destroyed component's memory stays until the frame ends.
  bool checked = false;
  SceneObject::Create("Runner")->AddComponent<InFrame>()->run = [&] {
    // Update runs in every frame, and the body must run only once: by a second frame the
    // component's memory would be gone.
    if (checked) return;
    checked = true;
    Object::DestroyImmediate(go);
    EXPECT_EQ(Calls(), (Strings{"OnDisableBase", "OnDestroyBase"}));
    comp->SetLuaParam(Value(8));
    // The slot still holds the function found earlier, so an empty result shows that the destroyed
    // state is checked before the kept slot is used. The call is made with and without arguments
    // to cover both forms.
    EXPECT_TRUE(comp->BridgeFunction("Echo", slot, Value(2)).IsNil());
    EXPECT_TRUE(comp->BridgeFunction("Echo", slot).IsNil());
    comp->OnAniEvent(Value("late"));
    EXPECT_FALSE(comp->GetLuaTable().Valid());
    EXPECT_FALSE(comp->m_bReady);
    EXPECT_EQ(Calls(), Strings{});
  };
  Frame();
  // The checks sit inside the callback, so without this the test would pass even if the frame
  // never ran it.
  EXPECT_TRUE(checked);
  EXPECT_EQ(LiveScriptObjects(), 0);
}

// The script destroys its own object from OnEnableBase, in the middle of creation. The teardown
// runs nested inside that call, so OnDisableBase through OnDestroyBase follow at once, and
// OnEnable, though chosen, must not come afterwards.
TEST_F(LuaComponentsTest, AScriptDestroyingItsObjectMidCallStopsWhatFollows) {
  StartProbe();
  Run("function Probe:OnEnableBase() calls[#calls + 1] = 'OnEnableBase' vd.Object.DestroyImmediate(self.gameObject) end");
  SceneObject* go = SceneObject::Create("Holder");
  // The reference can be asked safely after the object is destroyed, when it turns false; the
  // plain pointer can't.
  const vd::Ref<SceneObject> ref(go);
  // The component is gone when its creation returns: its pointer is not looked at.
  vd::ComponentTypes::Create("ZvLuaComponent", *go, Class("Probe", json::array({"OnEnable", "OnDisable", "OnDestroy"})));
  EXPECT_FALSE(ref);
  EXPECT_EQ(Calls(), (Strings{"AwakeBase", "Awake", "OnEnableBase", "OnDisableBase", "OnDisable", "OnDestroy", "OnDestroyBase"}));
  EXPECT_EQ(LiveScriptObjects(), 0);
}

TEST_F(LuaComponentsTest, ScriptsSeeTheOperationsAndBridgeWithTheirOwnSlots) {
  StartProbe();
  SceneObject* go = SceneObject::Create("Holder");
  ZvLuaComponent* comp = Bind(go, Class("Probe"));
  SetGlobal("comp", comp);
  Calls();
  // In Lua, BridgeFunction returns the result and the slot, where C++ fills the slot by reference.
  // Once Echo is replaced, the old slot still gives "Echo 6", while a nil slot looks the method up
  // again and gives "replaced". A missing method gives nil for both. Zero, one or three arguments
  // are accepted; two raise an error. A wrong call that succeeds stores an empty text in `bad`.
  Run(R"(
    local r, slot = comp:BridgeFunction("Echo", nil, 5)
    assert(r == "Echo 5" and type(slot) == "function", tostring(r))
    Probe.Echo = function() return "replaced" end
    local r2, slot2 = comp:BridgeFunction("Echo", slot, 6)
    assert(r2 == "Echo 6" and slot2 == slot, "a kept slot is called without a lookup")
    assert(comp:BridgeFunction("Echo", nil) == "replaced")
    local r3 = comp:BridgeFunction("Echo", slot, 1, 2, 3)
    assert(r3 == "Echo 1,2,3", r3)
    local none, noSlot = comp:BridgeFunction("Missing", nil)
    assert(none == nil and noSlot == nil)
    assert(comp:GetLuaClassName() == "Probe")
    assert(comp:GetLuaTable() == seen.self)
    comp:SetLuaParam("p")
    assert(comp:GetLuaTable().__param == "p")
    comp:OnAniEvent("e")
    comp:NewEvent("e")
    bad = {}
    for i, call in ipairs({
      function() comp:BridgeFunction("Echo", 5) end,
      function() comp:BridgeFunction({}, nil) end,
      function() comp:BridgeFunction("Echo", nil, 1, 2) end,
      function() comp:SetLuaParam() end,
    }) do
      local ok, err = pcall(call)
      bad[i] = ok and "" or tostring(err)
    end
  )");
  // The replaced Echo writes no note, so its call is absent here, and so is NewEvent.
  EXPECT_EQ(Calls(), (Strings{"Echo 5", "Echo 6", "Echo 1,2,3", "onSetParam p", "OnAniEvent e"}));
  // Covers the four wrong calls above. An empty text, left by a call that raised nothing, fails
  // the search as well.
  for (int i = 1; i <= 4; ++i) {
    const std::string err = EvalText("bad[" + std::to_string(i) + "]");
    EXPECT_NE(err.find("ZvLuaComponent."), std::string::npos) << "call " << i << " raises the binding's error: " << err;
  }
}

// The sets must match exactly, so offering a new member to scripts fails this test until it is
// listed here, just as dropping one does.
TEST_F(LuaComponentsTest, ScriptsSeeOnlyTheListedMembers) {
  StartProbe();
  std::map<std::string, std::set<std::string>> expected = {
      {"ZvLuaComponentBase", {"GetLuaTable"}},
      {"ZvLuaComponent", {"GetLuaClassName", "SetLuaParam", "OnAniEvent", "NewEvent", "BridgeFunction"}},
      {"ZvLuaSeldomComponentBase", {}},
      {"ZvLuaSeldomComponent", {}},
  };
  for (const auto& c : vd::lua::detail::Classes()) {
    auto it = expected.find(c->name);
    if (it == expected.end()) continue;
    std::set<std::string> members;
    for (const auto& m : c->docs) members.insert(m.name);
    EXPECT_EQ(members, it->second) << c->name;
    // Classes found are taken off the list, so whatever remains after the loop was never
    // registered.
    expected.erase(it);
  }
  EXPECT_TRUE(expected.empty()) << expected.size() << " classes are not registered";
}

// SetData always stores the row in the bridge, and then calls the script only if a ready binding
// component sits on the same object. The null third argument reaches the script as nil, as in
// "Echo 3,true,nil".
TEST_F(LuaComponentsTest, ADropdownRowBridgeBindsTheRowAndThenTheScriptObject) {
  StartProbe();
  SceneObject* bound = SceneObject::Create("Bound");
  Bind(bound, Class("Probe"));
  auto* row = Add<ZVDropdownItemBridge>(bound, "ZVDropdownItemBridge", {{"interactable", true}});
  SceneObject* plain = SceneObject::Create("Plain");
  auto* alone = Add<ZVDropdownItemBridge>(plain, "ZVDropdownItemBridge", json::object());
  SceneObject* inert = SceneObject::Create("Inert");
  Bind(inert, Class("NoSuchClass"));
  auto* notReady = Add<ZVDropdownItemBridge>(inert, "ZVDropdownItemBridge", json::object());
  ASSERT_TRUE(row && alone && notReady);
  Calls();
  struct Case {
    ZVDropdownItemBridge* bridge;
    int idx;
    bool header;
    Strings calls;
  } cases[] = {
      {row, 3, true, {"Echo 3,true,nil"}},
      {row, -1, false, {"Echo -1,false,nil"}},
      {alone, 2, true, {}},
      {notReady, 4, false, {}},
  };
  for (const Case& c : cases) {
    c.bridge->SetData(c.idx, c.header, nullptr);
    EXPECT_EQ(c.bridge->idx, c.idx) << "the row is bound either way";
    EXPECT_EQ(c.bridge->isHeader, c.header);
    EXPECT_EQ(Calls(), c.calls) << c.bridge->objectName();
  }
  EXPECT_TRUE(row->callBack.Valid()) << "the slot is kept for the next row";
  EXPECT_EQ(ErrorLines(), 0u) << LogText();
}

// A list source hands each cell to the bridge on its object, which calls the script with a word
// for the kind of notice and the value. A cell without a ready script object is skipped with no
// error.
TEST_F(LuaComponentsTest, AListCellBridgeForwardsTheCellNoticesToTheScriptObject) {
  StartProbe();
  SceneObject* cell = SceneObject::Create("Cell");
  Bind(cell, Class("Probe"));
  auto* bridge = Add<InfiniteScrollCellScriptBridge>(cell, "InfiniteScrollCellScriptBridge", json::object());
  SceneObject* plain = SceneObject::Create("Plain");
  Add<InfiniteScrollCellScriptBridge>(plain, "InfiniteScrollCellScriptBridge", json::object());
  SceneObject* inert = SceneObject::Create("Inert");
  Bind(inert, Class("NoSuchClass"));
  Add<InfiniteScrollCellScriptBridge>(inert, "InfiniteScrollCellScriptBridge", json::object());
  ASSERT_NE(bridge, nullptr);
  Calls();
  const auto index = InfiniteScrollSendIndexSource::Instance();
  // Indexes start at 0, so 5 lies beyond the three values: the script gets nil and one error is
  // logged. The text "boom" makes the probe's method fail, which costs one error line and no note.
  auto array = std::make_shared<InfiniteScrollArraySource>(std::vector<Value>{Value("a"), Value(2.5), Value("boom")});
  struct Case {
    const char* what;
    SceneObject* go;
    std::function<void(Transform*)> send;
    Strings calls;
    size_t errors;
  } cases[] = {
      {"index", cell, [&](Transform* t) { index->ProvideData(t, 7); }, {"Echo index,7"}, 0},
      {"text content", cell, [&](Transform* t) { array->ProvideData(t, 0); }, {"Echo content,a"}, 0},
      {"number content", cell, [&](Transform* t) { array->ProvideData(t, 1); }, {"Echo content,2.5"}, 0},
      {"beyond the array", cell, [&](Transform* t) { array->ProvideData(t, 5); }, {"Echo content,nil"}, 1},
      {"a failing method", cell, [&](Transform* t) { array->ProvideData(t, 2); }, {}, 1},
      {"the next cell goes on", cell, [&](Transform* t) { array->ProvideData(t, 0); }, {"Echo content,a"}, 0},
      {"unbind", cell, [&](Transform* t) { array->ReturnData(t); }, {"Echo return"}, 0},
      {"no binding component", plain, [&](Transform* t) { index->ProvideData(t, 1); }, {}, 0},
      {"binding component not ready", inert, [&](Transform* t) { index->ProvideData(t, 1); }, {}, 0},
  };
  // Order matters: the case after the failing one shows that the error did not spoil the bridge or
  // its kept slot for later cells.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log->Clear();
    c.send(c.go->transform());
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(ErrorLines(), c.errors) << LogText();
  }
  EXPECT_EQ(bridge->behavior.get(), cell->GetComponent<ZvLuaComponent>());
  EXPECT_TRUE(bridge->func1.Valid()) << "the slot is kept for the next cell";
  for (const auto& c : vd::lua::detail::Classes()) EXPECT_NE(c->name, "InfiniteScrollCellScriptBridge") << "not offered to scripts";
}

}  // namespace
}  // namespace vd::script_host::test
