/*
 * Steps the engine by hand and compares what ran, and in which order, with a written-out list.
 * Recorder components append "tag:Hook" to the shared g_calls, which tests clear after building
 * their scene so that only the calls under test remain. The step length matters: 0.001 s stays
 * below the 0.02 s fixed step and leaves FixedUpdate out, while longer steps bring it in. Other
 * tests cover deferred destruction, exceptions in hooks, path lookup, world poses and rotation
 * maths. Each fixture test starts from Engine::Reset, but phase handlers survive that and have to
 * be removed by the test that added them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "platform/core/scene_manager.h"
#include "tests/support/log_count.h"

using namespace vd;

namespace {
std::vector<std::string> g_calls;

// Hooks that run inside AddComponent come before the tag is set, so they are recorded with an
// empty tag, as ":Awake" and ":OnEnable".
struct Recorder : Component {
  std::string tag;
  void Awake() override { g_calls.push_back(tag + ":Awake"); }
  void OnEnable() override { g_calls.push_back(tag + ":OnEnable"); }
  void Start() override { g_calls.push_back(tag + ":Start"); }
  void Update() override { g_calls.push_back(tag + ":Update"); }
  void LateUpdate() override { g_calls.push_back(tag + ":LateUpdate"); }
  void FixedUpdate() override { g_calls.push_back(tag + ":FixedUpdate"); }
  void OnDisable() override { g_calls.push_back(tag + ":OnDisable"); }
  void OnDestroy() override { g_calls.push_back(tag + ":OnDestroy"); }
};

// Overrides no hook, so it must leave no trace in the order of the others.
struct Quiet : Component {};

struct Thrower : Component {
  int updates = 0;
  void Update() override {
    // Counted before the throw, so the number tells how often the hook was called, not how often
    // it finished.
    ++updates;
    throw std::runtime_error("boom");
  }
};

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset comes first, so that calls recorded while old objects are torn down are cleared as
    // well.
    Engine::Reset();
    g_calls.clear();
  }
};

Recorder* MakeRecorder(const std::string& tag) {
  auto* go = SceneObject::Create(tag);
  auto* r = go->AddComponent<Recorder>();
  r->tag = tag;
  return r;
}
}  // namespace

TEST_F(FrameTest, LifeCycleOrderAndPhases) {
  auto* go = SceneObject::Create("A");
  // Awake and OnEnable run inside AddComponent; the tag is set afterwards, so name them by object.
  auto* r = go->AddComponent<Recorder>();
  r->tag = "A";
  g_calls.clear();
  std::vector<std::string> phases;
  int tokens[] = {Engine::Get().AddPhaseHandler(Phase::Input, [&] { g_calls.push_back("phase3"); }),
                  Engine::Get().AddPhaseHandler(Phase::UIEvents, [&] { g_calls.push_back("phase4"); }),
                  Engine::Get().AddPhaseHandler(Phase::Invokes, [&] { g_calls.push_back("phase9"); }),
                  Engine::Get().AddPhaseHandler(Phase::Render, [&] { g_calls.push_back("phase11"); })};
  // 0.02 s is exactly one fixed step, which is why FixedUpdate appears once in the list.
  Engine::Get().StepFrame(0.02f);
  for (int t : tokens) Engine::Get().RemovePhaseHandler(t);
  // FixedUpdate comes ahead of Start on the first frame: fixed steps run before the input phase,
  // and Start waits until just before the first Update.
  std::vector<std::string> want{"A:FixedUpdate", "phase3", "phase4", "A:Start", "A:Update", "phase9", "A:LateUpdate", "phase11"};
  EXPECT_EQ(g_calls, want);
  g_calls.clear();
  // No frame is stepped from here on, so these hooks run inside the calls themselves. An active
  // object gets OnDisable before OnDestroy, and switching it off and on does not bring a second
  // Awake.
  go->SetActive(false);
  go->SetActive(true);
  Object::DestroyImmediate(go);
  std::vector<std::string> want2{"A:OnDisable", "A:OnEnable", "A:OnDisable", "A:OnDestroy"};
  EXPECT_EQ(g_calls, want2);
}

TEST_F(FrameTest, UpdateInCreationOrderAndOnlyOverriddenHooksListed) {
  MakeRecorder("1");
  for (int i = 0; i < 3; ++i) SceneObject::Create("q")->AddComponent<Quiet>();
  MakeRecorder("2");
  g_calls.clear();
  Engine::Get().StepFrame(0.001f);
  // Every Start of the frame runs before the first Update, and each phase goes through all
  // recorders before the next phase begins.
  std::vector<std::string> want{"1:Start", "2:Start", "1:Update", "2:Update", "1:LateUpdate", "2:LateUpdate"};
  EXPECT_EQ(g_calls, want);
}

TEST_F(FrameTest, HandlesTestAbsentAfterDestroyAndDestroyIsDeferred) {
  auto* r = MakeRecorder("X");
  Ref<Recorder> handle = r;
  Ref<SceneObject> goHandle = r->sceneObject();
  struct Killer : Component {
    Ref<SceneObject> target;
    // Runs again in the second frame, when the target is already gone and its handle tests absent.
    void Update() override { Object::Destroy(target.get()); }
  };
  auto* k = SceneObject::Create("K")->AddComponent<Killer>();
  k->target = goHandle;
  g_calls.clear();
  Engine::Get().StepFrame(0.001f);
  // Destroyed at the end of the frame: its late hook still ran in this frame.
  EXPECT_NE(std::find(g_calls.begin(), g_calls.end(), "X:LateUpdate"), g_calls.end());
  // OnDestroy is the very last call, after the late hooks, which shows that Destroy only marked
  // the object during Update.
  EXPECT_EQ(g_calls.back(), "X:OnDestroy");
  EXPECT_FALSE(handle);
  EXPECT_FALSE(goHandle);
  EXPECT_TRUE(IsNone(handle));
  g_calls.clear();
  Engine::Get().StepFrame(0.001f);
  EXPECT_TRUE(g_calls.empty());
}

// Destroyed objects leave their parent's or scene's list in bulk; whatever the number, the
// survivors keep their sibling order, indices and per-frame order, and a destroy that takes its
// sibling along (from OnDestroy) is no different.
TEST_F(FrameTest, DestroysKeepTheOrderOfTheRest) {
  // Destroys a neighbour while its own object is being destroyed, so the sibling list changes in
  // the middle of a removal.
  struct TakesAlong : Component {
    Ref<SceneObject> sibling;
    void OnDestroy() override { Object::DestroyImmediate(sibling.get()); }
  };
  struct Killer : Component {
    std::vector<Ref<SceneObject>> targets;
    void Update() override {
      for (auto& t : targets) Object::Destroy(t.get());
    }
  };
  struct Case {
    const char* what;
    int count;
    bool children;  // under one parent, else roots of the scene
    bool inFrame;   // destroyed from a hook (at the end of the frame), else at once
    // Indices into the objects in creation order; an empty list stands for all but the first. The
    // sibling named through takesAlong must not be listed, because outside a frame it would
    // already be gone when its turn came.
    std::vector<int> killed;
    int takesAlong = -1;  // this one's OnDestroy destroys the next sibling
  } cases[] = {
      {"few children outside a frame", 5, true, false, {0, 2}},
      {"many roots outside a frame", 200, false, false, {0, 3, 6, 9, 99, 150, 199}},
      {"many children in a frame", 200, true, true, {0, 1, 50, 120, 199}},
      {"a child takes its sibling along in a frame", 200, true, true, {10, 12}, 10},
      {"a root takes its sibling along outside a frame", 200, false, false, {10, 40}, 10},
      {"every root but one outside a frame", 300, false, false, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Engine::Reset();
    g_calls.clear();
    SceneObject* parent = c.children ? SceneObject::Create("P") : nullptr;
    std::vector<Recorder*> all;
    for (int i = 0; i < c.count; ++i) {
      all.push_back(MakeRecorder("o" + std::to_string(i)));
      // Parented one by one in creation order, so sibling order and creation order agree and one
      // expected list serves both.
      if (parent) all.back()->transform()->SetParent(parent->transform());
    }
    std::vector<int> killed = c.killed;
    if (killed.empty())
      for (int i = 1; i < c.count; ++i) killed.push_back(i);
    if (c.takesAlong >= 0)
      all[c.takesAlong]->sceneObject()->AddComponent<TakesAlong>()->sibling = all[c.takesAlong + 1]->sceneObject();
    std::vector<std::string> want;
    for (int i = 0; i < c.count; ++i) {
      // With 10 and 12 killed and 10 taking 11 along, three neighbours in a row go and 197 of 200
      // remain.
      bool gone = std::find(killed.begin(), killed.end(), i) != killed.end() || (c.takesAlong >= 0 && i == c.takesAlong + 1);
      if (!gone) want.push_back("o" + std::to_string(i));
    }
    if (c.inFrame) {
      auto* k = SceneObject::Create("K")->AddComponent<Killer>();
      // The targets are held as handles, so one that was destroyed along with its sibling would
      // read as absent instead of dangling.
      for (int i : killed) k->targets.emplace_back(all[i]->sceneObject());
      Engine::Get().StepFrame(0.001f);
      // The killer is a root of its own and would otherwise add one to the object count checked at
      // the end.
      Object::DestroyImmediate(k->sceneObject());
    } else {
      for (int i : killed) Object::DestroyImmediate(all[i]->sceneObject());
    }
    std::vector<std::string> names;
    if (parent) {
      ASSERT_EQ(parent->transform()->childCount(), static_cast<int>(want.size()));
      for (int i = 0; i < parent->transform()->childCount(); ++i) names.push_back(parent->transform()->GetChild(i)->sceneObject()->name());
    } else {
      for (SceneObject* go : SceneManager::GetActiveScene()->roots()) names.push_back(go->name());
    }
    EXPECT_EQ(names, want);
    for (size_t i = 0; i < want.size(); ++i) {
      // Each survivor's stored index must match its place in the list, which would fail if the
      // list closed up without renumbering.
      SceneObject* go = parent ? parent->transform()->GetChild(static_cast<int>(i))->sceneObject() : SceneManager::GetActiveScene()->roots()[i];
      ASSERT_EQ(go->transform()->GetSiblingIndex(), static_cast<int>(i));
    }
    g_calls.clear();
    Engine::Get().StepFrame(0.001f);
    std::vector<std::string> updates;
    for (const auto& call : g_calls)
      if (call.ends_with(":Update")) updates.push_back(call.substr(0, call.size() - 7));
    EXPECT_EQ(updates, want);
    // Only the survivors and the parent, if there is one, may still be counted.
    EXPECT_EQ(Engine::Get().ObjectCount(), want.size() + (parent ? 1 : 0));
  }
}

TEST_F(FrameTest, ExceptionInHookIsLoggedAndFrameGoesOn) {
  ScopedLogCapture log;
  auto* t = SceneObject::Create("Bad")->AddComponent<Thrower>();
  // Created after the thrower, so its Update comes later in the same frame and shows that the
  // exception did not end the phase.
  MakeRecorder("after");
  Engine::Get().StepFrame(0.001f);
  Engine::Get().StepFrame(0.001f);
  // The component is not switched off by its exception: it is called again in the second frame and
  // logged again.
  EXPECT_EQ(t->updates, 2);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "after:Update"), 2);
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[Bad ("), 2u);
  EXPECT_TRUE(log->Contains("Update failed: boom"));
}

TEST_F(FrameTest, ComponentAddedDuringUpdateStartsNextFrame) {
  struct Spawner : Component {
    bool done = false;
    void Update() override {
      // Without the flag each frame would spawn another recorder with the same tag and spoil the
      // counts.
      if (done) return;
      done = true;
      auto* r = SceneObject::Create("late")->AddComponent<Recorder>();
      r->tag = "late";
    }
  };
  SceneObject::Create("S")->AddComponent<Spawner>();
  Engine::Get().StepFrame(0.001f);
  // The object exists and is awake by now, but the frame that created it does not update it.
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "late:Update"), 0);
  Engine::Get().StepFrame(0.001f);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "late:Start"), 1);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "late:Update"), 1);
}

TEST_F(FrameTest, FixedStepsFollowAccumulatedScaledTime) {
  MakeRecorder("F");
  Time::SetTimeScale(1.0f);
  g_calls.clear();
  Engine::Get().StepFrame(0.05f);  // 2 fixed steps of 0.02, 0.01 left
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "F:FixedUpdate"), 2);
  g_calls.clear();
  Engine::Get().StepFrame(0.01f);  // 0.02 accumulated: one more
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "F:FixedUpdate"), 1);
  // At scale 0 no scaled time is gathered, so even a 0.1 s frame takes no fixed step. The unscaled
  // delta still shows the real step, and the frame is counted: three in all.
  Time::SetTimeScale(0);
  g_calls.clear();
  Engine::Get().StepFrame(0.1f);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "F:FixedUpdate"), 0);
  EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.1f);
  EXPECT_FLOAT_EQ(Time::deltaTime(), 0.0f);
  EXPECT_EQ(Time::frameCount(), 3);
}

TEST_F(FrameTest, HierarchyPathsActiveFlagsAndWorldPose) {
  auto* root = SceneObject::Create("UIRoot");
  auto* panel = SceneObject::Create("LogoPanel");
  auto* logo = SceneObject::Create("Logo");
  panel->transform()->SetParent(root->transform(), false);
  logo->transform()->SetParent(panel->transform(), false);
  // A path without a leading slash may begin at any object, as "LogoPanel/Logo" does below. With
  // the slash its first name must be a root, so "/LogoPanel" finds nothing.
  EXPECT_EQ(SceneObject::Find("UIRoot/LogoPanel"), panel);
  EXPECT_EQ(SceneObject::Find("LogoPanel/Logo"), logo);
  EXPECT_EQ(SceneObject::Find("/UIRoot/LogoPanel"), panel);
  EXPECT_EQ(SceneObject::Find("/LogoPanel"), nullptr);
  EXPECT_EQ(root->transform()->Find("LogoPanel/Logo"), logo->transform());
  root->SetActive(false);
  EXPECT_TRUE(logo->activeSelf());
  EXPECT_FALSE(logo->activeInHierarchy());
  EXPECT_EQ(SceneObject::Find("UIRoot/LogoPanel"), nullptr);  // only active objects
  // Unlike SceneObject::Find, the lookup from a transform also returns inactive children.
  EXPECT_EQ(root->transform()->Find("LogoPanel"), panel->transform());
  root->SetActive(true);

  root->transform()->SetPosition({10, 0, 0});
  root->transform()->SetLocalScale({2, 2, 2});
  root->transform()->SetLocalEulerAngles({0, 90, 0});
  panel->transform()->SetLocalPosition({0, 0, 1});
  // The local offset is scaled first, then turned, then moved: (0,0,1) becomes (0,0,2), then
  // (2,0,0), then (12,0,0).
  Vector3 p = panel->transform()->position();  // forward (0,0,1) yawed 90 degrees is +x, scaled 2
  EXPECT_NEAR(p.x, 12, 1e-4);
  EXPECT_NEAR(p.z, 0, 1e-4);
  // Reparenting keeps the world position.
  logo->transform()->SetPosition({1, 2, 3});
  logo->transform()->SetParent(nullptr);
  Vector3 lp = logo->transform()->position();
  EXPECT_NEAR(lp.x, 1, 1e-4);
  EXPECT_NEAR(lp.y, 2, 1e-4);
  EXPECT_NEAR(lp.z, 3, 1e-4);
  // Sibling index.
  auto* a = SceneObject::Create("a");
  auto* b = SceneObject::Create("b");
  a->transform()->SetParent(root->transform());
  b->transform()->SetParent(root->transform());
  // LogoPanel is child 0 and a is child 1, so b comes in at 2.
  EXPECT_EQ(b->transform()->GetSiblingIndex(), 2);
  b->transform()->SetAsFirstSibling();
  EXPECT_EQ(root->transform()->GetChild(0), b->transform());
}

TEST(MathTest, EulerRoundTripsAndConventions) {
  struct Case {
    Vector3 e;
  } cases[] = {{{0, 0, 0}}, {{30, 45, 60}}, {{350, 10, 5}}, {{10, 200, 300}}};
  for (auto& c : cases) {
    Quaternion q = Quaternion::Euler(c.e);
    // Several sets of angles can describe one rotation, so the rotations are compared and not the
    // angles.
    Quaternion back = Quaternion::Euler(q.eulerAngles());
    EXPECT_LT(Quaternion::Angle(q, back), 0.01f) << c.e.x << "," << c.e.y << "," << c.e.z;
  }
  Vector3 v = Quaternion::Euler(0, 90, 0) * Vector3::forward();  // yaw right: forward becomes +x
  EXPECT_NEAR(v.x, 1, 1e-5);
  // The three scales differ, so an inverse that undid scale and rotation in the wrong order would
  // miss the point.
  Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(10, 20, 30), {2, 3, 4});
  Vector3 p = m.inverse().MultiplyPoint(m.MultiplyPoint({5, 6, 7}));
  EXPECT_NEAR(p.x, 5, 1e-3);
  EXPECT_NEAR(p.z, 7, 1e-3);
}

// Phase handlers outlive Engine::Reset, so a token handed out before a reset must never be handed
// out again after it: removing the old one would otherwise remove another area's handler.
TEST_F(FrameTest, PhaseHandlerTokensStayUniqueAcrossReset) {
  int before = 0, after = 0;
  const int old = Engine::Get().AddPhaseHandler(Phase::Invokes, [&] { ++before; });
  Engine::Reset();
  const int fresh = Engine::Get().AddPhaseHandler(Phase::Invokes, [&] { ++after; });
  EXPECT_NE(old, fresh);
  Engine::Get().RemovePhaseHandler(old);
  // The old handler is removed only after the new one exists. Had both shared a token, that
  // removal would have taken the new one and its count would stay 0.
  Engine::Get().StepFrame(1.0f / 60);
  EXPECT_EQ(before, 0);
  EXPECT_EQ(after, 1);
  // The lambda refers to a local counter, so it must be gone before the function returns.
  Engine::Get().RemovePhaseHandler(fresh);
}
