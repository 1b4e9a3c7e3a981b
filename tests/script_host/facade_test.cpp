// vandorill.Lua.LuaFacade over the bridge table "LuaBridgeUtil".
#include <string>
#include <thread>
#include <vector>

#include "tests/script_host/host_test.h"

namespace vd::script_host::test {
namespace {

using vandorill::Lua::LuaFacade;
using vd::lua::Value;

// Calls from C++ into Lua through the facade, against a small bridge table whose functions echo,
// compute, fail or return nothing. SetUp starts the host and loads the table, but calls give null
// until Init binds the facade; functions it finds are then cached by name until Clear. The tests
// look at the returned value, at the calls list kept on the Lua side and at the log together,
// because a null result alone does not tell an unbound facade, an absent function and a script
// error apart.
const char* const kBridge = R"(
  calls = {}
  LuaBridgeUtil = {
    CallScriptMethod = function(name, arg) calls[#calls + 1] = name; return name .. (arg and (':' .. tostring(arg)) or '') end,
    OnMapClick = 5,
    Number = function() return 42 end,
    Text = function() return '42' end,
    Nothing = function() end,
    Fails = function() error('bridge failure') end,
    Sum = function(a, b, c) return a * 100 + b * 10 + c end,
  }
)";

class FacadeTest : public HostTest {
 protected:
  // Init is left to the test bodies, so each one begins unbound. The log is cleared last, so lines
  // from start-up do not count.
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(Start());
    Run(kBridge);
    log->Clear();
  }
};

TEST_F(FacadeTest, CallsBeforeInitReturnNullWithoutCallingOrLogging) {
  EXPECT_TRUE(LuaFacade::CallMethod("CallScriptMethod").IsNil());
  EXPECT_FALSE(LuaFacade::CallMethod<std::string>("Text"));
  // A null result could also come from a call that ran and was dropped; the empty list shows that
  // the script was never reached.
  EXPECT_EQ(EvalText("table.concat(calls, ',')"), "");
  EXPECT_TRUE(log->Texts().empty()) << LogText();
}

TEST_F(FacadeTest, InitWithoutAStateSaysSoAndALaterInitBinds) {
  // Reset takes away the state that SetUp started, so Init has nothing to bind. The failed Init is
  // not retried by later calls: it has to be called again after Start, and the new state needs the
  // bridge table loaded anew.
  Reset();
  LuaFacade::Init();
  EXPECT_EQ(log->Texts(LogLevel::Error), std::vector<std::string>{"[LuaManager] Lua Environment is Not initialized!"});
  EXPECT_FALSE(LuaFacade::Bound());
  EXPECT_TRUE(LuaFacade::CallMethod("Number").IsNil());
  ASSERT_TRUE(Start());
  Run(kBridge);
  LuaFacade::Init();
  EXPECT_TRUE(LuaFacade::Bound());
  EXPECT_EQ(LuaFacade::CallMethod("Number").As<int>(), 42);
}

TEST_F(FacadeTest, CallCases) {
  LuaFacade::Init();
  struct Case {
    std::string name;
    std::vector<Value> args;
    std::string expected;  // the result as text, "nil" for null
    std::string logged;    // a log text expected, or empty for none
  };
  // Sum gives 1 * 100 + 2 * 10 + 3 = 123, so swapping any two arguments would change the digits.
  // OnMapClick holds the number 5 and is treated like a missing name: null, with no log line.
  const std::vector<Case> cases = {
      {"CallScriptMethod", {Value("LandscapeHandler")}, "LandscapeHandler", ""},
      {"CallScriptMethod", {Value("ScreenshotHandler"), Value(7)}, "ScreenshotHandler:7", ""},
      {"Sum", {Value(1), Value(2), Value(3)}, "123", ""},
      {"Nothing", {}, "nil", ""},
      {"Missing", {}, "nil", ""},
      {"OnMapClick", {Value(1.5), Value(2.5)}, "nil", ""},
      {"Fails", {}, "nil", "bridge failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    Value v = LuaFacade::CallMethod(c.name, c.args);
    // Values that are neither nil nor strings are read as integers, which suits the number
    // returned by Sum.
    std::string text = v.IsNil() ? "nil" : v.kind() == Value::Kind::String ? v.As<std::string>() : std::to_string(v.As<int64_t>());
    EXPECT_EQ(text, c.expected);
    if (c.logged.empty()) {
      EXPECT_TRUE(log->Texts().empty()) << LogText();
    } else {
      EXPECT_EQ(log->Count(c.logged), 1u) << LogText();
      EXPECT_FALSE(log->Contains("[LuaManager]")) << "a script error is the binding layer's to report";
    }
  }
  // CallScriptMethod is the only function that records itself, so two entries mean that its two
  // cases ran once each.
  EXPECT_EQ(EvalText("table.concat(calls, ',')"), "LandscapeHandler,ScreenshotHandler");
}

TEST_F(FacadeTest, TemplateFormConvertsStrictly) {
  LuaFacade::Init();
  EXPECT_EQ(LuaFacade::CallMethod<int64_t>("Number"), 42);
  EXPECT_EQ(LuaFacade::CallMethod<std::string>("Text"), "42");
  // A function that returns nothing gives an empty optional without a log line; only a value of
  // the wrong type is reported, as below.
  EXPECT_FALSE(LuaFacade::CallMethod<std::string>("Nothing"));
  EXPECT_TRUE(log->Texts().empty()) << LogText();

  // Lua itself converts freely between 42 and '42', but the typed call does not: each mismatch
  // gives an empty optional and one error line.
  EXPECT_FALSE(LuaFacade::CallMethod<std::string>("Number"));
  EXPECT_FALSE(LuaFacade::CallMethod<int64_t>("Text"));
  std::vector<std::string> lines = log->Texts(LogLevel::Error);
  ASSERT_EQ(lines.size(), 2u) << LogText();
  // Searching backwards from position 0 can match only at the start, so this checks a prefix and
  // leaves the rest of the line open.
  EXPECT_EQ(lines[0].rfind("[LuaManager] Failed to call method Number, error: string expected, got number", 0), 0u)
      << lines[0];
  EXPECT_EQ(lines[1].rfind("[LuaManager] Failed to call method Text, error: integer expected, got string", 0), 0u)
      << lines[1];
}

TEST_F(FacadeTest, FoundFunctionsAreKeptAndMissingOnesLookedUpAgain) {
  LuaFacade::Init();
  // The second call matters: had the first one stored the field, this one would be answered from
  // the cache.
  EXPECT_TRUE(LuaFacade::CallMethod("OnMapClick").IsNil());
  EXPECT_TRUE(LuaFacade::CallMethod("OnMapClick").IsNil());
  EXPECT_EQ(LuaFacade::CachedCount(), 0u) << "a field that is not a function is not kept";

  EXPECT_EQ(LuaFacade::CallMethod("Number").As<int>(), 42);
  Run("LuaBridgeUtil.Number = function() return 7 end");
  EXPECT_EQ(LuaFacade::CallMethod("Number").As<int>(), 42) << "the first function is kept";

  // The field is added after Init, so functions must be looked up when they are called and not
  // collected during Init.
  Run("LuaBridgeUtil.OnMapPointDrag = function() return 'drag' end");
  EXPECT_EQ(LuaFacade::CallMethod("OnMapPointDrag").As<std::string>(), "drag") << "looked up again, now found";

  // Fresh exists only in the new table, so Init has to pick up the replacement. Number still gives
  // 42 from the cache, not the new table's 9.
  Run("LuaBridgeUtil = { Number = function() return 9 end, Fresh = function() return 'fresh' end }");
  LuaFacade::Init();
  EXPECT_EQ(LuaFacade::CallMethod("Number").As<int>(), 42) << "Init keeps the functions found";
  EXPECT_EQ(LuaFacade::CallMethod("Fresh").As<std::string>(), "fresh");

  // Clear drops the binding as well as the cache, which puts calls back to null as before the
  // first Init.
  LuaFacade::Clear();
  EXPECT_FALSE(LuaFacade::Bound());
  EXPECT_EQ(LuaFacade::CachedCount(), 0u);
  EXPECT_TRUE(LuaFacade::CallMethod("Number").IsNil());
}

TEST_F(FacadeTest, NoBridgeTableGivesNullWithoutALogLine) {
  Run("LuaBridgeUtil = 'not a table'");
  LuaFacade::Init();
  // Bound says that Init found a script state, not that the bridge table is usable.
  EXPECT_TRUE(LuaFacade::Bound());
  EXPECT_TRUE(LuaFacade::CallMethod("Number").IsNil());
  EXPECT_TRUE(log->Texts().empty()) << LogText();
}

TEST_F(FacadeTest, ACallFromAnotherThreadIsRefused) {
  LuaFacade::Init();
  // Starting from a value that is not nil proves that the nil below came from the call. The join
  // orders the other thread's write before the reads that follow.
  Value result = Value(1);
  std::thread other([&] { result = LuaFacade::CallMethod("CallScriptMethod"); });
  other.join();
  EXPECT_TRUE(result.IsNil());
  EXPECT_EQ(EvalText("table.concat(calls, ',')"), "");
  EXPECT_TRUE(log->Contains("called from a thread other than the main thread")) << LogText();
}

}  // namespace
}  // namespace vd::script_host::test
