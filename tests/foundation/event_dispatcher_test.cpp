/*
 * Checks that a dispatcher with int keys calls its handlers in order of addition, refuses repeats
 * under one key, and copes with handlers that throw or change the lists during a dispatch.
 * Handlers bind member functions of listeners or free functions, and most tests read the calls
 * back as texts from one vector that the fixture owns. The fixture builds the dispatcher, the
 * vector and the two listeners anew for each test. Listener handlers that change the dispatcher
 * reach it through a stored pointer and act on key 1 or on the whole dispatcher, so the tests
 * dispatch key 1 with them.
 */
#include "foundation/event_dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/log.h"

namespace {

using Dispatcher = ZV::EventDispatcher<int, int>;
using Handler = Dispatcher::Handler;

// Free functions have no object to carry the vector, so they reach it here; it is set between
// SetUp and TearDown only, and FreeA or FreeB called outside that span would dereference null.
std::vector<std::string>* g_calls = nullptr;

struct Listener {
  std::string name;
  std::vector<std::string>* calls;
  // Needed only by the handlers that change the dispatcher; the others work with it null.
  Dispatcher* dispatcher = nullptr;
  void OnA(int v) { calls->push_back(name + ".A" + std::to_string(v)); }
  void OnB(int v) { calls->push_back(name + ".B" + std::to_string(v)); }
  void Peek(int v) const { calls->push_back(name + ".peek" + std::to_string(v)); }
  // Like the other changing handlers, it logs before it touches the dispatcher, so its text is
  // there even if the dispatch throws afterwards.
  void AddsB(int) {
    calls->push_back(name + ".addsB");
    dispatcher->AddListener(1, Handler(this, &Listener::OnB));
  }
  // Changes the list only if this same listener has OnA under key 1; the tests use both outcomes.
  void RemovesA(int) {
    calls->push_back(name + ".removesA");
    dispatcher->RemoveListener(1, Handler(this, &Listener::OnA));
  }
  // Removes the whole list of key 1 through the overload without a handler.
  void DropsKey(int) {
    calls->push_back(name + ".drops");
    dispatcher->RemoveListener(1);
  }
  void Clears(int) {
    calls->push_back(name + ".clears");
    dispatcher->Clear();
  }
  void Throws(int) {
    calls->push_back(name + ".throws");
    throw std::runtime_error("boom");
  }
};

// Adds nothing; it lets a handler be made from a derived pointer with a member function of the
// base.
struct Derived : Listener {};

void FreeA(int v) { g_calls->push_back("free.A" + std::to_string(v)); }
void FreeB(int v) { g_calls->push_back("free.B" + std::to_string(v)); }

class EventDispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { g_calls = &calls; }
  void TearDown() override { g_calls = nullptr; }
  std::vector<std::string> calls;
  Dispatcher d;
  Listener x{"x", &calls, &d};
  Listener y{"y", &calls, &d};
};

// Equality is what removal and the repeat check rest on, since callers pass freshly made handlers
// and not the stored ones.
TEST_F(EventDispatcherTest, HandlerIdentityComparesObjectAndOperation) {
  struct Case {
    Handler a, b;
    bool equal;
  };
  // Only compared and never called, since its calls pointer is not set.
  Derived z;
  const Case cases[] = {
      {Handler(&x, &Listener::OnA), Handler(&x, &Listener::OnA), true},
      {Handler(&x, &Listener::OnA), Handler(&x, &Listener::OnB), false},
      {Handler(&x, &Listener::OnA), Handler(&y, &Listener::OnA), false},
      {Handler(&x, &Listener::Peek), Handler(&x, &Listener::Peek), true},
      {Handler(&FreeA), Handler(&FreeA), true},
      {Handler(&FreeA), Handler(&FreeB), false},
      {Handler(&z, &Listener::OnA), Handler(static_cast<Listener*>(&z), &Listener::OnA), true},
      {Handler(), Handler(), true},
      {Handler(), Handler(&FreeA), false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
    // The swapped comparison checks that equality is symmetric.
    EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal) << "case " << i;
  }
}

// The listeners and the free function are mixed on purpose, so a grouping by object or by kind of
// handler would show up as a wrong order.
TEST_F(EventDispatcherTest, HandlersRunInOrderOfAddition) {
  d.AddListener(1, Handler(&y, &Listener::OnB));
  d.AddListener(1, Handler(&FreeA));
  d.AddListener(1, Handler(&x, &Listener::OnA));
  d.AddListener(1, Handler(&x, &Listener::Peek));
  d.Dispatch(1, 5);
  EXPECT_EQ(calls, (std::vector<std::string>{"y.B5", "free.A5", "x.A5", "x.peek5"}));
}

TEST_F(EventDispatcherTest, RepeatAddIsRefusedWithOneErrorLine) {
  vd::ScopedLogCapture log;
  d.AddListener(12, Handler(&x, &Listener::OnA));
  d.AddListener(12, Handler(&x, &Listener::OnA));
  d.Dispatch(12, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"x.A0"}));
  EXPECT_EQ(log->Texts(vd::LogLevel::Error), (std::vector<std::string>{"[EventDispatcher] Repeat add listener:12"}));
}

// The repeat check works per key, so the second add is accepted and no call is lost.
TEST_F(EventDispatcherTest, SameHandlerUnderTwoKeysIsCalledForEach) {
  d.AddListener(1, Handler(&x, &Listener::OnA));
  d.AddListener(2, Handler(&x, &Listener::OnA));
  d.Dispatch(1, 1);
  d.Dispatch(2, 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"x.A1", "x.A2"}));
}

TEST_F(EventDispatcherTest, RemovalWithFreshHandlerAndKeyRemoval) {
  d.AddListener(1, Handler(&x, &Listener::OnA));
  d.AddListener(1, Handler(&x, &Listener::OnB));
  d.AddListener(1, Handler(&FreeA));
  d.RemoveListener(1, Handler(&x, &Listener::OnA));  // made afresh
  d.RemoveListener(1, Handler(&FreeA));
  d.RemoveListener(1, Handler(&y, &Listener::OnB));  // not there: ignored
  d.RemoveListener(7, Handler(&y, &Listener::OnB));  // unseen key: ignored
  // After the two real removals only OnB of x is left, and the two ignored ones must not have
  // disturbed it.
  d.Dispatch(1, 3);
  EXPECT_EQ(calls, (std::vector<std::string>{"x.B3"}));

  d.RemoveListener(1, Handler(&x, &Listener::OnB));
  EXPECT_TRUE(d.HasKey(1));  // an emptied list keeps its key
  d.Dispatch(1, 4);
  d.Dispatch(99, 4);
  d.RemoveListener(1);
  d.RemoveListener(99);
  EXPECT_FALSE(d.HasKey(1));
  // Still the one call from before: neither the emptied list nor the unseen key 99 led to a call.
  EXPECT_EQ(calls.size(), 1u);
}

// The exception passes through Dispatch unchanged, and OnA of y, added after the throwing handler,
// does not run.
TEST_F(EventDispatcherTest, HandlerFailureEndsDispatchAndReachesCaller) {
  d.AddListener(1, Handler(&x, &Listener::OnA));
  d.AddListener(1, Handler(&x, &Listener::Throws));
  d.AddListener(1, Handler(&y, &Listener::OnA));
  EXPECT_THROW(d.Dispatch(1, 0), std::runtime_error);
  EXPECT_EQ(calls, (std::vector<std::string>{"x.A0", "x.throws"}));
}

TEST_F(EventDispatcherTest, ChangingTheKeysHandlersDuringItsDispatchThrowsAfterTheHandler) {
  struct Case {
    void (Listener::*changer)(int);
    std::vector<std::string> expected;
  };
  // Neither list holds "y.A0": the handler after the changer is skipped, and so is the OnB that
  // AddsB has just added.
  const Case cases[] = {
      {&Listener::AddsB, {"x.A0", "y.addsB"}},
      {&Listener::RemovesA, {"x.A0", "y.removesA"}},
  };
  for (const Case& c : cases) {
    calls.clear();
    // Both rounds share one dispatcher, so leftovers of the first would be refused as repeats or
    // called in the second.
    d.Clear();
    d.AddListener(1, Handler(&x, &Listener::OnA));
    d.AddListener(1, Handler(&y, c.changer));
    d.AddListener(1, Handler(&y, &Listener::OnA));
    EXPECT_THROW(d.Dispatch(1, 0), ZV::HandlersChangedDuringDispatch);
    EXPECT_EQ(calls, c.expected);
  }
  // Also when the changing handler is the last one; a removal that finds nothing changes nothing.
  calls.clear();
  d.Clear();
  d.AddListener(1, Handler(&y, &Listener::AddsB));
  EXPECT_THROW(d.Dispatch(1, 0), ZV::HandlersChangedDuringDispatch);
  d.Clear();
  // RemovesA looks for OnA of y, which is not under key 1 here, so the list stays as it was and
  // nothing is thrown.
  d.AddListener(1, Handler(&y, &Listener::RemovesA));
  EXPECT_NO_THROW(d.Dispatch(1, 0));
}

TEST_F(EventDispatcherTest, ChangingAnotherKeyDuringDispatchIsFine) {
  struct Other {
    Dispatcher* d;
    Listener* x;
    // Touches key 2 while the list of key 1 is being walked; the change check concerns the walked
    // list only.
    void Go(int) { d->AddListener(2, Handler(x, &Listener::OnA)); }
  } other{&d, &x};
  d.AddListener(1, Handler(&other, &Other::Go));
  d.AddListener(1, Handler(&y, &Listener::OnA));
  EXPECT_NO_THROW(d.Dispatch(1, 0));
  d.Dispatch(2, 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"y.A0", "x.A1"}));
}

TEST_F(EventDispatcherTest, DroppingTheKeyOrClearingDuringDispatchKeepsTheStartedList) {
  for (auto dropper : {&Listener::DropsKey, &Listener::Clears}) {
    calls.clear();
    // The second round needs no Clear, because the dropper of the first has already removed key 1.
    d.AddListener(1, Handler(&x, &Listener::OnA));
    d.AddListener(1, Handler(&y, dropper));
    d.AddListener(1, Handler(&y, &Listener::OnB));
    EXPECT_NO_THROW(d.Dispatch(1, 0));
    // The three calls are x.A0, the dropper's own text and y.B0: the walk finishes the list it
    // started although the key is gone.
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls.back(), "y.B0");
    EXPECT_FALSE(d.HasKey(1));
    d.Dispatch(1, 0);
    EXPECT_EQ(calls.size(), 3u);
  }
}

TEST_F(EventDispatcherTest, KeyDroppedAndAddedAgainDuringDispatch) {
  struct Readder {
    Dispatcher* d;
    Listener* x;
    void Go(int) {
      d->RemoveListener(1);
      d->AddListener(1, Handler(x, &Listener::OnB));
    }
  } r{&d, &x};
  d.AddListener(1, Handler(&r, &Readder::Go));
  d.AddListener(1, Handler(&y, &Listener::OnA));
  EXPECT_NO_THROW(d.Dispatch(1, 0));  // the new list is not the one being walked
  d.Dispatch(1, 1);
  // "x.B1" without an "x.B0" shows that the new handler missed the running dispatch, and the lack
  // of "y.A1" shows that the old list is no longer reached.
  EXPECT_EQ(calls, (std::vector<std::string>{"y.A0", "x.B1"}));
}

}  // namespace
