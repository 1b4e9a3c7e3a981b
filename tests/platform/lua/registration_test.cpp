// Registration over frames, the module loader and whole-state helpers.
#include <map>
#include <string>
#include <vector>

#include "lua_test.h"
#include "test_types.h"

namespace vd::lua::test {
namespace {

// Gives each N a type of its own, because a type can be registered only once.
template <int N>
struct Numbered {};

// The static N returns the template argument, so a script can tell that Reg.C3 really belongs to
// registration 3.
template <int N>
Registration RegisterNumbered() {
  return [](lua_State* L) {
    Class<Numbered<N>>(L, "Reg.C" + std::to_string(N)).Static("N", [] { return N; });
  };
}

class Registrations : public LuaTest {};

TEST_F(Registrations, SpreadOverFramesWithMonotonicProgressAndOneCompletion) {
  std::vector<Registration> list = {RegisterNumbered<1>(), RegisterNumbered<2>(), RegisterNumbered<3>(),
                                    RegisterNumbered<4>(), RegisterNumbered<5>(), RegisterNumbered<6>(),
                                    RegisterNumbered<7>()};
  std::vector<int> progress;
  int completions = 0;
  StartRegistration(std::move(list), [&](int p) { progress.push_back(p); }, [&] { ++completions; });
  EXPECT_TRUE(GetGlobal("Reg").IsNil());  // nothing before the first step
  int frames = 0;
  // The cap of 100 frames ends the test if registration never finishes.
  while (RegistrationPending() && frames < 100) {
    // One second of time and at most two registrations per step. The count is meant to be the
    // limit here: seven entries run as 2 + 2 + 2 + 1, which gives the 4 frames expected below.
    Step({std::chrono::microseconds(1000000), 2});
    ++frames;
    // The completion comes within the step that runs the last entry, not one frame later.
    EXPECT_EQ(completions, RegistrationPending() ? 0 : 1);
  }
  EXPECT_EQ(frames, 4);
  ASSERT_FALSE(progress.empty());
  // Strictly rising, so a repeated percentage fails too.
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
  EXPECT_EQ(progress.back(), 100);
  Step();
  Step();
  EXPECT_EQ(completions, 1);
  Run("for i = 1, 7 do assert(Reg['C' .. i].N() == i) end");
}

TEST_F(Registrations, AFailingRegistrationIsLoggedAndTheOthersGoOn) {
  // Entry 2 throws and entry 3 binds a type that entry 1 has taken. Entry 4 shows that the list is
  // still worked through to its end.
  std::vector<Registration> list = {
      RegisterNumbered<1>(),
      [](lua_State*) { throw Error("cannot bind"); },
      [](lua_State* L) { Class<Numbered<1>>(L, "Reg.Other"); },  // the type is taken
      RegisterNumbered<2>(),
  };
  int completions = 0;
  // A null progress callback is allowed.
  StartRegistration(std::move(list), nullptr, [&] { ++completions; });
  // With no time at all one entry still runs, so a tiny budget cannot stall the list; three
  // entries remain.
  Step({std::chrono::microseconds(0), 1});
  EXPECT_TRUE(RegistrationPending());  // a zero time budget still runs one
  while (RegistrationPending()) Step();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(log->Count("[Lua] registration 2 of 4 failed: cannot bind"), 1u) << LogText();
  // Entries are counted from one, and the message names both the refused name and the one that
  // holds the type.
  EXPECT_EQ(log->Count("[Lua] registration 3 of 4 failed: Reg.Other: the type is already registered as Reg.C1"), 1u)
      << LogText();
  Run("assert(Reg.C1.N() == 1 and Reg.C2.N() == 2)");
}

TEST_F(Registrations, AnEmptyListCompletesAtTheFirstStep) {
  std::vector<int> progress;
  int completions = 0;
  // With nothing to register, progress goes straight to 100 and the completion still comes once.
  StartRegistration({}, [&](int p) { progress.push_back(p); }, [&] { ++completions; });
  Step();
  EXPECT_EQ(progress, std::vector<int>{100});
  EXPECT_EQ(completions, 1);
}

TEST_F(Registrations, ModulesComeFromPreloadThenTheHostLoaders) {
  // Stands in for the host's files. The panel returns its '...' argument, which shows that a chunk
  // receives its module name, and the lpeg entry raises an error if it is ever run.
  std::map<std::string, std::string> files = {
      {"ui.panel", "return {name = ..., value = 1}"},
      {"main", "Ran = (Ran or 0) + 1"},
      {"broken", "return {"},
      {"lpeg", "error('the host loader must not be asked for preloaded names')"},
  };
  std::vector<std::string> asked;
  AddModuleLoader([&](std::string_view name) -> std::optional<std::vector<uint8_t>> {
    asked.emplace_back(name);
    // The map's default comparison takes no string_view, so the lookup needs a std::string.
    auto it = files.find(std::string(name));
    // nullopt means "not mine" and lets the next loader try; require('second') depends on it.
    if (it == files.end()) return std::nullopt;
    return std::vector<uint8_t>(it->second.begin(), it->second.end());
  });
  AddModuleLoader([](std::string_view name) -> std::optional<std::vector<uint8_t>> {
    if (name != "second") return std::nullopt;
    std::string text = "return 'second loader'";
    return std::vector<uint8_t>(text.begin(), text.end());
  });
  Run("package.preload.lpeg = function() return 'preloaded' end; assert(require('lpeg') == 'preloaded')");
  Run("local p = require('ui.panel'); assert(p.name == 'ui.panel' and p.value == 1)");
  Run("assert(require('second') == 'second loader')");
  Run("assert(require('string') == string)");  // Lua's own searchers come last
  // A module that is found but does not compile ends the search with an error.
  std::string error = Fail("require('broken')");
  EXPECT_NE(error.find("error loading module 'broken' from the host loader"), std::string::npos) << error;
  error = Fail("require('nowhere')");
  EXPECT_NE(error.find("no module 'nowhere' in the host loader"), std::string::npos) << error;
  // The preloaded value alone would not prove this; the record shows that the loader was never
  // asked.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "lpeg"), 0);

  // Ran counts executions, so 1 means that the module ran exactly once.
  EXPECT_TRUE(RunModule("main"));
  EXPECT_EQ(GetGlobal("Ran").As<int>(), 1);
  // An absent module is reported by the return value and the log, not by an exception.
  EXPECT_FALSE(RunModule("absent"));
  EXPECT_TRUE(log->Contains("[Lua] module 'absent' not found"));
}

TEST_F(Registrations, GlobalsByDottedPathAndNamedCalls) {
  Run("ui = {LoginPanel = {title = 'login'}}; function Add(a, b) return a + b end");
  EXPECT_EQ(GetGlobal("ui.LoginPanel.title").As<std::string>(), "login");
  // In a script, indexing the nil at ui.Missing would raise an error; the path lookup answers nil
  // instead.
  EXPECT_TRUE(GetGlobal("ui.Missing.title").IsNil());
  EXPECT_TRUE(GetGlobal("nothing.at.all").IsNil());
  EXPECT_EQ(CallGlobal("Add", 2, 3)->As<int>(), 5);
  // 2 + 0.5 is 2.5, which must arrive as a Number rather than be cut to an integer.
  EXPECT_EQ(CallGlobal("Add", 2, 0.5)->kind(), Value::Kind::Number);
}

}  // namespace
}  // namespace vd::lua::test
