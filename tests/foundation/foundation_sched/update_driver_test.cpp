// The update driver's passes and the behaviour base.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/update_driver.h"
#include "foundation/zv_behaviour.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "tests/foundation/foundation_sched/count_allocations.h"

using namespace vd;
using ZV::Driver::IZVFixedUpdate;
using ZV::Driver::IZVLateUpdate;
using ZV::Driver::IZVLiteUpdate;
using ZV::Driver::IZVUpdate;
using ZV::Driver::ZVBehaviour;
using ZV::Driver::ZVUpdateDriver;

namespace {

using Calls = std::vector<std::string>;

// A plain object with every tick; what a tick does besides logging is set per test.
struct Ticker : IZVUpdate, IZVLiteUpdate, IZVLateUpdate, IZVFixedUpdate {
  Ticker(std::string n, Calls* c) : name(std::move(n)), calls(c) {}
  void ZVUpdate() override {
    calls->push_back(name);
    // The callback runs after the name is logged, so a tick that changes the lists or throws still
    // shows up in the call log.
    if (onUpdate) onUpdate();
  }
  void ZVLiteUpdate() override { calls->push_back(name + ":lite"); }
  void ZVLateUpdate() override { calls->push_back(name + ":late"); }
  void ZVFixedUpdate() override { calls->push_back(name + ":fixed"); }
  std::string name;
  // Not owned. Tickers made by the fixture share one log, so its order is the order of calls
  // across objects and passes.
  Calls* calls;
  std::function<void()> onUpdate;
};

// Implements a single tick kind, to show that Register puts an object into the lists whose
// interface it has and leaves the others alone.
struct FixedOnly : IZVFixedUpdate {
  explicit FixedOnly(Calls* c) : calls(c) {}
  void ZVFixedUpdate() override { calls->push_back("fixed"); }
  Calls* calls;
};

// A component that registers while enabled.
struct Spinner : ZVBehaviour, IZVUpdate {
  void OnEnable() override { ZVUpdateDriver::Instance()->Register(this); }
  void OnDisable() override { ZVUpdateDriver::Instance()->Unregister(this); }
  void ZVUpdate() override { ++ticks; }
  int ticks = 0;
};

// A component that never unregisters.
struct Forgetful : Component, IZVUpdate {
  void ZVUpdate() override { ++*ticks; }
  // Points at a counter outside the component, so the test can still read the count once the
  // component is destroyed.
  int* ticks = nullptr;
};

class UpdateDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      ScopedLogCapture quiet;  // the reset destroys the previous test's driver
      Engine::Reset();
    }
    // The order matters: the engine is reset first, then the driver's own state, and the new
    // driver is fetched last so that it belongs to the fresh engine.
    ZVUpdateDriver::ResetForTests();
    Time::SetFixedDeltaTime(0.02f);
    driver = ZVUpdateDriver::Instance();
    // A fatal failure in SetUp keeps the test body from running, so tests can use driver without a
    // null check.
    ASSERT_NE(driver, nullptr);
  }
  // The fixture owns the ticker. The returned pointer stays valid while the vector grows, because
  // growth moves the unique_ptrs and not the tickers.
  Ticker* Make(const std::string& name) {
    tickers.push_back(std::make_unique<Ticker>(name, &calls));
    return tickers.back().get();
  }
  // The step equals the fixed delta set in SetUp, so one frame brings one fixed step and each
  // object logs one ":fixed" per frame.
  void Frame() { Engine::Get().StepFrame(0.02f); }
  ZVUpdateDriver* driver = nullptr;
  Calls calls;
  std::vector<std::unique_ptr<Ticker>> tickers;
};

}  // namespace

TEST_F(UpdateDriverTest, NewestFirstEveryKindInItsPhase) {
  Ticker *a = Make("A"), *b = Make("B"), *c = Make("C");
  for (Ticker* t : {a, b, c}) driver->Register(t);
  Frame();
  // Fixed steps come first in a frame, the per-frame pass next, the late pass after it.
  EXPECT_EQ(calls, (Calls{"C:fixed", "B:fixed", "A:fixed", "C", "B", "A", "C:late", "B:late", "A:late"}));

  calls.clear();
  FixedOnly fixed(&calls);
  for (Ticker* t : {a, b, c}) driver->Unregister(t);
  driver->Register(&fixed);
  Frame();
  EXPECT_EQ(calls, (Calls{"fixed"}));
  EXPECT_EQ(driver->updateList.Count(), 0);
  EXPECT_EQ(driver->fixedUpdateList.Count(), 1);
}

TEST_F(UpdateDriverTest, LitePassFollowsThePerFramePassOfEveryTenthFrame) {
  Ticker *a = Make("A"), *b = Make("B");
  driver->Register(a);
  driver->Register(b);
  std::vector<int> liteFrames;
  for (int frame = 1; frame <= 35; ++frame) {
    // Cleared per frame, so a lite call found below belongs to this frame and the offset into the
    // log holds.
    calls.clear();
    Frame();
    auto lite = std::find(calls.begin(), calls.end(), "B:lite");
    if (lite == calls.end()) continue;
    liteFrames.push_back(frame);
    // After both per-frame calls, before the late pass.
    Calls order(calls.begin() + 2, calls.end());
    // The copy leaves out the first two calls of the frame, B:fixed and A:fixed, which precede the
    // per-frame pass.
    EXPECT_EQ(order, (Calls{"B", "A", "B:lite", "A:lite", "B:late", "A:late"})) << frame;
  }
  EXPECT_EQ(liteFrames, (std::vector<int>{10, 20, 30}));
}

TEST_F(UpdateDriverTest, DuplicatesAndUnknownObjects) {
  Ticker *a = Make("A"), *stranger = Make("S");
  driver->Register(a);
  driver->Register(a);
  // Running the list directly, not through a frame, keeps the fixed, lite and late calls out of
  // the log.
  driver->updateList.Pass<&IZVUpdate::ZVUpdate>();
  EXPECT_EQ(calls, (Calls{"A", "A"}));
  driver->Unregister(stranger);
  // A null pointer, like the unknown object above, must change nothing: both entries of A are
  // still counted below.
  driver->Unregister(static_cast<Ticker*>(nullptr));
  EXPECT_EQ(driver->updateList.Count(), 2);
  // One Unregister takes away one occurrence, so A goes from two calls per pass to one.
  driver->Unregister(a);
  calls.clear();
  driver->updateList.Pass<&IZVUpdate::ZVUpdate>();
  EXPECT_EQ(calls, (Calls{"A"}));
}

TEST_F(UpdateDriverTest, ChangesDuringAPass) {
  struct Case {
    const char* what;
    // Which object does what during its own tick (D, C, B, A registered in this order: A newest).
    std::function<void(Ticker* a, Ticker* b, Ticker* c, Ticker* d)> arrange;
    // The expected logs of the pass in which the change happens and of the pass after it.
    Calls first, second;
  } cases[] = {
      {"the middle one unregisters itself",
       [&](Ticker*, Ticker* b, Ticker*, Ticker*) { b->onUpdate = [=, this] { driver->Unregister(b); }; },
       {"A", "B", "C", "D"}, {"A", "C", "D"}},
      {"one removes the next one",
       [&](Ticker*, Ticker* b, Ticker* c, Ticker*) { b->onUpdate = [=, this] { driver->Unregister(c); }; },
       {"A", "B", "D"}, {"A", "B", "D"}},
      {"one removes the next one and registers it again",
       [&](Ticker*, Ticker* b, Ticker* c, Ticker*) {
         b->onUpdate = [=, this] {
           driver->Unregister(c);
           // C comes back as the newest entry, at the end the pass has already left. The first
           // pass is therefore A, B, D, and the second begins with C.
           driver->Register(c);
           b->onUpdate = nullptr;
         };
       },
       {"A", "B", "D"}, {"C", "A", "B", "D"}},
      {"one registers a new object",
       [&](Ticker* a, Ticker*, Ticker*, Ticker*) {
         Ticker* e = Make("E");
         a->onUpdate = [=, this] {
           // E joins at the newest end, behind the running pass, so its first call comes in the
           // next pass, ahead of A.
           driver->Register(e);
           a->onUpdate = nullptr;
         };
       },
       {"A", "B", "C", "D"}, {"E", "A", "B", "C", "D"}},
      {"one removes an older one and the one before it",
       [&](Ticker* a, Ticker* b, Ticker*, Ticker* d) {
         b->onUpdate = [=, this] {
           // D is still to come and loses its call. A has already had its turn, so it stays in the
           // first log and drops out of the second.
           driver->Unregister(d);
           driver->Unregister(a);
         };
       },
       {"A", "B", "C"}, {"B", "C"}},
  };
  for (auto& c : cases) {
    {
      ScopedLogCapture quiet;
      Engine::Reset();
    }
    ZVUpdateDriver::ResetForTests();
    // The callbacks read driver through this when they run, so they use the instance assigned here
    // for the current case.
    driver = ZVUpdateDriver::Instance();
    tickers.clear();
    Ticker *d = Make("D"), *cc = Make("C"), *b = Make("B"), *a = Make("A");
    for (Ticker* t : {d, cc, b, a}) driver->Register(t);
    c.arrange(a, b, cc, d);
    calls.clear();
    driver->updateList.Pass<&IZVUpdate::ZVUpdate>();
    EXPECT_EQ(calls, c.first) << c.what;
    calls.clear();
    driver->updateList.Pass<&IZVUpdate::ZVUpdate>();
    EXPECT_EQ(calls, c.second) << c.what;
  }
}

TEST_F(UpdateDriverTest, RemovalsInBulkKeepTheOrderOfTheRest) {
  std::vector<Ticker*> all;
  for (int i = 0; i < 10; ++i) all.push_back(Make(std::to_string(i)));
  for (Ticker* t : all) driver->Register(t);
  // Newest first, the list is now 4 9 8 7 6 5 4 3 2 1 0.
  driver->Register(all[4]);  // a second occurrence, newest
  // Removing most of them squeezes the emptied entries out; what stays keeps its order.
  for (int i : {0, 2, 3, 5, 6, 8}) driver->Unregister(all[static_cast<size_t>(i)]);
  // The loop above leaves 4 9 7 4 1. Taking the newest 4 gives 9 7 4 1, so the remaining 4 sits in
  // its original place.
  driver->Unregister(all[4]);  // the newest occurrence goes
  EXPECT_EQ(driver->updateList.Snapshot(), (std::vector<IZVUpdate*>{all[9], all[7], all[4], all[1]}));
  // The same removals made during a pass.
  all[9]->onUpdate = [&] {
    // Object 9 runs first and removes two entries ahead of the pass and then its own, which leaves
    // 4 as the single entry.
    driver->Unregister(all[7]);
    driver->Unregister(all[1]);
    driver->Unregister(all[9]);
  };
  driver->updateList.Pass<&IZVUpdate::ZVUpdate>();
  all[9]->onUpdate = nullptr;
  EXPECT_EQ(driver->updateList.Snapshot(), (std::vector<IZVUpdate*>{all[4]}));
  EXPECT_EQ(driver->updateList.Count(), 1);
}

// Removals find their entry through the index each object keeps; a reference list says what must
// stay after any mix of registrations, duplicates, removals (newest occurrence), frees and the
// squeezes they cause, in one list and in two lists that share objects.
TEST_F(UpdateDriverTest, IndexedRemovalsMatchAPlainList) {
  struct Case {
    const char* what;
    int objects;
    int steps;
    bool twoLists;
  } cases[] = {{"few objects, many duplicates", 3, 400, false},
               {"many objects", 40, 2000, false},
               {"two lists sharing the objects", 6, 1500, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<Ticker>> objects;
    for (int i = 0; i < c.objects; ++i) objects.push_back(std::make_unique<Ticker>(std::to_string(i), &calls));
    // Bare lists without a driver, so each Remove can be checked by its return value. With one
    // list in use, the second stays empty.
    ZV::Driver::detail::TickList<IZVUpdate> lists[2];
    std::vector<IZVUpdate*> model[2];  // oldest first
    // A fixed seed makes each run take the same steps, so a failing step number can be reproduced.
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
      // The unsigned product wraps by design. The shift drops the low bits, which repeat with
      // short periods in this kind of generator.
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % n;
    };
    for (int step = 0; step < c.steps; ++step) {
      size_t which = c.twoLists ? next(2) : 0;
      IZVUpdate* o = objects[next(static_cast<uint32_t>(c.objects))].get();
      auto& m = model[which];
      // Two draws in five add and three remove, so lists stay short and Remove is often asked for
      // an object that is not listed.
      if (next(5) < 2) {
        lists[which].AddNewest(o);
        m.push_back(o);
      } else {
        auto it = std::find(m.rbegin(), m.rend(), o);
        EXPECT_EQ(lists[which].Remove(o), it != m.rend());
        // Turns the reverse iterator into a forward one to the same element. For m = {x, o, y}, it
        // is at index 1, next(it) at index 0, and its base() is index 1 again.
        if (it != m.rend()) m.erase(std::next(it).base());
      }
      if (next(100) == 0) {
        // The object is freed: it leaves every list.
        for (size_t l = 0; l < 2; ++l) {
          // The object itself stays in objects, so later steps can add it again and its index must
          // work from empty.
          lists[l].RemoveAll(o);
          std::erase(model[l], o);
        }
      }
      // Both lists are compared after every step, so a change to one that upsets the other's
      // entries for a shared object shows at once.
      for (size_t l = 0; l < 2; ++l) {
        std::vector<IZVUpdate*> want(model[l].rbegin(), model[l].rend());
        ASSERT_EQ(lists[l].Snapshot(), want) << "step " << step << " list " << l;
      }
    }
    // The lists are declared after the objects and are destroyed before them, so they are emptied
    // while both still exist.
    for (size_t l = 0; l < 2; ++l)
      for (auto& o : objects) lists[l].RemoveAll(o.get());
  }
}

TEST_F(UpdateDriverTest, AFailureEndsThePassAndTheNextFrameRunsAgain) {
  Ticker *b = Make("B"), *a = Make("A");
  Ticker* c = Make("C");
  driver->Register(c);
  driver->Register(b);
  driver->Register(a);
  b->onUpdate = [&] {
    // The removal comes before the throw, to check that a change made in a pass that breaks off
    // still holds.
    driver->Unregister(c);
    throw std::runtime_error("tick broke");
  };
  ScopedLogCapture log;
  Frame();
  // Matches the plain "C" of the per-frame pass. "C:fixed" is logged earlier in the same frame and
  // does not count.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "C"), 0);
  EXPECT_TRUE(log->Contains("tick broke"));
  EXPECT_EQ(driver->updateList.Count(), 2);
  b->onUpdate = nullptr;
  calls.clear();
  // A new pass must start from the newest entry again and not be held up by the one that broke
  // off.
  driver->updateList.Pass<&IZVUpdate::ZVUpdate>();
  EXPECT_EQ(calls, (Calls{"A", "B"}));
}

TEST_F(UpdateDriverTest, FreedObjectsLeaveTheListsAndAreNeverCalled) {
  // Not made through Make, because the callback below deletes it and the fixture must not own it
  // as well.
  auto* gone = new Ticker("gone", &calls);
  Ticker* a = Make("A");
  driver->Register(gone);
  driver->Register(gone);
  driver->Register(a);
  a->onUpdate = [&] {  // freed while the pass is about to reach it
    delete gone;
    a->onUpdate = nullptr;
  };
  driver->updateList.Pass<&IZVUpdate::ZVUpdate>();
  EXPECT_EQ(calls, (Calls{"A"}));
  // Both entries of the freed object are gone, from this list and from the late list too, although
  // it was never unregistered.
  EXPECT_EQ(driver->updateList.Count(), 1);
  EXPECT_EQ(driver->lateUpdateList.Count(), 1);

  // A component destroyed without unregistering: listed until its memory goes, never called after.
  int ticks = 0;
  auto* forgetful = SceneObject::Create("F")->AddComponent<Forgetful>();
  forgetful->ticks = &ticks;
  driver->Register(forgetful);
  Frame();
  EXPECT_EQ(ticks, 1);
  Object::Destroy(forgetful->sceneObject());  // outside a frame: at once
  Frame();
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(driver->updateList.Count(), 1);
}

TEST_F(UpdateDriverTest, BehavioursRegisterWhileEnabled) {
  auto* spinner = SceneObject::Create("S")->AddComponent<Spinner>();
  Frame();
  // Adding the component already enabled it, so it was registered in time for this first frame.
  EXPECT_EQ(spinner->ticks, 1);
  spinner->set_enabled(false);
  Frame();
  EXPECT_EQ(spinner->ticks, 1);
  EXPECT_EQ(driver->updateList.Count(), 0);
  spinner->set_enabled(true);
  Frame();
  EXPECT_EQ(spinner->ticks, 2);
}

TEST_F(UpdateDriverTest, APassAllocatesNothing) {
  for (int i = 0; i < 200; ++i) driver->Register(Make("T" + std::to_string(i)));
  // Reserved before counting starts: 200 objects log at most a few entries each here, so the log
  // does not grow while allocations are counted.
  calls.reserve(10000);
  for (auto& t : tickers) t->calls = &calls;
  Ticker* remover = tickers[100].get();
  // The newest run first, so number 100 comes before number 50 and removes it ahead of its turn.
  // The removal must not allocate either.
  remover->onUpdate = [&] { driver->Unregister(tickers[50].get()); };
  vd_test::AllocationCount allocations;
  driver->Update();
  driver->LateUpdate();
  driver->FixedUpdate();
  EXPECT_EQ(allocations.count(), 0u);
  EXPECT_EQ(driver->updateList.Count(), 199);
}

// ---------------------------------------------------------------- behaviour base

namespace {
struct Probe : ZVBehaviour {
  void OnDestroy() override {
    // The base call comes first because the destroyed flag is read right after it.
    ZVBehaviour::OnDestroy();
    if (seen) *seen = IsDestroyed();
  }
  bool* seen = nullptr;
};
}  // namespace

TEST_F(UpdateDriverTest, BehaviourCachesAndFlags) {
  // The empty name is needed for the first CachedName check below.
  SceneObject* go = SceneObject::Create("");
  auto* probe = go->AddComponent<Probe>();
  EXPECT_TRUE(probe->IsInited());
  EXPECT_FALSE(probe->IsDestroyed());
  EXPECT_EQ(probe->CachedSceneObject(), go);
  EXPECT_EQ(probe->CachedTransform(), go->transform());

  // An empty name is asked for again on every call; a fetched one stays cached.
  EXPECT_EQ(probe->CachedName(), "");
  go->set_name("Named");
  EXPECT_EQ(probe->CachedName(), "Named");
  go->set_name("Renamed");
  EXPECT_EQ(probe->CachedName(), "Named");
  EXPECT_EQ(probe->CachedTag(), "Untagged");
  go->set_tag("Player");
  // The tag was fetched before the change, and the fetched value is kept.
  EXPECT_EQ(probe->CachedTag(), "Untagged");

  // Lives in the test, since the probe can no longer be asked once its object is destroyed.
  bool seen = false;
  probe->seen = &seen;
  Object::DestroyImmediate(go);
  EXPECT_TRUE(seen);
}
