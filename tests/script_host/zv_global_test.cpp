// ZvGlobal driving the hooks by itself.
#include <string>

#include "platform/input/input.h"
#include "script_host/zv_global.h"
#include "tests/script_host/host_test.h"

namespace vd::script_host::test {
namespace {

const char* const kCountingMain = R"(
  counts = { Update = 0, LateUpdate = 0, FixedUpdate = 0, LiteUpdate = 0, AndroidEscape = 0 }
  order = {}
  local function hook(name) return function() counts[name] = counts[name] + 1; order[#order + 1] = name end end
  Update, LateUpdate, FixedUpdate, LiteUpdate, AndroidEscape =
    hook('Update'), hook('LateUpdate'), hook('FixedUpdate'), hook('LiteUpdate'), hook('AndroidEscape')
  function OnApplicationPause(p) paused = p end
  function OnApplicationFocus(f) focused = f end
)";

class ZvGlobalTest : public HostTest {
 protected:
  void TearDown() override {
    ZvGlobal::SetEscapeKeyQuery(nullptr);
    HostTest::TearDown();
  }
  int Count(const std::string& hook) { return Eval("counts." + hook).As<int>(); }
};

TEST_F(ZvGlobalTest, ASecondInstanceDestroysItselfAndTheFirstKeepsItsPlace) {
  ZvGlobal* first = ZvGlobal::Instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->objectName(), "ZvGlobal");
  EXPECT_EQ(ZvGlobal::Instance(), first);
  vd::SceneObject* another = vd::SceneObject::Create("another");
  another->AddComponent<ZvGlobal>();
  EXPECT_EQ(another->GetComponent<ZvGlobal>(), nullptr) << "destroyed at once";
  EXPECT_EQ(ZvGlobal::Instance(), first);
  Frame();
  EXPECT_EQ(ZvGlobal::Instance(), first);
  EXPECT_EQ(vd::SceneObject::Find("ZvGlobal"), first->sceneObject());
}

TEST_F(ZvGlobalTest, NothingIsCalledBeforeTheHostStartsThenUpdateAndLiteComeFirst) {
  Main(kCountingMain);
  ZvGlobal::Instance();
  for (int i = 0; i < 5; ++i) Frame();  // not started: nothing, and the lite call stays pending
  Host()->InitializeLuaSvrAsync();
  while (!Host()->Initialized()) Frame();  // set at the end of a frame's step
  Host()->InitializeZvLuaScriptMng();
  EXPECT_EQ(Count("Update") + Count("LiteUpdate") + Count("LateUpdate"), 0);
  Frame();  // the first started frame
  // Fixed steps come earlier in the frame; of the per-frame calls Update is first, LiteUpdate next.
  Run("frameOrder = {} for _, n in ipairs(order) do if n ~= 'FixedUpdate' then frameOrder[#frameOrder + 1] = n end end");
  EXPECT_EQ(EvalText("table.concat(frameOrder, ',')"), "Update,LiteUpdate,LateUpdate");
}

TEST_F(ZvGlobalTest, HooksPerFrameLiteBeatAndEscape) {
  StartWith(kCountingMain);
  ZvGlobal::Instance();
  vd::SceneObject::Create("duplicate")->AddComponent<ZvGlobal>();  // calls nothing on its way out
  bool escapeDown = false;
  ZvGlobal::SetEscapeKeyQuery([&] { return escapeDown; });
  const int frames = 120;  // two seconds at 60 frames a second
  for (int i = 0; i < frames; ++i) {
    escapeDown = i == 30;
    Frame(1.0f / 60);
  }
  EXPECT_EQ(Count("Update"), frames);
  EXPECT_EQ(Count("LateUpdate"), frames);
  EXPECT_GE(Count("FixedUpdate"), 95);  // the fixed step is 0.02 s
  EXPECT_GE(Count("LiteUpdate"), 18);
  EXPECT_LE(Count("LiteUpdate"), 21);
  EXPECT_EQ(Count("AndroidEscape"), 1);
  vd::Engine::Get().SendPause(true);
  vd::Engine::Get().SendFocus(false);
  EXPECT_TRUE(Eval("paused == true and focused == false").As<bool>());

  // Lite calls come at most once a frame even when frames are long.
  Run("counts.LiteUpdate = 0");
  for (int i = 0; i < 5; ++i) Frame(0.5f);
  EXPECT_EQ(Count("LiteUpdate"), 5);
}

TEST_F(ZvGlobalTest, TheBackKeyOfTheInputCallsAndroidEscapeOncePerPress) {
  StartWith(kCountingMain);
  ZvGlobal::Instance();
  vd::input::Input::Reset();
  // Down and up before one frame, held over frames, another key: one call for each down edge.
  const char* frames[] = {"+-", "", "+", "", "", "-", "r", "+"};
  for (const char* f : frames) {
    for (const char* c = f; *c; ++c) {
      if (*c == 'r') vd::input::Input::PostKey(vd::input::KeyCode::Return, true);
      else vd::input::Input::PostKey(vd::input::KeyCode::Escape, *c == '+');
    }
    Frame(1.0f / 60);
  }
  EXPECT_EQ(Count("AndroidEscape"), 3);
  vd::input::Input::Reset();
}

}  // namespace
}  // namespace vd::script_host::test
