// The main script's table of hooks, run by the real host.
#include <string>
#include <thread>
#include <vector>

#include "tests/script_host/host_test.h"
#include "tests/support/log_count.h"

namespace vd::script_host::test {
namespace {

// The global function names that RecordingMain defines. CallEveryHook makes the matching host
// calls by hand, so a hook added here also needs a call there and an entry in the expected lists.
const char* const kHooks[] = {"Update", "LateUpdate", "FixedUpdate", "LiteUpdate",
                              "AndroidEscape", "OnApplicationPause", "OnApplicationFocus"};

// A main script that records every hook call (with its argument) in `calls`, without `omitted`.
std::string RecordingMain(const std::string& omitted, const std::string& extra = "") {
  // An argument is recorded with its value and its Lua type: true passed as a real boolean ends in
  // ':true:boolean', while the text 'true' would end in ':true:string'. A hook that gets nil or no
  // argument leaves just its name.
  std::string s = "calls = {}\nlocal function rec(name, arg)\n"
                  "  calls[#calls + 1] = arg == nil and name or (name .. ':' .. tostring(arg) .. ':' .. type(arg))\n"
                  "end\n";
  // The names are compared whole, so "Update" leaves out that hook but not LateUpdate. A name that
  // matches no hook leaves them all defined.
  for (const char* h : kHooks)
    if (omitted != h) s += std::string("function ") + h + "(a) rec('" + h + "', a) end\n";
  // `extra` comes last, so it can define main, replace a hook, or raise an error once the hooks
  // already exist.
  return s + extra;
}

// The calls run in the order the expected strings use. The two application hooks get opposite
// booleans, so a swapped or fixed argument would show in `calls`.
void CallEveryHook(ZvLuaScriptMng* host) {
  host->Update();
  host->LateUpdate();
  host->FixedUpdate();
  host->LiteUpdate();
  host->AndroidEscape();
  host->OnApplicationPause(true);
  host->OnApplicationFocus(false);
}

class MainScriptTest : public HostTest {};

// A missing required hook ends the lookup, so hooks after it stay uncalled even though the script
// defines them: without LateUpdate only Update is recorded. AndroidEscape is optional; without it
// there is no message and the two hooks after it still run.
TEST_F(MainScriptTest, HookLookupStopsAtTheFirstMissingRequiredHook) {
  const std::string all =
      "Update,LateUpdate,FixedUpdate,LiteUpdate,AndroidEscape,OnApplicationPause:true:boolean,"
      "OnApplicationFocus:false:boolean";
  struct Case {
    std::string omitted;
    std::string message;  // empty: no message
    std::string calls;
  };
  const std::vector<Case> cases = {
      {"", "", all},
      {"Update", "There is no update function in main file! Are you missing 'Update()'?", ""},
      {"LateUpdate", "There is no late update function in main file! Are you missing 'LateUpdate()'?", "Update"},
      {"FixedUpdate", "There is no fixed update function in main file! Are you missing 'FixedUpdate()'?",
       "Update,LateUpdate"},
      {"LiteUpdate", "There is no lite update function in main file! Are you missing 'LiteUpdate()'?",
       "Update,LateUpdate,FixedUpdate"},
      {"AndroidEscape", "",
       "Update,LateUpdate,FixedUpdate,LiteUpdate,OnApplicationPause:true:boolean,OnApplicationFocus:false:boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("without " + (c.omitted.empty() ? std::string("nothing") : c.omitted));
    Reset();
    // Cleared for every case, because the check below compares the entire list of errors and does
    // not search it.
    log->Clear();
    StartWith(RecordingMain(c.omitted));
    CallEveryHook(Host());
    EXPECT_EQ(EvalText("table.concat(calls, ',')"), c.calls);
    if (c.message.empty()) {
      EXPECT_EQ(ErrorLines(), 0u) << LogText();
    } else {
      // Equality with a list of one also shows that the hooks behind the missing one are not
      // reported.
      EXPECT_EQ(log->Texts(LogLevel::Error), std::vector<std::string>{c.message});
    }
  }
}

// The text 'body,main' proves both order and count: main before the end of the body would lose its
// mark, and a second run would give 'body,main,main'.
TEST_F(MainScriptTest, MainRunsOnceAfterTheBodyAndIsOptional) {
  StartWith(RecordingMain("", "order = 'body'\nfunction main() order = order .. ',main' end\n"));
  EXPECT_EQ(EvalText("order"), "body,main");
  EXPECT_EQ(ErrorLines(), 0u) << LogText();

  Reset();
  StartWith(RecordingMain("", "order = 'body'\n"));
  EXPECT_EQ(EvalText("order"), "body");
  EXPECT_EQ(ErrorLines(), 0u) << LogText();
  Host()->Update();
  EXPECT_EQ(EvalText("table.concat(calls, ',')"), "Update");
}

// RecordingMain puts the failing line last, so the hooks and main all exist when the error is
// raised. The hooks are used, but main is not called.
TEST_F(MainScriptTest, ErrorInTheBodyIsReportedAndHooksDefinedBeforeItStillRun) {
  StartWith(RecordingMain("", "function main() mainRan = true end\nerror('boom in body')\n"));
  EXPECT_EQ(log->Count("boom in body"), 1u) << LogText();
  EXPECT_TRUE(Eval("mainRan == nil").As<bool>()) << "main of a module that failed half-way";
  Host()->Update();
  EXPECT_EQ(EvalText("table.concat(calls, ',')"), "Update");
}

TEST_F(MainScriptTest, ErrorInMainIsReportedAndTheHooksAreStillFetched) {
  StartWith(RecordingMain("", "function main() error('boom in main') end\n"));
  EXPECT_EQ(log->Count("boom in main"), 1u) << LogText();
  // The error from main comes with one Lua traceback.
  EXPECT_EQ(log->Count("stack traceback"), 1u);
  Host()->LiteUpdate();
  EXPECT_EQ(EvalText("table.concat(calls, ',')"), "LiteUpdate");
}

// No main script is supplied before the start, so the module cannot be found.
TEST_F(MainScriptTest, MissingMainModuleCallsNoHook) {
  ASSERT_TRUE(Start());
  Host()->InitializeZvLuaScriptMng();
  EXPECT_TRUE(log->Contains("module 'main' not found")) << LogText();
  EXPECT_TRUE(log->Contains("There is no update function in main file! Are you missing 'Update()'?"));
  CallEveryHook(Host());  // nothing to call, nothing fails
  // One line for the module and one for the first missing hook. Counting after CallEveryHook also
  // shows that calls to hooks that were not found add no line.
  EXPECT_EQ(ErrorLines(), 2u) << LogText();
}

// The recording Update is left out and a failing one defined in its place. It raises n before the
// error, so n == 3 and the text 'update failed 3' show that earlier failures did not switch it
// off. LateUpdate keeps running beside it.
TEST_F(MainScriptTest, AHookThatFailsEveryFrameIsCalledAndReportedEveryFrame) {
  StartWith(RecordingMain("Update", "n = 0\nfunction Update() n = n + 1; error('update failed ' .. n) end\n"));
  for (int i = 0; i < 3; ++i) {
    Host()->Update();
    Host()->LateUpdate();
    Frame();
  }
  EXPECT_EQ(Eval("n").As<int>(), 3);
  EXPECT_EQ(log->Count("update failed"), 3u) << LogText();
  EXPECT_TRUE(log->Contains("update failed 3"));
  EXPECT_EQ(EvalText("table.concat(calls, ',')"), "LateUpdate,LateUpdate,LateUpdate");
}

TEST_F(MainScriptTest, HooksAreTakenOnceAndLaterAssignmentsDoNotChangeThem) {
  StartWith(RecordingMain(""));
  // This replaces the global after the host has fetched its function. A host that looked the name
  // up on each call would record 'replaced'.
  Run("function Update() calls[#calls + 1] = 'replaced' end");
  Host()->Update();
  EXPECT_EQ(EvalText("table.concat(calls, ',')"), "Update");
}

TEST_F(MainScriptTest, BeforeTheStateIsReadyNothingRunsAndALaterCallWorks) {
  Main(RecordingMain(""));
  Host()->InitializeZvLuaScriptMng();
  EXPECT_EQ(log->Texts(LogLevel::Error), std::vector<std::string>{"Create lua server failed!"});
  // The refusal comes before the loader is asked for any module.
  EXPECT_TRUE(requested.empty());

  Host()->InitializeLuaSvrAsync();
  EXPECT_FALSE(Host()->Initialized()) << "started on a later frame, not inside the call";
  Host()->InitializeZvLuaScriptMng();
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "Create lua server failed!"), 2u);
  // Registration runs a few milliseconds a frame; the whole list takes more frames under the sanitizers.
  for (int i = 0; i < 200 && !Host()->Initialized(); ++i) Frame();
  // Fatal, because the frame loop also ends after 200 frames without the state being ready.
  ASSERT_TRUE(Host()->Initialized());
  Host()->InitializeZvLuaScriptMng();
  Host()->Update();
  EXPECT_EQ(EvalText("table.concat(calls, ',')"), "Update");
}

TEST_F(MainScriptTest, ASecondStartLogsAndMakesNoSecondState) {
  ASSERT_TRUE(Start());
  lua_State* first = vd::lua::MainState();
  // A value that lives only in the first state. Reading 42 at the end shows the state was not
  // rebuilt, which the pointer comparison alone could miss if the address were reused.
  Run("marker = 42");
  log->Clear();
  Host()->InitializeLuaSvrAsync();
  EXPECT_EQ(log->Texts(LogLevel::Error).size(), 1u);
  EXPECT_TRUE(log->Contains("already started")) << LogText();
  EXPECT_EQ(vd::lua::MainState(), first);
  EXPECT_FALSE(vd::lua::RegistrationPending());
  EXPECT_EQ(Eval("marker").As<int>(), 42);
}

// The body runs, which also creates `calls`, but main is not called and no hook is fetched, so the
// list stays empty after CallEveryHook.
TEST_F(MainScriptTest, EditorEntryRunsTheBodyOnly) {
  Main(RecordingMain("", "function main() mainRan = true end\nbody = true\n"));
  ASSERT_TRUE(Start());
  Host()->EditorInitializeZvLuaScriptMng();
  EXPECT_TRUE(Eval("body").As<bool>());
  EXPECT_TRUE(Eval("mainRan == nil").As<bool>());
  CallEveryHook(Host());
  EXPECT_EQ(EvalText("table.concat(calls, ',')"), "");
}

TEST_F(MainScriptTest, AHookCalledFromAnotherThreadIsRefused) {
  StartWith(RecordingMain(""));
  std::thread other([] { Host()->Update(); });
  // Joined before anything is read, so the refused call has finished when the log and the Lua
  // state are examined.
  other.join();
  EXPECT_EQ(EvalText("table.concat(calls, ',')"), "");
  EXPECT_TRUE(log->Contains("called from a thread other than the main thread")) << LogText();
  // The refusal must not spoil the host: the same hook still runs from the main thread.
  Host()->Update();
  EXPECT_EQ(EvalText("table.concat(calls, ',')"), "Update");
}

}  // namespace
}  // namespace vd::script_host::test
