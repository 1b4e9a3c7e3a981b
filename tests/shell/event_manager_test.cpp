/*
 * Checks events sent by integer id through two mechanisms: a singleton bus that holds
 * object-and-method handlers, and a dispatcher template that holds pointers to handler objects.
 * Both call their handlers before the send returns, so a test registers recorders, sends, and then
 * reads what they wrote. Arguments come from a pool for their type: Get hands one to the caller,
 * the bus is passed a bare pointer to it, and Recycle takes it back after the last send.
 */
#include "shell/event_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/log.h"
#include "shell/t_event_dispatcher.h"

namespace {

using vandorill::EventManager;
using vandorill::Constants::EventConstants;
namespace Ev = vandorill::Event;

// OnProgress casts without a check, so it fits just those ids that are sent with a
// GameLoadProgressArgs; a null argument would be dereferenced. OnFinish ignores its argument and
// works with null.
struct Screen {
  std::vector<int> progress;
  int finished = 0;
  void OnFinish(Ev::EventArgs*) { ++finished; }
  void OnProgress(Ev::EventArgs* e) { progress.push_back(static_cast<Ev::GameLoadProgressArgs*>(e)->Progress); }
};

class EventManagerTest : public ::testing::Test {
 protected:
  // A test's Screen is a local and is already gone here. Destroying the bus drops the handlers
  // that still point to it before another test can send the same id.
  void TearDown() override { EventManager::DestroyInstance(); }
};

TEST_F(EventManagerTest, SendsToHandlersAndRemovesWithAFreshHandler) {
  Screen s;
  auto* bus = EventManager::Instance();
  bus->SendEvent(EventConstants::FinishUpdateGame);  // no handlers: nothing
  bus->AddListener(EventConstants::FinishUpdateGame, EventManager::Handler(&s, &Screen::OnFinish));
  bus->SendEvent(EventConstants::FinishUpdateGame, nullptr);
  EXPECT_EQ(s.finished, 1);
  // This handler is a new object that shares just its target and method with the added one, so
  // removal has to compare those two and not the handler's identity.
  bus->RemoveListener(EventConstants::FinishUpdateGame, EventManager::Handler(&s, &Screen::OnFinish));
  bus->SendEvent(EventConstants::FinishUpdateGame);
  EXPECT_EQ(s.finished, 1);
}

TEST_F(EventManagerTest, RepeatAddIsRefusedAndRemovalByIdAndClear) {
  vd::ScopedLogCapture log;
  Screen s;
  auto* bus = EventManager::Instance();
  bus->AddListener(12, EventManager::Handler(&s, &Screen::OnFinish));
  bus->AddListener(12, EventManager::Handler(&s, &Screen::OnFinish));
  bus->AddListener(15, EventManager::Handler(&s, &Screen::OnFinish));
  EXPECT_EQ(log->Count("[EventDispatcher] Repeat add listener:12"), 1u);
  bus->SendEvent(12);
  EXPECT_EQ(s.finished, 1);
  // Without a handler argument the whole id is emptied. Of the next two sends the one for 15 still
  // finds its handler, which takes finished from 1 to 2.
  bus->RemoveListener(12);
  bus->SendEvent(12);
  bus->SendEvent(15);
  EXPECT_EQ(s.finished, 2);
  bus->Clear();
  bus->SendEvent(15);
  EXPECT_EQ(s.finished, 2);
}

TEST_F(EventManagerTest, DestroyingTheServiceDropsItsHandlers) {
  Screen s;
  EventManager::Instance()->AddListener(12, EventManager::Handler(&s, &Screen::OnFinish));
  EventManager::DestroyInstance();
  EventManager::Instance()->SendEvent(12);
  EXPECT_EQ(s.finished, 0);
}

TEST_F(EventManagerTest, PooledArgumentsCarryTheirContents) {
  Screen s;
  auto* bus = EventManager::Instance();
  bus->AddListener(EventConstants::SetUpGameProgressChanged, EventManager::Handler(&s, &Screen::OnProgress));
  auto args = Ev::TEventArgs<Ev::GameLoadProgressArgs>::Get();
  // One object serves all three sends. The handler copies the number out during the call, so 10
  // and 55 are kept although args ends at 100.
  for (int p : {10, 55, 100}) {
    args->Progress = p;
    bus->SendEvent(EventConstants::SetUpGameProgressChanged, args.get());
  }
  Ev::TEventArgs<Ev::GameLoadProgressArgs>::Recycle(args);
  EXPECT_EQ(s.progress, (std::vector<int>{10, 55, 100}));
}

// Shows for one argument type that a recycled object is the next one handed out and has lost its
// contents. The callbacks are plain function pointers, which a lambda without captures converts
// to.
template <class T>
void ExpectPoolReuse(void (*fill)(T&), bool (*isCleared)(const T&)) {
  auto a = Ev::TEventArgs<T>::Get();
  EXPECT_TRUE(isCleared(*a));
  fill(*a);
  T* raw = a.get();
  Ev::TEventArgs<T>::Recycle(a);
  EXPECT_EQ(a, nullptr);  // the caller's reference is none
  auto b = Ev::TEventArgs<T>::Get();
  EXPECT_EQ(b.get(), raw);  // the same object, cleared
  EXPECT_TRUE(isCleared(*b));
  auto c = Ev::TEventArgs<T>::Get();
  EXPECT_NE(c.get(), b.get());
  Ev::TEventArgs<T>::Recycle(b);
  Ev::TEventArgs<T>::Recycle(c);
  std::unique_ptr<T> none;
  Ev::TEventArgs<T>::Recycle(none);  // nothing
  EXPECT_EQ(none, nullptr);
}

TEST(EventArgsPool, GetRecycleGetAnswersTheSameObjectCleared) {
  ExpectPoolReuse<Ev::BoolValueArgs>([](Ev::BoolValueArgs& a) { a.value = true; },
                                     [](const Ev::BoolValueArgs& a) { return !a.value; });
  // 3 << 32 is 12884901888, whose low 32 bits are all zero. A reset that cleared just those bits
  // would leave the value as it was and fail here.
  ExpectPoolReuse<Ev::FloatValueArgs>([](Ev::FloatValueArgs& a) { a.value = int64_t{3} << 32; },
                                      [](const Ev::FloatValueArgs& a) { return a.value == 0; });
  ExpectPoolReuse<Ev::GameLoadProgressArgs>([](Ev::GameLoadProgressArgs& a) { a.Progress = 42; },
                                            [](const Ev::GameLoadProgressArgs& a) { return a.Progress == 0; });
  ExpectPoolReuse<Ev::GameLoadStateArgs>([](Ev::GameLoadStateArgs& a) { a.StateText = "Loading"; },
                                         [](const Ev::GameLoadStateArgs& a) { return a.StateText.empty(); });
}

TEST(EventConstants, Ids) {
  // The numbers are written out so that inserting or reordering a constant fails here. Code that
  // uses a bare number, as the tests above do with 12 and 15, depends on them.
  const std::pair<int32_t, int32_t> ids[] = {
      {EventConstants::LoadSceneBegin, 0},          {EventConstants::LoadProgressChanged, 1},
      {EventConstants::LoadSceneEnd, 2},            {EventConstants::BeginUpdateGame, 10},
      {EventConstants::UpdateGameProgressChanged, 11}, {EventConstants::FinishUpdateGame, 12},
      {EventConstants::SetUpGameStateChanged, 13},  {EventConstants::SetUpGameProgressChanged, 14},
      {EventConstants::SetUpGameCompleted, 15},     {EventConstants::LoadMainScene, 16},
      {EventConstants::LoadBattleScene, 17},        {EventConstants::OnEnginePause, 1000},
      {EventConstants::OnEngineFocus, 1001},        {EventConstants::OnEngineQuit, 1002},
  };
  for (auto [id, want] : ids) EXPECT_EQ(id, want);
}

// Handler objects of the alternative dispatcher.
struct Recorder : Ev::IEventHandler<int> {
  // Has no default, so it must be set before the first FireEvent. The same holds for d when
  // addOnFire or disposeOnFire is used.
  std::vector<std::pair<int, Recorder*>>* log;
  Ev::TEventDispatcher<int>* d = nullptr;
  Recorder* addOnFire = nullptr;
  bool disposeOnFire = false;
  void OnEvent(int id, void*, Ev::EventArgs*) override {
    log->push_back({id, this});
    if (addOnFire) {
      d->AddListener(id, addOnFire);
      addOnFire = nullptr;
    }
    if (disposeOnFire) d->Dispose();
  }
};

TEST(TEventDispatcher, WalkReachesHandlersAddedDuringTheWalkAndSkipsNull) {
  std::vector<std::pair<int, Recorder*>> log;
  Ev::TEventDispatcher<int> d;
  Recorder a, b, c;
  for (Recorder* r : {&a, &b, &c}) r->log = &log, r->d = &d;
  // a adds c while id 3 is being walked. The list grows to a, null, b, b, c, and the walk goes on
  // to its new end, so c is called in the same FireEvent.
  a.addOnFire = &c;
  d.AddListener(3, &a);
  d.AddListener(3, nullptr);
  d.AddListener(3, &b);
  d.AddListener(3, &b);  // no test for a handler that is there already
  d.FireEvent(3, nullptr, nullptr);
  EXPECT_EQ(log, (std::vector<std::pair<int, Recorder*>>{{3, &a}, {3, &b}, {3, &b}, {3, &c}}));

  log.clear();
  // Leaves a, null, b, c. c stays from the first walk, and a cleared its addOnFire then, so the
  // next fire gives three entries and not four.
  d.RemoveListener(3, &b);  // the first occurrence only
  d.FireEvent(3, nullptr, nullptr);
  d.FireEvent(4, nullptr, nullptr);
  EXPECT_EQ(log, (std::vector<std::pair<int, Recorder*>>{{3, &a}, {3, &b}, {3, &c}}));

  log.clear();
  d.Clear();
  d.FireEvent(3, nullptr, nullptr);
  EXPECT_TRUE(log.empty());
}

TEST(TEventDispatcher, DisposeDuringTheWalkEndsIt) {
  std::vector<std::pair<int, Recorder*>> log;
  Ev::TEventDispatcher<int> d;
  Recorder a, b;
  for (Recorder* r : {&a, &b}) r->log = &log, r->d = &d;
  a.disposeOnFire = true;
  d.PreCacheListener(1);
  d.AddListener(1, &a);
  d.AddListener(1, &b);
  // a writes its entry and then disposes the dispatcher, so b, next in the list, is not reached.
  d.FireEvent(1, nullptr, nullptr);
  EXPECT_EQ(log, (std::vector<std::pair<int, Recorder*>>{{1, &a}}));
}

}  // namespace
