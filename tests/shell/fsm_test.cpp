/*
 * Checks a state machine whose states are objects registered by class and keyed by simple class
 * name. The states write to the log of a shared context, which they reach through their owner, so
 * the order of entries shows the order of calls. States are added first, then one is started,
 * changes and events go to the current one, and Stop ends the run and resets them all. Misuse is
 * checked by the text of the exception.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/fsm.h"

using namespace vandorill;
using namespace vandorill::FSM;

namespace {
struct Ctx {
  std::vector<std::string> log;
};

struct Unregistered : FSMState<Ctx> {};
namespace x {
struct Dup : FSMState<Ctx> {};
}  // namespace x
namespace y {
struct Dup : FSMState<Ctx> {};
}  // namespace y
struct ThrowingExit : FSMState<Ctx> {
  void OnExit() override { throw std::runtime_error("exit failed"); }
};

// Returns the text of a std::logic_error, or an empty string when f returns normally. An exception
// of another kind, such as the runtime_error of ThrowingExit, is not caught here.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "";
}
}  // namespace

namespace {
struct First : FSMState<Ctx> {
  void OnEnter(vd::EventArgs* a) override { Owner()->Context()->log.push_back(std::string("enter1") + (a ? "+arg" : "")); }
  void OnExit() override { Owner()->Context()->log.push_back("exit1"); }
  void OnEvent(int id, vd::EventArgs* a) override { Owner()->Context()->log.push_back("event1:" + std::to_string(id) + (a ? "+arg" : "")); }
  void OnUpdate(FixedPoint dt) override { Owner()->Context()->log.push_back("update1:" + std::to_string(dt)); }
  void Reset() override { Owner()->Context()->log.push_back("reset1"); }
};
struct Second : FSMState<Ctx> {
  void OnEnter(vd::EventArgs* a) override { Owner()->Context()->log.push_back(std::string("enter2") + (a ? "+arg" : "")); }
  void OnExit() override { Owner()->Context()->log.push_back("exit2"); }
  void Reset() override { Owner()->Context()->log.push_back("reset2"); }
};
// Is registered but never entered, so its log entry shows that Stop resets states that did not
// run.
struct Third : FSMState<Ctx> {
  void Reset() override { Owner()->Context()->log.push_back("reset3"); }
};
}  // namespace

TEST(FStateMachineTest, MisuseFailsWithFixedTexts) {
  EXPECT_EQ(Message([] { FStateMachine<Ctx> m(nullptr); }), "[FSM::Ctor] Context is NULL!");
  Ctx ctx;
  FStateMachine<Ctx> m(&ctx);
  m.AddState<First>();
  m.AddState<Second>();
  EXPECT_EQ(Message([&] { m.AddState<First>(); }), "[FSM::Ctor] Duplicate FSMState: First");
  EXPECT_EQ(Message([&] { m.InputEvent(1000); }), "[FSM::FireEvent] CurrentState is NULL!");
  EXPECT_EQ(Message([&] { m.InputEvent(1000, nullptr); }), "[FSM::FireEvent] CurrentState is NULL!");
  EXPECT_EQ(Message([&] { m.Start<Unregistered>(); }), "[FSM::Start] Start state is NULL! FSM can't start.");
  // The two forms of Start differ for a class that was not added: the template form above throws,
  // this one returns and leaves the machine stopped.
  m.Start(typeid(Unregistered));  // by class object: does nothing
  EXPECT_FALSE(m.IsRunning());
  m.ChangeState<Unregistered>();  // not running: nothing, no failure
  m.Update(5);                    // stopped: nothing
  EXPECT_TRUE(ctx.log.empty());
}

TEST(FStateMachineTest, StatesAreKeyedBySimpleClassName) {
  Ctx ctx;
  FStateMachine<Ctx> m(&ctx);
  m.AddState<x::Dup>();
  EXPECT_EQ(Message([&] { m.AddState<y::Dup>(); }), "[FSM::Ctor] Duplicate FSMState: Dup");
  // Found by name, answered only when it is of the asked class.
  EXPECT_NE(m.GetState<x::Dup>(), nullptr);
  // The name "Dup" finds the x::Dup object, but it is not a y::Dup, so the answer is null. Start
  // goes by the same answer and fails below.
  EXPECT_EQ(m.GetState<y::Dup>(), nullptr);
  EXPECT_EQ(Message([&] { m.Start<y::Dup>(); }), "[FSM::Start] Start state is NULL! FSM can't start.");
}


TEST(FStateMachineTest, StartChangeEventsAndStop) {
  Ctx ctx;
  FStateMachine<Ctx> m(&ctx);
  m.AddState<First>();
  m.AddState<Second>();
  m.AddState<Third>();
  m.Start<First>();
  EXPECT_EQ(Message([&] { m.Start<Second>(); }), "[FSM::Start] FSM is running, can not start again.");
  EXPECT_EQ(Message([&] { m.Start(typeid(Second)); }), "[FSM::Start] FSM is running, can not start again.");
  m.ChangeState<First>();  // already current: no exit, no enter
  vd::EventArgs arg;
  m.InputEvent(1000, &arg);
  m.InputEvent(1001);
  m.Update(ToFixedPoint(0.5f));
  // While the machine runs, an unknown target is an error. When it is stopped, the same call does
  // nothing, as the misuse test shows.
  EXPECT_EQ(Message([&] { m.ChangeState<Unregistered>(); }), "[FSM::Start] Target state is NULL! FSM can't change state.");
  m.ChangeState<Second>(&arg);
  // The current state leaves first, giving "exit2". Then the states are reset in the order they
  // were added, with First among them although it was left earlier.
  m.Stop();
  std::vector<std::string> want{"enter1",       "event1:1000+arg", "event1:1001", "update1:2147483648",
                                "exit1",        "enter2+arg",      "exit2",       "reset1",
                                "reset2",       "reset3"};
  EXPECT_EQ(ctx.log, want);
  EXPECT_FALSE(m.IsRunning());
  m.ChangeState<Second>();  // after Stop: nothing
  m.Start<Second>();        // can start again
  EXPECT_TRUE(m.IsRunning());
}

TEST(FStateMachineTest, FailingExitLeavesCurrentStateInPlace) {
  Ctx ctx;
  FStateMachine<Ctx> m(&ctx);
  m.AddState<ThrowingExit>();
  m.AddState<First>();
  m.Start<ThrowingExit>();
  EXPECT_THROW(m.ChangeState<First>(), std::runtime_error);
  // The exception leaves ChangeState before the current state is replaced, so the machine still
  // points to the state whose exit failed and First is not entered.
  EXPECT_EQ(m.GetCurrentState(), m.GetState<ThrowingExit>());
}

TEST(FixedPointTest, SecondsTimesTwoToThe32Truncated) {
  EXPECT_EQ(ToFixedPoint(1.0f), 4294967296LL);
  EXPECT_EQ(ToFixedPoint(0.5f), 2147483648LL);
  EXPECT_EQ(ToFixedPoint(-0.25f), -1073741824LL);
  // The float nearest to 1/60 is a little too large: it gives 71582792, where the exact quotient
  // would give about 71582788.27. The expected value is therefore worked out from the same float.
  EXPECT_EQ(ToFixedPoint(1.0f / 60.0f), static_cast<int64_t>((1.0f / 60.0f) * 4294967296.0f));
}
