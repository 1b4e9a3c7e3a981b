// Scene-object pools: take and give-back, growth, placement reset, pre-fill, shrinking, clearing and
// the guards against templates that run away and sizes out of range.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/frame_clock.h"
#include "foundation/performance_manager.h"
#include "foundation/pool_manager.h"
#include "foundation/singleton_manager.h"
#include "foundation/zv_coroutine_mgr.h"
#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/ui.h"
#include "tests/support/log_count.h"

using namespace vd;
using ZV::PoolManager;
using ZV::Pool::PoolDetailType;
using ZV::Pool::PoolInflateType;
using ZV::Pool::PoolRecycleType;
using ZV::Pool::SceneObjectPool;
using ZV::Yield::ZVCoroutineMgr;

namespace {

// Moves its object to the scene root as soon as it wakes: a template that never stays in its pool.
struct Wanderer : Component {
  // Leaving in Awake takes a new instance out of the holder before the pool can hand it out, which
  // is the state the runaway test needs.
  void Awake() override { transform()->SetParent(nullptr, false); }
};

// Asks the pools for work while it is being destroyed, and records the answers.
struct AsksWhileDestroyed : Component {
  // Static because the instances are built from a template by type name, so a test has no handle
  // on them. Values survive from test to test, so clear the vector before use.
  static inline std::vector<bool> answers;
  // Template for the pool requested during destruction. The test sets it beforehand and resets it
  // at the end, so that no template stays alive in a static.
  static inline std::shared_ptr<Template> other;
  void OnDestroy() override {
    PoolManager* pools = PoolManager::Instance();
    // Each destroyed instance adds three answers in a fixed order: pool made, object taken, pool
    // known. The test compares the whole vector, so reordering these lines or adding one changes
    // what it must expect.
    answers.push_back(pools->InitPoolWithTemplate("late", other, 1, true) != nullptr);
    answers.push_back(pools->Get("late") != nullptr);
    answers.push_back(pools->ContainsPool("late"));
  }
};

// The name argument belongs to the template, while the "name" key inside the tree names the object
// that is built; callers pass both when they differ from "Row".
std::shared_ptr<Template> Tree(nlohmann::json tree, std::string name = "Row") {
  return std::make_shared<Template>(std::move(name), std::move(tree));
}

// A row of a root and nine children, like a list entry.
std::shared_ptr<Template> Row() {
  nlohmann::json children = nlohmann::json::array();
  for (int i = 0; i < 9; ++i) children.push_back({{"name", "cell" + std::to_string(i)}});
  // Position, rotation and scale all differ from an untouched transform, so a placement that was
  // never restored cannot pass for one that was.
  return Tree({{"name", "Row"}, {"position", {1, 2, 3}}, {"rotation", {0, 90, 0}}, {"scale", {2, 2, 2}},
               {"children", children}});
}

class PoolTest : public ::testing::Test {
 protected:
  // Both singletons are dropped before the new pool manager is fetched, so no pool or unfinished
  // fill task from an earlier test is left. The two test components are registered under the exact
  // type strings used in the JSON trees, ahead of any template being instantiated.
  void SetUp() override {
    Engine::Reset();
    PoolManager::DestroyInstance();
    ZVCoroutineMgr::DestroyInstance();
    ui::RegisterComponentTypes();
    ComponentTypes::Register<Wanderer>("test.Wanderer");
    ComponentTypes::Register<AsksWhileDestroyed>("test.AsksWhileDestroyed");
    pools = PoolManager::Instance();
  }
  void TearDown() override {
    PoolManager::DestroyInstance();
    ZVCoroutineMgr::DestroyInstance();
  }
  // One scheduler step at the start of a fresh frame budget.
  void SchedulerStep() {
    // Without a new stamp the time since the last one would count against the budget, and OnUpdate
    // could do no work at all.
    ZV::FrameClock::Stamp();
    ZVCoroutineMgr::Instance()->OnUpdate();
  }
  // The defaults give an empty pool that is filled within the call, so the first Get has to grow
  // it. With sync false the filling is left to scheduler steps, of which the first runs inside the
  // call.
  SceneObjectPool* Make(std::string key, std::shared_ptr<Template> t, int size = 0, bool sync = true,
                        PoolInflateType inflate = PoolInflateType::INCREMENT,
                        PoolRecycleType recycle = PoolRecycleType::ACTIVE) {
    return pools->InitPoolWithTemplate(key, std::move(t), size, sync, inflate, recycle);
  }
  static int Idle(SceneObjectPool* p) { return p->GetDetail(PoolDetailType::Inactive); }
  static int Used(SceneObjectPool* p) { return p->GetDetail(PoolDetailType::Active); }
  // Not owned. It is valid from SetUp to TearDown, and a test must not destroy the manager in
  // between.
  PoolManager* pools = nullptr;
};

// An idle object is hidden in one of two ways: ACTIVE switches it off and leaves its layer at 0,
// VISIABLE keeps it active and moves it to the "Hide" layer. Taking it again must undo either one.
TEST_F(PoolTest, TakeParkAndGiveBackInBothRecycleForms) {
  struct Case {
    PoolRecycleType recycle;
    bool idleActive;
    int idleLayer;
  };
  const int hide = Layers::NameToLayer("Hide");
  // Stops here if the layer is not defined, since a negative index would make the later layer
  // comparisons meaningless.
  ASSERT_GE(hide, 0);
  for (const Case& c : {Case{PoolRecycleType::ACTIVE, false, 0}, Case{PoolRecycleType::VISIABLE, true, hide}}) {
    SCOPED_TRACE(static_cast<int>(c.recycle));
    pools->ClearData();
    SceneObjectPool* pool = Make("rows", Row(), 0, true, PoolInflateType::INCREMENT, c.recycle);
    ASSERT_NE(pool, nullptr);
    Transform* holder = pool->CacheParent();
    EXPECT_EQ(holder->sceneObject()->name(), "rows");
    EXPECT_EQ(holder->sceneObject()->layer(), hide);
    EXPECT_EQ(holder->parent(), ZV::SingletonManagerHost::SharedObject()->transform());
    EXPECT_EQ(holder->parent()->sceneObject()->name(), "SingletonManagers");

    SceneObject* first = pool->Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name(), "Row");
    EXPECT_TRUE(first->activeSelf());
    EXPECT_EQ(first->layer(), 0);
    EXPECT_EQ(Used(pool), 1);
    pools->ReturnObjectToPool(first);
    EXPECT_EQ(first->activeSelf(), c.idleActive);
    EXPECT_EQ(first->layer(), c.idleLayer);
    // Checks a child as well as the root, because the layer has to change through the whole tree
    // for the object to disappear.
    EXPECT_EQ(first->transform()->GetChild(3)->sceneObject()->layer(), c.idleLayer);
    EXPECT_EQ(first->transform()->parent(), holder);
    pools->ReturnObjectToPool(first);  // twice: still idle once
    EXPECT_EQ(Idle(pool), 1);
    // The parked instance itself comes back and none is built, so the total stays at 1.
    EXPECT_EQ(pool->Get(), first);
    EXPECT_EQ(first->layer(), 0);
    EXPECT_EQ(pool->GetDetail(PoolDetailType::All), 1);
    EXPECT_EQ(pool->GetDetail(static_cast<PoolDetailType>(7)), -1);
  }
}

TEST_F(PoolTest, GiveBackFindsTheOwnerOrDestroysStrangers) {
  SceneObjectPool* a = Make("a", Row());
  SceneObjectPool* b = Make("b", Tree({{"name", "B"}}, "B"));
  SceneObject* fromB = b->Get();
  // A Ref turns false once its object is destroyed, so it can be tested afterwards where a raw
  // pointer would dangle.
  Ref<SceneObject> stranger = SceneObject::Create("stranger");
  pools->ReturnObjectToPool(fromB);
  pools->ReturnObjectToPool(stranger.get());
  pools->ReturnObjectToPool(nullptr);
  EXPECT_EQ(Idle(b), 1);
  EXPECT_EQ(Idle(a), 0);
  EXPECT_FALSE(stranger);
  EXPECT_FALSE(fromB->IsDestroyed());
  SceneObject* held = a->Get();
  // SafeRecycle takes the caller's pointer by reference and nulls it, so the caller cannot go on
  // using an object that is now idle.
  pools->SafeRecycle(held);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(Idle(a), 1);
  // An idle instance destroyed by someone else is passed over.
  Ref<SceneObject> idle = b->Get();
  pools->ReturnTransformToPool(idle->transform());
  ASSERT_EQ(Idle(b), 1);
  Object::DestroyImmediate(idle.get());
  // The idle list still holds the destroyed object here. Get must drop that entry and build
  // another, which leaves 1 in use and 0 idle.
  SceneObject* fresh = b->Get();
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(fresh->IsDestroyed());
  EXPECT_EQ(Used(b), 1);
  EXPECT_EQ(Idle(b), 0);
}

TEST_F(PoolTest, InflateTypesMakeOneOrAsManyAsAreOut) {
  struct Case {
    PoolInflateType inflate;
    int out;
    int idleAfterTake;
  };
  // DOUBLE adds as many as are out, but at least one. Four takes grow the pool by 1, 1 and 2 and
  // leave nothing idle; the fifth adds 4, hands out one and leaves 3. A value outside the enum
  // behaves like INCREMENT. With DOUBLE, three out would leave one idle and fail the assertion
  // before the last take.
  for (const Case& c : {Case{PoolInflateType::DOUBLE, 4, 3}, Case{PoolInflateType::DOUBLE, 0, 0},
                        Case{PoolInflateType::INCREMENT, 4, 0}, Case{static_cast<PoolInflateType>(9), 4, 0}}) {
    // Gives each case its own number from the growth type and the count, so a failure shows which
    // one it was.
    SCOPED_TRACE(static_cast<int>(c.inflate) * 100 + c.out);
    pools->ClearData();
    SceneObjectPool* pool = Make("p", Row(), 0, true, c.inflate);
    for (int i = 0; i < c.out; ++i) ASSERT_NE(pool->Get(), nullptr);
    ASSERT_EQ(Idle(pool), 0);
    ASSERT_NE(pool->Get(), nullptr);
    EXPECT_EQ(Idle(pool), c.idleAfterTake);
    EXPECT_EQ(Used(pool), c.out + 1);
  }
}

TEST_F(PoolTest, GiveBackResetsPlacementFromTheTemplate) {
  SceneObjectPool* plain = Make("plain", Row());
  SceneObject* go = plain->Get();
  // Moved out of the holder first, so the give-back has to restore the parent as well as the local
  // values.
  go->transform()->SetParent(nullptr, false);
  go->transform()->SetLocalPosition({7, 7, 7});
  go->transform()->SetLocalEulerAngles({10, 20, 30});
  go->transform()->SetLocalScale({5, 5, 5});
  pools->Recycle(go);
  EXPECT_EQ(go->transform()->parent(), plain->CacheParent());
  EXPECT_EQ(go->transform()->localPosition(), (Vector3{1, 2, 3}));
  EXPECT_NEAR(go->transform()->localEulerAngles().y, 90, 1e-3);
  EXPECT_NEAR(go->transform()->localEulerAngles().x, 0, 1e-3);
  EXPECT_EQ(go->transform()->localScale(), (Vector3{2, 2, 2}));

  // A RectTransform carries placement of its own, so anchored position and size must be restored
  // along with the ordinary transform values.
  SceneObjectPool* uiPool = Make(
      "ui", Tree({{"name", "Cell"},
                  {"position", {0, 0, 4}},
                  {"scale", {1, 3, 1}},
                  {"components",
                   {{{"type", "vd.RectTransform"}, {"fields", {{"anchoredPosition", {10, 20}}, {"sizeDelta", {30, 40}}}}}}}},
                 "Cell"));
  SceneObject* cell = uiPool->Get();
  auto* rt = cell->GetComponent<ui::RectTransform>();
  ASSERT_NE(rt, nullptr);
  rt->SetAnchoredPosition({-1, -1});
  rt->SetSizeDelta({1, 1});
  cell->transform()->SetLocalPosition({0, 0, 9});
  cell->transform()->SetLocalScale({6, 6, 6});
  pools->Recycle(cell);
  EXPECT_EQ(rt->anchoredPosition(), (Vector2{10, 20}));
  EXPECT_EQ(rt->sizeDelta(), (Vector2{30, 40}));
  // Only z is compared here; the placement in the plane is covered by the anchored position above.
  EXPECT_EQ(cell->transform()->localPosition().z, 4);
  EXPECT_EQ(cell->transform()->localScale(), (Vector3{1, 3, 1}));
}

TEST_F(PoolTest, PrefillTakesOneInstancePerSchedulerStepWithinTheBudget) {
  SceneObjectPool* first = Make("first", Row(), 4, false);
  EXPECT_EQ(Idle(first), 1);  // the first step ran inside the call
  // A pool made while the first task works on its entry starts a second task; both fill side by side.
  SceneObjectPool* second = Make("second", Row(), 3, false);
  EXPECT_EQ(Idle(second), 1);
  SchedulerStep();
  EXPECT_EQ(Idle(first), 2);
  EXPECT_EQ(Idle(second), 2);
  // A frame whose budget is spent makes nothing.
  ZV::FrameClock::Stamp();
  // Real time moves on after the stamp, so the budget is already used up when OnUpdate runs.
  Engine::Get().AdvanceRealTime(0.2);
  ZVCoroutineMgr::Instance()->OnUpdate();
  EXPECT_EQ(Idle(first), 2);
  // More steps than needed: the first pool lacks two instances and the second one. The surplus
  // shows that filling stops at the requested size.
  for (int i = 0; i < 5; ++i) SchedulerStep();
  EXPECT_EQ(Idle(first), 4);
  EXPECT_EQ(Idle(second), 3);
  // Taking answers the pre-filled instance and leaves the rest to come.
  SceneObjectPool* third = Make("third", Row(), 4, false);
  // Get uses the instance already there instead of growing the pool, and leaves it under the
  // holder; moving it elsewhere is up to the caller.
  SceneObject* taken = third->Get();
  EXPECT_EQ(taken->transform()->parent(), third->CacheParent());
  EXPECT_EQ(Idle(third), 0);
  SchedulerStep();
  EXPECT_EQ(Idle(third), 1);
}

TEST_F(PoolTest, ShrinkCountRoundsHalvesToEvenAndStaysInRange) {
  struct Case {
    int idle, pct, n;
  };
  // Worked halves: 50% of 3 is 1.5 and gives 2, 50% of 5 is 2.5 and also gives 2, 50% of 7 is 3.5
  // and gives 4. Negative percentages give 0, and 300% of 4 is held to 4. The last three cases
  // have products beyond 32 bits, so the calculation must be done in a wider type.
  for (const Case& c : {Case{1, 50, 0}, Case{3, 50, 2}, Case{5, 50, 2}, Case{7, 50, 4}, Case{2, 25, 0}, Case{6, 25, 2},
                        Case{4, 0, 0}, Case{4, -50, 0}, Case{4, 300, 4}, Case{0, 50, 0},
                        Case{65536, 2147483647, 65536}, Case{2147483647, 2147483647, 2147483647},
                        Case{2147483647, -2147483647 - 1, 0}}) {
    SCOPED_TRACE(std::to_string(c.idle) + "x" + std::to_string(c.pct));
    EXPECT_EQ(PoolManager::ShrinkCount(c.idle, c.pct), c.n);
  }
}

TEST_F(PoolTest, ShrinkRemovesOldestIdleOfExpiredPoolsOnePerStep) {
  struct Case {
    int idle;
    bool expired;
    bool shrinkable;
    int left;
  };
  const float expire = static_cast<float>(pools->ResourceData().PoolExpireTime());
  // At 50%, three idle lose 2 and five lose 2. A single idle object stays, as does everything in a
  // pool that was used recently or is marked not shrinkable.
  for (const Case& c : {Case{1, true, true, 1}, Case{3, true, true, 1}, Case{5, true, true, 3},
                        Case{5, false, true, 5}, Case{5, true, false, 5}}) {
    SCOPED_TRACE(std::to_string(c.idle) + (c.expired ? " expired" : " fresh") + (c.shrinkable ? "" : " fixed"));
    pools->ClearData();
    SceneObjectPool* pool = Make("p", Row(), c.idle);
    pool->Shrinkable = c.shrinkable;
    std::vector<Ref<SceneObject>> idle;
    for (int i = 0; i < c.idle; ++i) idle.push_back(pool->Get());
    // Giving back in index order makes idle[0] the oldest, which the last check of the loop relies
    // on: with 5 idle and 3 left, exactly idle[0] and idle[1] must be gone.
    for (auto& r : idle) pools->Recycle(r.get());
    if (c.expired) Engine::Get().AdvanceRealTime(expire + 1);
    EXPECT_EQ(pool->ShouldShrink(expire), c.expired && c.shrinkable && c.idle > 1);
    pools->ShrinkPool(50);
    for (int i = 0; i < 6; ++i) SchedulerStep();
    EXPECT_EQ(Idle(pool), c.left);
    for (int i = 0; i < c.idle; ++i) EXPECT_EQ(idle[i].get() == nullptr, i < c.idle - c.left) << i;
  }
}

TEST_F(PoolTest, PeriodicShrinkFollowsTheTuningRecord) {
  const auto& tuning = pools->ResourceData();
  EXPECT_EQ(pools->AutoShrinkPool, tuning.AutoShrinkPool());
  SceneObjectPool* pool = Make("p", Row(), 4);
  // One second short of the interval, so this update must do nothing; the advance by 2 below then
  // passes it.
  Engine::Get().AdvanceRealTime(tuning.PoolShrinkInterval() - 1);
  pools->OnUpdate();
  EXPECT_EQ(pools->LastShrinkedTime(), 0);
  EXPECT_EQ(Idle(pool), 4);
  Engine::Get().AdvanceRealTime(2);
  // The update starts the removal task straight away, and that task needs budget left in the
  // current frame.
  ZV::FrameClock::Stamp();
  pools->OnUpdate();
  EXPECT_GT(pools->LastShrinkedTime(), 0);
  EXPECT_EQ(Idle(pool), 3);  // the first of two removals ran at once
  SchedulerStep();
  EXPECT_EQ(Idle(pool), 2);
  // Interval and expiry both pass again below, so only this switch can be what keeps the two
  // remaining objects.
  pools->AutoShrinkPool = false;
  Engine::Get().AdvanceRealTime(tuning.PoolShrinkInterval() + tuning.PoolExpireTime() + 2);
  pools->OnUpdate();
  for (int i = 0; i < 3; ++i) SchedulerStep();
  EXPECT_EQ(Idle(pool), 2);
}

// The shrink task run as a nested routine of a component, as the low-memory routine does.
struct ShrinkWaiter : Behaviour {
  bool after = false;
  // Starts at -1, which no real count gives, so a routine that never resumed cannot be mistaken
  // for an empty pool.
  int idleWhenDone = -1;
  SceneObjectPool* pool = nullptr;
  Routine Run() {
    // The routine resumes only when the nested shrink has finished. Reading the count right after
    // it therefore records the final state, not one halfway through.
    co_yield PoolManager::Instance()->CoroutineShrinkPool(50);
    after = true;
    idleWhenDone = pool->GetDetail(PoolDetailType::Inactive);
  }
};

TEST_F(PoolTest, LowMemoryShrinkRunsNestedAndIsWaitedFor) {
  SceneObjectPool* pool = Make("p", Row(), 5);
  SceneObjectPool* fresh = Make("fresh", Row(), 3);
  Engine::Get().AdvanceRealTime(pools->ResourceData().PoolExpireTime() + 1);
  // Taking an object renews the pool's last use, so this pool is not expired and keeps its other
  // two idle objects.
  fresh->Get();  // used just now
  auto* waiter = SceneObject::Create("waiter")->AddComponent<ShrinkWaiter>();
  waiter->pool = pool;
  // Starting the routine already performs the first removal, 5 to 4. The second needs engine
  // frames, because the component drives this routine and not the pool scheduler.
  waiter->StartCoroutine(waiter->Run());
  EXPECT_EQ(Idle(pool), 4);
  EXPECT_FALSE(waiter->after);
  for (int i = 0; i < 4; ++i) Engine::Get().StepFrame(1.0f / 60);
  EXPECT_TRUE(waiter->after);
  EXPECT_EQ(waiter->idleWhenDone, 3);
  EXPECT_EQ(Idle(fresh), 2);
}

TEST_F(PoolTest, ClearDataDestroysEverythingAndRefusesWorkMeanwhile) {
  AsksWhileDestroyed::answers.clear();
  AsksWhileDestroyed::other = Row();
  SceneObjectPool* a = Make("a", Row(), 2);
  SceneObjectPool* b = Make("b", Tree({{"name", "Asker"}, {"components", {{{"type", "test.AsksWhileDestroyed"}}}}}, "Asker"),
                            1);
  // Together these cover an object in use, one given back and one whose component calls into the
  // manager while dying; clearing must destroy all three, and the holder too.
  Ref<SceneObject> out = a->Get();
  Ref<SceneObject> idle = a->Get();
  pools->Recycle(idle.get());
  Ref<SceneObject> asker = b->Get();
  Ref<Transform> holder = a->CacheParent();
  SceneObjectPool* pending = Make("pending", Row(), 5, false);
  ASSERT_EQ(Idle(pending), 1);
  pools->ClearData();
  Engine::Get().StepFrame(1.0f / 60);
  EXPECT_FALSE(out);
  EXPECT_FALSE(idle);
  EXPECT_FALSE(asker);
  EXPECT_FALSE(holder);
  for (const char* name : {"a", "b", "pending", "late"}) EXPECT_FALSE(pools->ContainsPool(name)) << name;
  // One asker existed, so there are exactly three answers. All are false: during clearing no pool
  // is made, nothing is handed out and the name stays unknown.
  EXPECT_EQ(AsksWhileDestroyed::answers, (std::vector<bool>{false, false, false}));
  // The pre-fill task of the cleared pool changes nothing.
  SchedulerStep();
  EXPECT_FALSE(pools->ContainsPool("pending"));
  AsksWhileDestroyed::other.reset();
}

TEST_F(PoolTest, RemovePoolResizeAndPreload) {
  SceneObjectPool* pool = Make("p", Row(), 2);
  pools->ResizePool("p", 5);
  EXPECT_EQ(Idle(pool), 5);
  pools->ResizePool("p", 1);
  EXPECT_EQ(Idle(pool), 1);
  std::vector<std::string> seen;
  // Creating the task runs nothing; work begins with the first MoveNext. From 1 idle to 3, the
  // first two steps return true and the third returns false because the target is reached.
  TaskRef task = pool->Preload(3, [&](SceneObject* go) { seen.push_back(go->name()); });
  EXPECT_EQ(seen, (std::vector<std::string>{}));
  EXPECT_TRUE(task->MoveNext());
  EXPECT_EQ(seen, (std::vector<std::string>{"Row", "[PoolObject]Row"}));
  EXPECT_TRUE(task->MoveNext());
  EXPECT_FALSE(task->MoveNext());
  EXPECT_EQ(Idle(pool), 3);
  Ref<Transform> holder = pool->CacheParent();
  pools->RemovePool("p");
  EXPECT_FALSE(pools->ContainsPool("p"));
  Engine::Get().StepFrame(1.0f / 60);
  EXPECT_FALSE(holder);
  // A preload task that outlives its pool stops.
  SceneObjectPool* again = Make("q", Row(), 0);
  TaskRef late = again->Preload(3);
  pools->RemovePool("q");
  // The task was created while the pool existed but never stepped. Its first step must notice the
  // removal and end instead of adding instances.
  EXPECT_FALSE(late->MoveNext());
}

TEST_F(PoolTest, RunawayTemplatesAndOversizedPoolsAreRefusedWithOneLine) {
  // Capturing starts before any pool is made, so the counts below cover every line logged during
  // the test.
  ScopedLogCapture log;
  SceneObjectPool* wander = Make("wander", Tree({{"name", "W"}, {"components", {{{"type", "test.Wanderer"}}}}}, "W"));
  EXPECT_EQ(wander->Get(), nullptr);
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[SceneObjectPool] instances of wander do not stay under the pool's holder"), 1u);
  EXPECT_EQ(Used(wander), 1);  // the one made went to the in-use sets unanswered

  // A template that builds nothing: the held size shows only in its one line.
  SceneObjectPool* empty = Make("empty", Tree(nlohmann::json::array(), "E"), 100000);
  // The tree is an empty array and not an object, so no instance comes of it. That allows a huge
  // size to be requested without building thousands of objects.
  EXPECT_EQ(Idle(empty), 0);
  EXPECT_EQ(empty->Get(), nullptr);
  pools->ResizePool("empty", 70000);
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[SceneObjectPool] size 100000 of empty held to 65536"), 1u);
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[SceneObjectPool] size 70000 of empty held to 65536"), 1u);
  // The total matches the two refusals above, so neither was logged twice and the failed Get added
  // no line of this kind.
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "held to"), 2u);
  // A null template is refused before the name is registered, so no empty pool is left under that
  // key.
  EXPECT_EQ(pools->InitPoolWithTemplate("none", nullptr, 1, true), nullptr);
  EXPECT_FALSE(pools->ContainsPool("none"));
}

}  // namespace
