#include "platform/core/engine.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/core/engine_impl.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/object_internal.h"
#include "platform/core/preferences.h"
#include "platform/core/resources.h"

namespace vd {

namespace {
Engine* g_engine = nullptr;

Scene* NewScene(Engine::Impl& e, std::string name) {
  auto s = std::make_unique<Scene>();
  s->name_ = std::move(name);
  s->handle_ = e.nextSceneHandle++;
  s->loaded_ = true;
  e.scenes.push_back(std::move(s));
  return e.scenes.back().get();
}
}  // namespace

// ---------------------------------------------------------------- hooks and life cycle

namespace detail {

void LogHookFailure(const Component* c, const char* hook, const char* what) {
  std::string line = "[" + c->objectName() + " (" + c->TypeName() + ")] " + hook + " failed: " + what;
  Log::Error(line);
}

void AwakeAndEnable(Component* c) {
  auto& e = Engine::Get().impl();
  if (c->IsDestroyed()) return;
  if (!c->awoken_) {
    c->awoken_ = true;
    // A component may destroy itself (or its object) in Awake: keep it out of the graveyard's
    // collection until it has been looked at here.
    ++e.destroyDepth;
    InvokeHook(c, "Awake", [&] { c->Awake(); });
    bool gone = c->IsDestroyed() || !c->sceneObject() || !c->sceneObject()->activeInHierarchy();
    --e.destroyDepth;
    if (gone) {
      if (e.destroyDepth == 0 && !Engine::Get().inFrame()) e.CollectGraveyard();
      return;
    }
  }
  if (c->enabled_ && !c->activeAndEnabled_) {
    c->activeAndEnabled_ = true;
    if (!c->started_ && !c->startQueued_) {
      c->startQueued_ = true;
      e.pendingStart.emplace_back(c);
    }
    InvokeHook(c, "OnEnable", [&] { c->OnEnable(); });
  }
}

void BecomeInactive(Component* c) {
  if (!c->activeAndEnabled_) return;
  c->activeAndEnabled_ = false;
  InvokeHook(c, "OnDisable", [&] { c->OnDisable(); });
}

void StopRoutinesOf(Component* c) {
  if (c->routines_ <= 0) return;
  auto& e = Engine::Get().impl();
  for (auto& co : e.routines)
    if (!co->done_ && co->owner_ == c) {
      co->done_ = true;
      co->stack_.clear();
    }
  c->routines_ = 0;
}

}  // namespace detail

// ---------------------------------------------------------------- routines

class CoroutineRunner {
 public:
  static void Finish(const std::shared_ptr<Coroutine>& co) {
    if (co->done_) return;
    co->done_ = true;
    co->stack_.clear();
    co->waitObject_.reset();
    if (co->owner_ && co->owner_->routines_ > 0) --co->owner_->routines_;
    auto waiters = std::move(co->waiters_);
    for (auto& w : waiters)
      if (!w->done_) Resume(w);
  }

  // Runs one step of the routine: the innermost task, unwinding finished children into their
  // parents in the same step and descending into yielded tasks at once.
  static void Resume(const std::shared_ptr<Coroutine>& co) {
    Component* owner = co->owner_;
    if (co->done_) return;
    if (owner && (owner->IsDestroyed() || !owner->sceneObject()->activeInHierarchy())) {
      Finish(co);
      return;
    }
    co->wait_ = Coroutine::Wait::Running;
    co->waitObject_.reset();
    auto& e = Engine::Get().impl();
    while (!co->done_) {
      TaskRef top = co->stack_.back();
      bool more = false;
      try {
        more = top->MoveNext();
      } catch (const std::exception& ex) {
        if (owner) detail::LogHookFailure(owner, "routine", ex.what());
        Finish(co);
        return;
      } catch (...) {
        if (owner) detail::LogHookFailure(owner, "routine", "unknown exception");
        Finish(co);
        return;
      }
      if (co->done_) return;  // stopped from inside its own step
      if (!more) {
        co->stack_.pop_back();
        if (co->stack_.empty()) {
          Finish(co);
          return;
        }
        continue;  // the parent goes on in this same step
      }
      const Yield& y = top->Current();
      switch (y.kind()) {
        case Yield::Kind::Task:
          co->stack_.push_back(y.task());
          continue;
        case Yield::Kind::Coroutine:
          if (y.coroutine()->isDone()) {
            co->wait_ = Coroutine::Wait::NextFrame;
            co->setFrame_ = e.frameCount;
          } else {
            co->wait_ = Coroutine::Wait::Routine;
            y.coroutine()->waiters_.push_back(co);
          }
          return;
        case Yield::Kind::Instruction: {
          const auto& ins = y.instruction();
          co->setFrame_ = e.frameCount;
          if (dynamic_cast<WaitEndOfFrame*>(ins.get())) {
            co->wait_ = Coroutine::Wait::EndOfFrame;
          } else if (dynamic_cast<WaitForFixedUpdate*>(ins.get())) {
            co->wait_ = Coroutine::Wait::FixedStep;
          } else if (auto* s = dynamic_cast<WaitForSeconds*>(ins.get())) {
            co->wait_ = Coroutine::Wait::Seconds;
            co->until_ = e.time + s->seconds();
          } else if (dynamic_cast<CustomYieldInstruction*>(ins.get())) {
            co->wait_ = Coroutine::Wait::Custom;
            co->waitObject_ = ins;
          } else if (dynamic_cast<AsyncOperation*>(ins.get())) {
            co->wait_ = Coroutine::Wait::Async;
            co->waitObject_ = ins;
          } else {
            co->wait_ = Coroutine::Wait::NextFrame;
          }
          return;
        }
        default:
          co->wait_ = Coroutine::Wait::NextFrame;
          co->setFrame_ = e.frameCount;
          return;
      }
    }
  }

  // One pass over the routines waiting for the given kind of moment.
  static void Pass(Engine::Impl& e, int which) {
    size_t n = e.routines.size();
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
      std::shared_ptr<Coroutine>& ref = e.routines[i];
      Coroutine* co = ref.get();
      if (co->done_) {
        any = true;
        continue;
      }
      bool due = false;
      switch (co->wait_) {
        case Coroutine::Wait::NextFrame: due = which == 8 && co->setFrame_ < e.frameCount; break;
        case Coroutine::Wait::Seconds: due = which == 8 && e.time >= co->until_; break;
        case Coroutine::Wait::Custom:
          if (which == 8 && co->setFrame_ < e.frameCount) {
            auto* w = static_cast<CustomYieldInstruction*>(co->waitObject_.get());
            bool keep = true;
            try {
              keep = w->keepWaiting();
            } catch (const std::exception& ex) {
              if (co->owner_) detail::LogHookFailure(co->owner_, "routine wait", ex.what());
              Finish(ref);
              any = true;
              continue;
            }
            due = !keep;
          }
          break;
        case Coroutine::Wait::Async:
          due = which == 8 && co->setFrame_ < e.frameCount && static_cast<AsyncOperation*>(co->waitObject_.get())->isDone();
          break;
        case Coroutine::Wait::EndOfFrame: due = which == 12; break;
        case Coroutine::Wait::FixedStep: due = which == 2; break;
        default: break;
      }
      if (due) {
        std::shared_ptr<Coroutine> keep = ref;  // the vector may grow during the step
        Resume(keep);
        if (keep->done_) any = true;
      }
    }
    if (any) std::erase_if(e.routines, [](const std::shared_ptr<Coroutine>& c) { return c->done_; });
  }
};

std::shared_ptr<Coroutine> Component::StartCoroutine(TaskRef task) {
  if (!task) return nullptr;
  if (IsDestroyed() || !sceneObject_ || !sceneObject_->activeInHierarchy()) {
    Log::Error("[" + objectName() + " (" + TypeName() +
               ")] Coroutine couldn't be started because the scene object is inactive or destroyed.");
    return nullptr;
  }
  auto co = std::make_shared<Coroutine>();
  co->owner_ = this;
  co->stack_.push_back(std::move(task));
  ++routines_;
  Engine::Get().impl().routines.push_back(co);
  CoroutineRunner::Resume(co);
  return co;
}

void Component::StopCoroutine(const std::shared_ptr<Coroutine>& routine) {
  if (!routine || routine->owner_ != this) return;
  CoroutineRunner::Finish(routine);
}

void Component::StopAllCoroutines() { detail::StopRoutinesOf(this); }

namespace detail {
void ResumeRoutine(const std::shared_ptr<Coroutine>& co) { CoroutineRunner::Resume(co); }
}  // namespace detail

bool detail::RoutineTask::MoveNext() {
  if (!h_ || h_.done()) return false;
  h_.resume();
  if (h_.promise().error) {
    auto err = h_.promise().error;
    h_.promise().error = nullptr;
    std::rethrow_exception(err);
  }
  if (h_.done()) {
    h_.promise().current = Yield();
    return false;
  }
  return true;
}

bool WaitForSecondsRealtime::keepWaiting() {
  double now = Time::realtimeSinceStartupAsDouble();
  if (until_ < 0) until_ = now + seconds_;
  if (now < until_) return true;
  until_ = -1;  // ready for reuse
  return false;
}

void AsyncOperation::OnCompleted(std::function<void(AsyncOperation&)> callback) {
  if (done_)
    callback(*this);
  else
    completed_.push_back(std::move(callback));
}

void AsyncOperation::Complete() {
  if (done_) return;
  done_ = true;
  progress_ = 1;
  auto cbs = std::move(completed_);
  for (auto& cb : cbs) cb(*this);
}

// ---------------------------------------------------------------- engine

Engine::Engine() : impl_(std::make_unique<Impl>()) {
  NewScene(*impl_, "KeepAcrossSceneLoads");
  impl_->active = NewScene(*impl_, "Untitled");
  detail::SetDeferredDestroyHook([this](Object* obj) {
    if (!inFrame_ && impl_->destroyDepth == 0) {
      Object::DestroyImmediate(obj);
      return;
    }
    impl_->pendingDestroy.emplace_back(obj);
  });
}

Engine::~Engine() = default;

Engine& Engine::Get() {
  if (!g_engine) g_engine = new Engine();  // lives for the process; Reset() starts afresh
  return *g_engine;
}

void Engine::Reset() {
  Engine& e = Get();
  auto& im = *e.impl_;
  // Destroy scene contents (objects of every scene, roots first).
  for (auto& scene : im.scenes) {
    auto roots = scene->roots_;
    for (SceneObject* go : roots) Object::DestroyImmediate(go);
  }
  im.CollectGraveyard();
  auto fresh = std::make_unique<Impl>();
  fresh->phases = std::move(im.phases);  // platform areas stay joined to the loop
  e.impl_ = std::move(fresh);
  NewScene(*e.impl_, "KeepAcrossSceneLoads");
  e.impl_->active = NewScene(*e.impl_, "Untitled");
  e.inFrame_ = false;
  e.quitRequested_ = false;
  e.virtualClock_ = true;
}

size_t Engine::ObjectCount() const { return impl_->objects.size(); }
size_t Engine::RoutineCount() const { return impl_->routines.size(); }

void Engine::Impl::RemoveObject(SceneObject* go) {
  auto it = objectIndex.find(go);
  if (it == objectIndex.end()) return;
  size_t idx = it->second;
  objectIndex.erase(it);
  graveyard.push_back(std::move(objects[idx]));
  if (idx != objects.size() - 1) {
    objects[idx] = std::move(objects.back());
    objectIndex[objects[idx].get()] = idx;
  }
  objects.pop_back();
}

void Engine::Impl::CompactLists() {
  auto dead = [](Component* c) { return c->IsDestroyed(); };
  std::erase_if(update, dead);
  std::erase_if(late, dead);
  std::erase_if(fixed, dead);
  listsDirty = false;
}

void Engine::Impl::CollectGraveyard() {
  if (graveyard.empty() && !listsDirty) return;
  CompactLists();
  std::erase_if(pendingStart, [](const Ref<Component>& r) { return !r; });
  // Freeing may destroy more (owned children are already in the graveyard).
  auto dead = std::move(graveyard);
  graveyard.clear();
  dead.clear();
}

void Engine::Impl::RunPhase(int phase) {
  auto it = phases.find(phase);
  if (it == phases.end()) return;
  auto& list = it->second;
  for (size_t i = 0; i < list.size(); ++i) {
    try {
      list[i].fn();
    } catch (const std::exception& ex) {
      Log::Error(std::string("[Engine] phase handler failed: ") + ex.what());
    }
  }
}

int Engine::AddPhaseHandler(Phase phase, std::function<void()> handler) {
  int token = impl_->nextToken++;
  impl_->phases[static_cast<int>(phase)].push_back({token, std::move(handler)});
  return token;
}

void Engine::RemovePhaseHandler(int token) {
  for (auto& [_, list] : impl_->phases) std::erase_if(list, [&](const Impl::PhaseHandler& h) { return h.token == token; });
}

void Engine::AdvanceRealTime(double seconds) {
  if (virtualClock_) impl_->realTime += seconds;
}

void Engine::StepFrameReal() {
  auto now = std::chrono::steady_clock::now();
  float dt = std::chrono::duration<float>(now - impl_->lastRealFrame).count();
  impl_->lastRealFrame = now;
  bool wasVirtual = virtualClock_;
  virtualClock_ = false;
  StepFrame(dt);
  virtualClock_ = wasVirtual;
}

namespace {
template <class F>
void RunList(std::vector<Component*>& list, const char* hook, F&& call) {
  const size_t n = list.size();  // components added during the pass wait for the next frame
  for (size_t i = 0; i < n; ++i) {
    Component* c = list[i];
    if (!c->isActiveAndEnabled()) continue;
    try {
      call(c);
    } catch (const std::exception& ex) {
      detail::LogHookFailure(c, hook, ex.what());
    } catch (...) {
      detail::LogHookFailure(c, hook, "unknown exception");
    }
  }
}

}  // namespace
struct detail::CoreAccess {
static void StartPending(Engine::Impl& e) {
  if (e.pendingStart.empty()) return;
  auto pending = std::move(e.pendingStart);
  e.pendingStart.clear();
  for (auto& ref : pending) {
    Component* c = ref.get();
    if (!c) continue;
    c->startQueued_ = false;
    if (c->started_) continue;
    if (!c->isActiveAndEnabled()) continue;  // queued again when it is enabled
    c->started_ = true;
    detail::InvokeHook(c, "Start", [&] { c->Start(); });
  }
}
};
namespace {
void StartPending(Engine::Impl& e) { detail::CoreAccess::StartPending(e); }
}  // namespace

void Engine::StepFrame(float dt) {
  auto& e = *impl_;
  inFrame_ = true;
  // 1. clocks
  if (dt < 0) dt = 0;
  float udt = dt;
  e.unscaledDeltaTime = udt;
  float clamped = std::min(udt, e.maximumDeltaTime);
  e.deltaTime = clamped * e.timeScale;
  e.unscaledTime += udt;
  e.time += e.deltaTime;
  if (virtualClock_) e.realTime += udt;
  ++e.frameCount;

  // 2. fixed steps
  e.fixedAccumulator += e.deltaTime;
  if (e.fixedDeltaTime > 0) {
    while (e.fixedAccumulator + 1e-9 >= e.fixedDeltaTime) {
      e.fixedAccumulator -= e.fixedDeltaTime;
      e.fixedTime += e.fixedDeltaTime;
      e.inFixedStep = true;
      RunList(e.fixed, "FixedUpdate", [](Component* c) { c->FixedUpdate(); });
      CoroutineRunner::Pass(e, 2);
      e.inFixedStep = false;
    }
  }
  // 3, 4
  e.RunPhase(3);
  e.RunPhase(4);
  // 5
  PlatformMessages::Deliver();
  e.RunPhase(5);
  // 6
  StartPending(e);
  // 7
  RunList(e.update, "Update", [](Component* c) { c->Update(); });
  // 8
  CoroutineRunner::Pass(e, 8);
  // 9
  e.RunPhase(9);
  // 10
  RunList(e.late, "LateUpdate", [](Component* c) { c->LateUpdate(); });
  // 11
  e.RunPhase(11);
  // 12
  CoroutineRunner::Pass(e, 12);
  // 13 deferred destroys, then scene activation and finished unloads
  while (!e.pendingDestroy.empty()) {
    auto list = std::move(e.pendingDestroy);
    e.pendingDestroy.clear();
    for (auto& r : list)
      if (Object* o = r.get()) Object::DestroyImmediate(o);
  }
  if (!e.pendingLoads.empty()) {
    std::vector<Impl::PendingLoad> due;
    std::vector<Impl::PendingLoad> later;
    for (auto& p : e.pendingLoads) {
      if (p.requestFrame < e.frameCount && p.op->allowSceneActivation)
        due.push_back(std::move(p));
      else {
        if (p.requestFrame < e.frameCount) p.op->SetProgress(0.9f);
        later.push_back(std::move(p));
      }
    }
    e.pendingLoads = std::move(later);
    for (auto& p : due) {
      extern void ActivateScene(const std::string& name, const nlohmann::json& data);
      ActivateScene(p.name, *p.data);
      p.op->Complete();
    }
  }
  if (!e.pendingUnloads.empty()) {
    auto ops = std::move(e.pendingUnloads);
    e.pendingUnloads.clear();
    for (auto& op : ops) op->Complete();
  }
  inFrame_ = false;
  e.CollectGraveyard();
}

int Engine::Run(const RunOptions& options) {
  virtualClock_ = options.fast;
  auto start = std::chrono::steady_clock::now();
  impl_->lastRealFrame = start;
  int frames = 0;
  while (!quitRequested_) {
    if (options.frames && frames >= *options.frames) break;
    if (options.seconds) {
      double elapsed = options.fast ? impl_->unscaledTime : std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (elapsed >= *options.seconds) break;
    }
    auto frameStart = std::chrono::steady_clock::now();
    if (options.fast)
      StepFrame(1.0f / 60.0f);
    else
      StepFrameReal();
    ++frames;
    if (!options.fast) {
      int fps = Application::targetFrameRate();
      if (QualitySettings::vSyncCount() == 0 && fps > 0) {
        auto budget = std::chrono::duration<double>(1.0 / fps);
        auto spent = std::chrono::steady_clock::now() - frameStart;
        if (spent < budget) std::this_thread::sleep_for(budget - spent);
      }
    }
  }
  SendQuit();
  return frames;
}

namespace {
std::vector<Ref<Component>> AwakeComponents(Engine::Impl& e) {
  std::vector<Ref<Component>> out;
  for (auto& o : e.objects)
    if (o && !o->IsDestroyed())
      for (auto& c : o->components())
        if (!c->IsDestroyed() && c->awoken()) out.emplace_back(c.get());
  return out;
}
}  // namespace

void Engine::SendPause(bool paused) {
  for (auto& r : AwakeComponents(*impl_))
    if (Component* c = r.get()) detail::InvokeHook(c, "OnApplicationPause", [&] { c->OnApplicationPause(paused); });
}

void Engine::SendFocus(bool focused) {
  for (auto& r : AwakeComponents(*impl_))
    if (Component* c = r.get()) detail::InvokeHook(c, "OnApplicationFocus", [&] { c->OnApplicationFocus(focused); });
}

void Engine::SendQuit() {
  extern void RunQuitting();
  RunQuitting();
  Preferences::Save();
  for (auto& r : AwakeComponents(*impl_))
    if (Component* c = r.get()) detail::InvokeHook(c, "OnApplicationQuit", [&] { c->OnApplicationQuit(); });
}

}  // namespace vd

namespace vd {
Yield::Yield(std::shared_ptr<Coroutine> c) {
  if (c) {
    kind_ = Kind::Coroutine;
    coroutine_ = std::move(c);
  }
}
}  // namespace vd
