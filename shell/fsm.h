#pragma once
// vandorill::FSM: a small finite-state machine over a context object. States are registered and
// found by the simple name of their class; misuse fails with std::logic_error carrying a fixed text.
// Frame times pass through unchanged as fixed-point numbers (FixedPoint). Main thread only.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/core/event_args.h"
#include "platform/core/type_name.h"

namespace vandorill {

// A signed 64-bit number with 32 fraction bits (value = stored / 2^32 seconds).
using FixedPoint = int64_t;
// Seconds (single precision) * 2^32, truncated toward zero.
inline FixedPoint ToFixedPoint(float seconds) { return static_cast<FixedPoint>(seconds * 4294967296.0f); }

namespace FSM {

template <class T>
class IFsm;

template <class T>
class FSMState {
 public:
  virtual ~FSMState() = default;
  IFsm<T>* Owner() const { return m_Owner; }
  void SetOwner(IFsm<T>* owner) { m_Owner = owner; }

  virtual void OnEnter(vd::EventArgs* args) {}
  virtual void OnEvent(int eventID, vd::EventArgs* args) {}
  virtual void OnUpdate(FixedPoint deltaTime) {}
  virtual void OnLateUpdate(FixedPoint deltaTime) {}
  virtual void OnFixedUpdate(FixedPoint deltaTime) {}
  virtual void OnExit() {}
  virtual void Reset() {}

 private:
  IFsm<T>* m_Owner = nullptr;
};

// The machine as its states see it. The generic operations are thin templates over the virtual
// operations by class name, since C++ cannot make templates virtual.
template <class T>
class IFsm {
 public:
  virtual ~IFsm() = default;
  virtual T* Context() const = 0;
  virtual bool IsRunning() const = 0;
  virtual void InputEvent(int eventID) = 0;
  virtual void InputEvent(int eventID, vd::EventArgs* args) = 0;
  virtual void Stop() = 0;

  template <class TState>
  void AddState() {
    AddStateNamed(vd::SimpleTypeName<TState>(), [] { return std::unique_ptr<FSMState<T>>(new TState()); });
  }
  template <class TState>
  TState* GetState() const {
    return dynamic_cast<TState*>(GetStateNamed(vd::SimpleTypeName<TState>()));
  }
  template <class TState>
  void Start() {
    StartWith(GetState<TState>(), true);
  }
  template <class TState>
  void ChangeState(vd::EventArgs* args = nullptr) {
    if (!IsRunning()) return;
    ChangeTo(GetState<TState>(), args);
  }

 protected:
  using Factory = std::unique_ptr<FSMState<T>> (*)();
  virtual void AddStateNamed(const std::string& key, Factory make) = 0;
  virtual FSMState<T>* GetStateNamed(const std::string& key) const = 0;
  virtual void StartWith(FSMState<T>* state, bool required) = 0;
  virtual void ChangeTo(FSMState<T>* target, vd::EventArgs* args) = 0;
};

template <class T>
class FStateMachine : public IFsm<T> {
 public:
  explicit FStateMachine(T* context) : m_Context(context) {
    if (!context) throw std::logic_error("[FSM::Ctor] Context is NULL!");
  }

  T* Context() const override { return m_Context; }
  bool IsRunning() const override { return CurrentState != nullptr; }
  FSMState<T>* GetCurrentState() const { return CurrentState; }

  // Start by a class object (here: its type information): does nothing when no state of that
  // simple name is registered.
  void Start(const std::type_info& stateType) {
    if (IsRunning()) throw std::logic_error("[FSM::Start] FSM is running, can not start again.");
    StartWith(GetStateNamed(vd::SimpleTypeName(stateType)), false);
  }
  using IFsm<T>::Start;

  void Update(FixedPoint dt) {
    if (CurrentState) CurrentState->OnUpdate(dt);
  }
  void LateUpdate(FixedPoint dt) {
    if (CurrentState) CurrentState->OnLateUpdate(dt);
  }
  void FixedUpdate(FixedPoint dt) {
    if (CurrentState) CurrentState->OnFixedUpdate(dt);
  }

  void InputEvent(int eventID) override { InputEvent(eventID, nullptr); }
  void InputEvent(int eventID, vd::EventArgs* args) override {
    if (!CurrentState) throw std::logic_error("[FSM::FireEvent] CurrentState is NULL!");
    CurrentState->OnEvent(eventID, args);
  }

  void Stop() override {
    if (CurrentState) {
      CurrentState->OnExit();
      CurrentState = nullptr;
    }
    for (auto* s : m_Order) s->Reset();
  }

 protected:
  void AddStateNamed(const std::string& key, typename IFsm<T>::Factory make) override {
    if (m_StateDict.count(key)) throw std::logic_error("[FSM::Ctor] Duplicate FSMState: " + key);
    auto state = make();
    state->SetOwner(this);
    m_Order.push_back(state.get());
    m_StateDict.emplace(key, std::move(state));
  }
  FSMState<T>* GetStateNamed(const std::string& key) const override {
    auto it = m_StateDict.find(key);
    return it == m_StateDict.end() ? nullptr : it->second.get();
  }
  void StartWith(FSMState<T>* state, bool required) override {
    if (IsRunning()) throw std::logic_error("[FSM::Start] FSM is running, can not start again.");
    if (!state) {
      if (required) throw std::logic_error("[FSM::Start] Start state is NULL! FSM can't start.");
      return;
    }
    CurrentState = state;
    state->OnEnter(nullptr);
  }
  void ChangeTo(FSMState<T>* target, vd::EventArgs* args) override {
    if (!target) throw std::logic_error("[FSM::Start] Target state is NULL! FSM can't change state.");
    if (target == CurrentState) return;
    CurrentState->OnExit();
    CurrentState = target;
    target->OnEnter(args);
  }

 private:
  T* m_Context;
  std::unordered_map<std::string, std::unique_ptr<FSMState<T>>> m_StateDict;
  std::vector<FSMState<T>*> m_Order;  // registration order, for Stop's resets
  FSMState<T>* CurrentState = nullptr;
};

}  // namespace FSM
}  // namespace vandorill
