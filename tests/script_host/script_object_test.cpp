// ZvLuaTable and ZvLuaBehaviourBase: guarded access, slots, script objects and their events.
#include <string>
#include <vector>

#include "script_host/zv_lua_behaviour_base.h"
#include "script_host/zv_lua_table.h"
#include "tests/script_host/host_test.h"

namespace vd::script_host::test {
namespace {

using vd::lua::LuaFunction;
using vd::lua::Value;

// Drives the table wrapper and the script object base from C++ against tables built by script
// text. Each test starts a host, makes its tables as Lua globals, acts on them through the wrapper
// and then reads the same globals back, so both views of one table are compared. The captured log
// is part of the result and is cleared before several of the steps whose lines are counted. Order
// matters within a test: a method slot filled by one call decides what later calls reach, even
// after the wrapper has let its table go.
class ScriptObjectTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(Start());
  }
  // The wrapper refers to the table itself, not to a copy: a field that script adds later, such as
  // t[4] = {}, can be filled through a wrapper made before it.
  ZvLuaTable Wrap(const std::string& expr) { return ZvLuaTable(Eval(expr).As<vd::lua::LuaTable>()); }
};

TEST_F(ScriptObjectTest, FieldAccessIsGuarded) {
  Run("t = { list = {}, number = 5 }");
  ZvLuaTable t = Wrap("t");
  ASSERT_TRUE(t.Valid());
  t.SetData("name", Value("x"));
  t.SetData(2, Value(20));
  // An empty name and an index below 1 are ignored when written and answer nil when read.
  t.SetData("", Value(1));
  t.SetData(0, Value(1));
  t.SetData(-1, Value(1));
  EXPECT_EQ(EvalText("t.name"), "x");
  EXPECT_EQ(Eval("t[2]").As<int>(), 20);
  EXPECT_TRUE(Eval("t[''] == nil and t[0] == nil and t[-1] == nil").As<bool>());
  EXPECT_EQ(t.GetData("number").As<int>(), 5);
  EXPECT_TRUE(t.GetData(0).IsNil());
  EXPECT_TRUE(t.GetData("").IsNil());

  // A list goes into a table that already stands in the field. Element i of the vector lands at
  // index i + 1, so three[1], "two", is read back as t.list[2]. No table is created for a missing
  // field.
  const std::vector<Value> three = {Value(1), Value("two"), Value(3.5)};
  t.SetData("list", three);
  t.SetData("number", three);
  t.SetData("missing", three);
  EXPECT_EQ(Eval("#t.list").As<int>(), 3);
  EXPECT_EQ(EvalText("t.list[2]"), "two");
  EXPECT_EQ(Eval("t.number").As<int>(), 5) << "a field that is not a table is left alone";
  EXPECT_TRUE(Eval("t.missing == nil").As<bool>());
  Run("t[4] = {}");
  t.SetData(4, three);
  EXPECT_EQ(Eval("t[4][3]").As<double>(), 3.5);

  // GetData honours metamethods, so a plain read can raise a script error. The guard turns that
  // error into nil and one log line.
  Run("setmetatable(t, { __index = function(_, k) error('no field ' .. k) end })");
  log->Clear();
  EXPECT_TRUE(t.GetData("absent").IsNil());
  EXPECT_EQ(log->Count("[ZvLuaTable]"), 1u) << LogText();

  t.Release();
  EXPECT_FALSE(t.Valid());
  t.SetData("after", Value(1));
  EXPECT_TRUE(t.GetData("number").IsNil());
  EXPECT_FALSE(t.GetChunk().Valid());
  // rawget is needed because the __index set above raises an error for an absent key.
  EXPECT_TRUE(Eval("rawget(t, 'after') == nil").As<bool>());
}

TEST_F(ScriptObjectTest, MethodSlotsCacheAndFailuresSplit) {
  Run("calls = {} obj = { name = 'obj' }\n"
      "function obj.hello(self, a, b) calls[#calls + 1] = 'hello'; return (self and self.name or 'nil') .. (a or '') .. (b or '') end\n"
      "function obj.fails() calls[#calls + 1] = 'fails'; error('method failure') end");
  ZvLuaTable t = Wrap("obj");
  LuaFunction slot;
  // CallMethod adds no self of its own. The object goes in as an ordinary first argument, which
  // gives "obj" + "-a" + "-b"; the call without arguments below finds self nil.
  Value self(t.GetChunk());
  EXPECT_EQ(t.CallMethod(slot, "hello", self, Value("-a"), Value("-b")).As<std::string>(), "obj-a-b");
  ASSERT_TRUE(slot.Valid());
  Run("obj.hello = function() return 'replaced' end");
  EXPECT_EQ(t.CallMethod(slot, "hello").As<std::string>(), "nil") << "the slot's function is used, no new lookup";
  LuaFunction otherSlot;
  EXPECT_EQ(t.CallMethod(otherSlot, "hello").As<std::string>(), "replaced") << "slots are per caller";

  // A missing method: nil, no log line, looked up again next time.
  LuaFunction later;
  log->Clear();
  EXPECT_TRUE(t.CallMethod(later, "later").IsNil());
  EXPECT_FALSE(later.Valid());
  EXPECT_TRUE(log->Texts().empty());
  Run("obj.later = function() return 'found' end");
  EXPECT_EQ(t.CallMethod(later, "later").As<std::string>(), "found");

  // A script error: the layer reports it, the slot keeps its function.
  LuaFunction fails;
  EXPECT_TRUE(t.CallMethod(fails, "fails").IsNil());
  EXPECT_TRUE(fails.Valid());
  EXPECT_EQ(log->Count("method failure"), 1u) << LogText();
  EXPECT_FALSE(log->Contains("[ZvLuaTable]"));

  // A failure of the call itself (more arguments than the script stack takes): logged, the slot
  // is emptied and the next call looks the name up again.
  LuaFunction big;
  // Fills the slot first, so that the failing call has a function to drop.
  ASSERT_EQ(t.CallMethod(big, "later").As<std::string>(), "found");
  // One value more than Lua's default stack limit of 1000000 slots.
  std::vector<Value> tooMany(1000001);
  log->Clear();
  EXPECT_TRUE(t.CallMethod(big, "later", tooMany).IsNil());
  EXPECT_EQ(log->Count("[ZvLuaTable]"), 1u) << LogText();
  EXPECT_FALSE(big.Valid());
  Run("obj.later = function() return 'looked up again' end");
  EXPECT_EQ(t.CallMethod(big, "later").As<std::string>(), "looked up again");

  // A filled slot is called even when the wrapper no longer is valid.
  t.Release();
  EXPECT_EQ(t.CallMethod(big, "later").As<std::string>(), "looked up again");
  LuaFunction empty;
  EXPECT_TRUE(t.CallMethod(empty, "later").IsNil());
  EXPECT_TRUE(t.CallMethod(empty, "").IsNil());
}

TEST_F(ScriptObjectTest, MakingScriptObjects) {
  Run(R"(
    made = {}
    ui = {}
    ui.Both = { Instance = function(...) made[#made + 1] = 'Instance:' .. select('#', ...); return { kind = 'shared' } end,
                new = function() made[#made + 1] = 'new'; return { kind = 'new' } end }
    ui.NewOnly = { new = function(...) made[#made + 1] = 'new:' .. select('#', ...); return { kind = 'fresh' } end }
    ui.NewNothing = { new = function() end }
    ui.Neither = {}
    ui.NotATable = 5
    ui.BadInstance = { Instance = 'text' }
    ui.BadResult = { new = function() return 'not a table' end }
    ui.Throws = { new = function() error('constructor failure') end }
  )");
  struct Case {
    const char* className;
    bool created;
    const char* kind;     // the object's kind field when made
    const char* logged;   // part of the one log line, or null for none
  };
  // Instance is tried before new, and new is used where Instance is absent. A class or an object
  // that is simply not there gives a quiet false. Something of the wrong kind, or a constructor
  // that raises an error, gives false and one error line with the class name.
  const Case cases[] = {
      {"ui.Both", true, "shared", nullptr},
      {"ui.NewOnly", true, "fresh", nullptr},
      {"ui.NewNothing", false, nullptr, nullptr},
      {"ui.Neither", false, nullptr, nullptr},
      {"ui.Missing", false, nullptr, nullptr},
      {"nowhere.Class", false, nullptr, nullptr},
      {"", false, nullptr, nullptr},
      {"ui.NotATable", false, nullptr, "the class is a number value, not a table"},
      {"ui.BadInstance", false, nullptr, "'Instance' is a string value, not a function"},
      {"ui.BadResult", false, nullptr, "'new' answered a string value, not a table"},
      {"ui.Throws", false, nullptr, "constructor failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    log->Clear();
    ZvLuaBehaviourBase b;
    EXPECT_EQ(b.CreateClassInstance(c.className), c.created);
    EXPECT_EQ(b.GetChunkHolder() != nullptr, c.created);
    if (c.kind) EXPECT_EQ(b.GetData("kind").As<std::string>(), c.kind);
    if (c.logged) {
      std::vector<std::string> lines = log->Texts(LogLevel::Error);
      // Fatal, because the checks below read lines[0].
      ASSERT_EQ(lines.size(), 1u) << LogText();
      EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find(std::string("\nClassName: ") + c.className), std::string::npos) << lines[0];
    } else {
      EXPECT_TRUE(log->Texts().empty()) << LogText();
    }
  }
  EXPECT_EQ(EvalText("table.concat(made, ',')"), "Instance:0,new:0") << "only Instance of Both, no class argument";

  // After the reset, a class that could be made before is refused, and the log still names it.
  Reset();
  ZvLuaBehaviourBase noState;
  EXPECT_FALSE(noState.CreateClassInstance("ui.Both"));
  EXPECT_TRUE(log->Contains("ClassName: ui.Both")) << LogText();
}

TEST_F(ScriptObjectTest, EventsCallTheObjectsMethodsWithItselfFirst) {
  // Each recorder notes the event, the name of self and the argument with its kind. math.type
  // tells 3 (integer) from 2.5 (float) and is nil for a boolean or a string, where type() steps
  // in.
  Run(R"(
    seen = {}
    Panel = { new = function()
      local o = { name = 'panel' }
      local function rec(ev) return function(self, v) seen[#seen + 1] = ev .. '(' .. tostring(self and self.name) ..
        (v ~= nil and (',' .. tostring(v) .. ':' .. (math.type(v) or type(v))) or '') .. ')' end end
      o.Awake = rec('Awake') o.OnEnable = rec('OnEnable') o.OnApplicationPause = rec('OnApplicationPause')
      o.OnJointBreak = rec('OnJointBreak') o.OnAnimatorIK = rec('OnAnimatorIK') o.OnTriggerEnter = rec('OnTriggerEnter')
      o.OnDestroy = rec('OnDestroy') o.OnDisable = rec('OnDisable')
      return o
    end }
  )");
  ZvLuaBehaviourBase b;
  b.Awake();  // no script object yet: nothing
  ASSERT_TRUE(b.CreateClassInstance("Panel"));
  b.Awake();
  b.OnEnable();
  b.Start();  // not defined: nothing
  b.OnApplicationPause(true);
  b.OnJointBreak(2.5f);
  b.OnAnimatorIK(3);
  b.OnTriggerEnter(Value("collider"));
  b.OnDestroy();
  b.GetChunkHolder()->Release();
  b.OnDestroy();  // the filled slot is still called, with nil for the released object
  b.OnDisable();  // an empty slot is not filled from a released object
  // From here on the filled slot is not called either: the OnDestroy that follows adds nothing, so
  // the list ends with one OnDestroy(nil), not two.
  b.DestroyClassInstance();
  b.OnDestroy();
  EXPECT_EQ(EvalText("table.concat(seen, ' ')"),
            "Awake(panel) OnEnable(panel) OnApplicationPause(panel,true:boolean) OnJointBreak(panel,2.5:float) "
            "OnAnimatorIK(panel,3:integer) OnTriggerEnter(panel,collider:string) OnDestroy(panel) OnDestroy(nil)");
  // Neither an event the object does not define nor one sent after its release counts as an error.
  EXPECT_EQ(ErrorLines(), 0u) << LogText();
  EXPECT_STREQ(ZvLuaBehaviourBase::ON_COLLISION_ENTER_2D, "OnCollisionEnter2D");
  EXPECT_STREQ(ZvLuaBehaviourBase::ON_CONTROLLER_COLLIDER_HIT, "OnControllerColliderHit");
}

}  // namespace
}  // namespace vd::script_host::test
