// Errors across the boundary and the main-thread rule.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "lua_test.h"
#include "test_types.h"

namespace vd::lua {
// Tracked as an argument: a value with a destructor built from the script's argument.
template <>
struct Convert<test::Tracked> {
  using Type = test::Tracked;
  static std::string Name() { return "tracked"; }
  // Any table matches, whatever it holds, so the scripts below can pass a bare {} where a Tracked
  // is expected.
  static int Match(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TTABLE ? 2 : 0; }
  // The Type& stays as the caller made it. What matters to the tests is that an instance exists
  // and must be destroyed, not what it contains.
  static bool TryGet(lua_State* L, int idx, Type&) { return lua_type(L, idx) == LUA_TTABLE; }
  static void Push(lua_State* L, const Type&) { lua_newtable(L); }
};
}  // namespace vd::lua

namespace vd::lua::test {
namespace {

// Registers the functions of Test.Throw, which fail in different ways inside a binding, for the
// tests to call from scripts.
class Errors : public LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    // The counters are static and outlive a test, so they restart here. The base SetUp has to run
    // first, because the registration below needs L.
    Tracked::live = Tracked::made = 0;
    // Only gives Class a type to register under; no instance is ever made.
    struct Thrower {};
    Class<Thrower>(L, "Test.Throw")
        .Static("Runtime",
                [](Tracked, const std::string& text) -> int {
                  Tracked local;
                  std::string longText(200, 'x');  // on the heap: a skipped destructor leaks under ASan
                  throw std::runtime_error(text);
                })
        .Static("Unknown", [] { throw 42; })
        .Static("LayerError", [] { throw Error("ZV.Foo failed"); })
        .Static("CallBack", [](const LuaFunction& fn) {
          Tracked local;
          std::optional<Value> r = fn.Call(std::string(100, 'y'));
          return r.has_value();
        });
  }
};

TEST_F(Errors, CppExceptionsBecomeLuaErrorsAfterTheirScopeClosed) {
  // The error value equals 'boom' exactly: unlike a text raised by Lua's error(), it has no chunk
  // and line in front.
  Run("local ok, e = pcall(Test.Throw.Runtime, {}, 'boom'); assert(not ok and e == 'boom', e)");
  // A lower bound, because the number of copies depends on how the binding passes the argument.
  EXPECT_GE(Tracked::made, 2);  // the argument (and its copy) and the local
  EXPECT_EQ(Tracked::live, 0);
  Run("local ok, e = pcall(Test.Throw.LayerError); assert(e == 'ZV.Foo failed', e)");
  Run("local ok, e = pcall(Test.Throw.Unknown); assert(e == 'Test.Throw.Unknown: unknown C++ exception', e)");
  // Script code goes on after the failures, in the same state.
  Run("for i = 1, 100 do pcall(Test.Throw.Runtime, {}, 'again') end");
  // After a hundred more failures one missed destructor would show as a count above zero.
  EXPECT_EQ(Tracked::live, 0);
}

TEST_F(Errors, ScriptErrorsAreLoggedFailuresOnTheHostSide) {
  // Run names its chunk "test" and the function stands on the first line, so error() puts
  // "test:1:" before the text that the log checks look for.
  Run("function Bad(x) error('bad thing ' .. x) end");
  LuaFunction bad = GetGlobal("Bad").As<LuaFunction>();
  EXPECT_EQ(bad.Call(1), std::nullopt);
  ASSERT_EQ(log->Count("[Lua] test:1: bad thing 1"), 1u) << LogText();
  EXPECT_TRUE(log->Contains("stack traceback:"));
  // Run answers with a bool where Call gives an optional; both log the failure once.
  EXPECT_FALSE(bad.Run(2));
  EXPECT_EQ(log->Count("[Lua] test:1: bad thing 2"), 1u) << LogText();
  Run("function Nop() end");
  EXPECT_TRUE(GetGlobal("Nop").As<LuaFunction>().Run());
  // A script error in a callback that host code calls from inside a binding.
  Run("assert(Test.Throw.CallBack(function(s) error('inner') end) == false)");
  EXPECT_TRUE(log->Contains("inner"));
  EXPECT_EQ(Tracked::live, 0);
  Run("assert(Test.Throw.CallBack(function(s) assert(#s == 100) end) == true)");
  // A non-function reference is a failure that reaches the caller.
  LuaFunction notFunction(GetGlobal("string").As<LuaRef>());
  // Wrapping a table is accepted and the call is what throws. Script errors give nullopt instead,
  // so a caller can tell a misuse from a failing script.
  EXPECT_THROW(notFunction.Call(), Error);
  EXPECT_THROW(LuaFunction().Call(), Error);
  EXPECT_THROW(CallGlobal("NoSuchFunction"), Error);
}

TEST_F(Errors, ErrorObjectsThatAreNotTextsAreDescribed) {
  // error() adds a position only to string messages, so the log shows the bare __tostring result.
  Run("function Raise() error(setmetatable({}, {__tostring = function() return 'custom' end})) end");
  EXPECT_EQ(CallGlobal("Raise"), std::nullopt);
  EXPECT_TRUE(log->Contains("[Lua] custom")) << LogText();
  Run("function RaiseTable() error({}) end");
  EXPECT_EQ(CallGlobal("RaiseTable"), std::nullopt);
  EXPECT_TRUE(log->Contains("(error object is a table value)")) << LogText();
}

TEST_F(Errors, CallsFromOtherThreadsAreRefused) {
  Run("Calls = 0 function Count() Calls = Calls + 1 return Calls end");
  LuaFunction count = GetGlobal("Count").As<LuaFunction>();
  // Both results start at values that the thread must overwrite, so the checks also prove that the
  // refused calls returned.
  std::optional<Value> fromThread = Value(1);
  bool gotGlobal = true;
  std::thread t([&] {
    fromThread = count.Call();
    gotGlobal = !GetGlobal("Calls").IsNil();
    RunChunk("Calls = 100", "thread");
  });
  // The results are plain variables written by the thread; they may be read only after the join.
  t.join();
  EXPECT_EQ(fromThread, std::nullopt);
  EXPECT_FALSE(gotGlobal);
  // One line for each refused entry point: Call, GetGlobal and RunChunk.
  EXPECT_EQ(log->Count("called from a thread other than the main thread"), 3u) << LogText();
  // Had Count run on the thread this would be 2, and had the chunk run, 101.
  EXPECT_EQ(count.Call()->As<int>(), 1);  // nothing ran on the other thread
}

TEST_F(Errors, ReferencesReleasedOnOtherThreadsAreReleasedOnTheMainThreadAtTheNextStep) {
  // The finalizer sets a global, which makes the moment of collection visible. The local t ends
  // with the chunk, so Keep is the last script-side holder.
  Run("Collected = false; local t = setmetatable({}, {__gc = function() Collected = true end}); Keep = t");
  LuaRef ref = GetGlobal("Keep").As<LuaRef>();
  Run("Keep = nil; collectgarbage(); collectgarbage()");
  EXPECT_FALSE(GetGlobal("Collected").As<bool>());  // the reference holds it

  // The handle moves into the closure, so the thread holds the sole reference; mutable is needed
  // because Release changes it.
  std::thread t([r = std::move(ref)]() mutable { r.Release(); });
  t.join();
  CollectGarbage();
  CollectGarbage();
  EXPECT_FALSE(GetGlobal("Collected").As<bool>());  // queued, not yet given back
  // Step gives the queued reference back, after which the table is unreachable and its finalizer
  // can run.
  Step();
  CollectGarbage();
  CollectGarbage();
  EXPECT_TRUE(GetGlobal("Collected").As<bool>());
}

TEST_F(Errors, ReferencesOutliveAResetHarmlessly) {
  Run("function F() return 1 end");
  LuaFunction f = GetGlobal("F").As<LuaFunction>();
  ResetForTests();
  // The fixture's pointer still names the old state, so it is replaced before the test goes on.
  L = CreateMainState();
  Run("G = {}");  // reuses registry slots of the old state
  EXPECT_FALSE(f.Valid());
  EXPECT_THROW(f.Call(), Error);
  // Releasing the stale handle must not touch the new state, which is why G is read back
  // afterwards.
  f.Release();
  EXPECT_EQ(GetGlobal("G").kind(), Value::Kind::Table);
}

TEST_F(Errors, ChunksAreTextOnly) {
  Run("Dumped = string.dump(function() return 1 end)");
  Run("local f, e = load(Dumped, 'x', 't'); assert(f == nil)");
  // std::string keeps zero bytes, so the bytecode arrives whole.
  std::string bytecode = GetGlobal("Dumped").As<std::string>();
  EXPECT_FALSE(RunChunk(bytecode, "binary"));
  EXPECT_TRUE(log->Contains("attempt to load a binary chunk")) << LogText();
  EXPECT_FALSE(RunChunk("this is not lua", "broken"));
  EXPECT_TRUE(log->Contains("[Lua] broken:1:")) << LogText();
}

// Before the host installs its own dofile and loadfile, the stock ones read files, text only.
TEST_F(Errors, FreshStateRefusesPrecompiledFilesAndHasNoWayOut) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time from sharing one file.
  const fs::path file = fs::temp_directory_path() / ("vd_binary_chunk_" + std::to_string(::getpid()) + ".lua");
  Run("Dumped = string.dump(function() return 1 end)");
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // script opens it.
  std::ofstream(file, std::ios::binary) << GetGlobal("Dumped").As<std::string>();
  Run("File = '" + file.string() + "'");
  // The refusal holds even when the script asks for mode 'b' itself.
  Run("assert(loadfile(File) == nil) assert(loadfile(File, 'b') == nil)");
  // dofile raises an error where loadfile returns nil, hence the pcall.
  Run("assert(not pcall(dofile, File))");
  Run("assert(load(Dumped, 'x', 'b') == nil)");
  Run("assert(package.loadlib == nil and os.execute == nil and io.popen == nil)");
  Run("assert(package.path == '' and package.cpath == '')");
  // Reached even if a check above failed, since the ASSERT inside Run leaves only Run.
  fs::remove(file);
}

}  // namespace
}  // namespace vd::lua::test
