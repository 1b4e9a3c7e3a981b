// Start-up of the script state: the registration lists run over frames, then the libraries.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/game_main.h"
#include "tests/script_host/host_test.h"

namespace vd::script_host::test {
namespace {

class StartupTest : public HostTest {};

struct Counted {
  int value = 0;
  int Get() const { return value; }
};

TEST_F(StartupTest, RegistrationIsSpreadOverFramesWithMonotonicProgressAndOneCompletion) {
  // Each registration outlasts a frame's registration budget, so one runs per frame.
  std::vector<vd::lua::Registration> slow;
  for (int i = 0; i < 5; ++i)
    slow.push_back([i](lua_State* L) {
      std::this_thread::sleep_for(std::chrono::milliseconds(6));
      lua_pushinteger(L, i);
      lua_setglobal(L, ("registered" + std::to_string(i)).c_str());
    });
  ZV::Script::AddBindList("slow", slow);
  ZV::Script::AddBindList("class", {[](lua_State* L) {
                            vd::lua::Class<Counted>(L, "Test.Counted").Constructor<>().Property("Get", &Counted::Get);
                          }});
  std::vector<int> progress;
  Host()->InitializeLuaSvrAsync([&](int p) { progress.push_back(p); });
  EXPECT_FALSE(Host()->Initialized());
  int frames = 0;
  while (!Host()->Initialized() && frames < 50) {
    Frame();
    ++frames;
  }
  ASSERT_TRUE(Host()->Initialized());
  EXPECT_GE(frames, 5);
  ASSERT_FALSE(progress.empty());
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_GE(progress.size(), 5u);
  // The classes are there, and the libraries were opened after them.
  EXPECT_EQ(Eval("registered4").As<int>(), 4);
  EXPECT_EQ(Eval("Test.Counted().Get").As<int>(), 0);
  EXPECT_EQ(EvalText("type(uCoroutine)"), "table");
  EXPECT_EQ(EvalText("type(package.preload['cjson'])"), "function");
  size_t reported = progress.size();
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(progress.size(), reported) << "completion comes once";
}

TEST_F(StartupTest, LowMemoryRoutineCollectsTheScriptStateWhenItExists) {
  auto* main = vd::SceneObject::Create("GameMain")->AddComponent<vandorill::GameMain>();
  // Without a state the routine runs through without a script collection or a complaint.
  main->OnDeviceLowMemory();
  for (int i = 0; i < 40; ++i) Frame(0.5f);
  EXPECT_FALSE(log->Contains("[Lua]")) << LogText();

  ASSERT_TRUE(Start());
  Run("garbage = {} for i = 1, 20000 do garbage[i] = { i } end garbage = nil");
  int before = lua_gc(vd::lua::MainState(), LUA_GCCOUNT, 0);
  main->OnDeviceLowMemory();
  for (int i = 0; i < 40; ++i) Frame(0.5f);
  int after = lua_gc(vd::lua::MainState(), LUA_GCCOUNT, 0);
  EXPECT_LT(after, before / 2) << before << " KB before, " << after << " KB after";
}

}  // namespace
}  // namespace vd::script_host::test
