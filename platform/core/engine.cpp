/*
 * Drives the program frame by frame and decides when destroyed objects are freed. StepFrame
 * advances the clocks, runs hooks, routine passes and phase handlers in a fixed order, and ends
 * with deferred destroys and scene activation. A removed object moves from the object list to the
 * graveyard, and its memory goes after the lists that may still name it have been swept. The state
 * sits in one Impl, which Reset replaces, so a reference to it must not be kept across a reset.
 */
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

// Runs Awake once, then OnEnable if the component is enabled. Each flag is set before its hook, so
// a hook that leads back here does not run itself again. After the first call the hierarchy is not
// looked at, so the caller must know that the object is active.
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
      if (e.destroyDepth == 0 && !Engine::Get().inFrame()) e.CollectGraveyardIfDue();
      return;
    }
  }
  if (c->enabled_ && !c->activeAndEnabled_) {
    c->activeAndEnabled_ = true;
    // startQueued_ keeps a component that is disabled and enabled again before its Start from
    // being queued twice.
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

// Marks the routines done and clears their stacks, but leaves their entries in the engine's list.
// The count lets a component without routines skip the scan.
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

// ---------------------------------------------------------------- engine

Engine::Engine() : impl_(std::make_unique<Impl>()) {
  NewScene(*impl_, "KeepAcrossSceneLoads");
  impl_->active = NewScene(*impl_, "Untitled");
  // Between frames a deferred destroy is carried out at once. In a frame, or while destroyDepth is
  // raised, the object is queued as a Ref for the end of the frame; if it is destroyed in the
  // meantime, the Ref reads as null there.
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

// The Engine object stays, so references from Get() remain good. Freeing comes before the swap
// because it works on the old Impl's lists.
void Engine::Reset() {
  Engine& e = Get();
  auto& im = *e.impl_;
  // Destroy scene contents (objects of every scene, roots first).
  for (auto& scene : im.scenes) {
    auto roots = scene->roots();
    for (SceneObject* go : roots) Object::DestroyImmediate(go);
  }
  im.CollectGraveyard();
  auto fresh = std::make_unique<Impl>();
  // The handler in invoke.cpp is added once per process, so without this its calls would stop
  // after a reset.
  fresh->phases = std::move(im.phases);  // platform areas stay joined to the loop
  fresh->nextToken = im.nextToken;       // so a token from before the reset never names a later handler
  e.impl_ = std::move(fresh);
  NewScene(*e.impl_, "KeepAcrossSceneLoads");
  e.impl_->active = NewScene(*e.impl_, "Untitled");
  e.inFrame_ = false;
  e.quitRequested_ = false;
  e.virtualClock_ = true;
}

size_t Engine::ObjectCount() const { return impl_->objects.size(); }
size_t Engine::RoutineCount() const { return impl_->routines.size(); }

// Takes constant time by filling the gap with the last object. With 5 objects, removing slot 1
// moves the object from slot 4 there and sets its engineSlot_ to 1, so the list does not keep
// creation order.
void Engine::Impl::RemoveObject(SceneObject* go) {
  size_t idx = go->engineSlot_;
  if (idx >= objects.size() || objects[idx].get() != go) return;
  graveyard.push_back(std::move(objects[idx]));
  if (idx != objects.size() - 1) {
    objects[idx] = std::move(objects.back());
    objects[idx]->engineSlot_ = idx;
  }
  objects.pop_back();
}

namespace detail {

void HookLists::Add(Engine::Impl& e, Component* c, uint32_t hooks) {
  std::vector<Component*>* lists[3] = {&e.update, &e.late, &e.fixed};
  const uint32_t bits[3] = {kHookUpdate, kHookLateUpdate, kHookFixedUpdate};
  for (int k = 0; k < 3; ++k) {
    if (!(hooks & bits[k])) continue;
    c->hookSlot_[k] = static_cast<int32_t>(lists[k]->size());
    lists[k]->push_back(c);
  }
}

// Empties the entry instead of erasing it: RunList may be walking the list, and the hookSlot_ of
// later components must stay right until Squeeze. A slot below 0 means the component is not in
// that list.
void HookLists::Remove(Engine::Impl& e, Component* c) {
  std::vector<Component*>* lists[3] = {&e.update, &e.late, &e.fixed};
  for (int k = 0; k < 3; ++k) {
    int32_t& slot = c->hookSlot_[k];
    if (slot < 0) continue;
    (*lists[k])[static_cast<size_t>(slot)] = nullptr;
    slot = -1;
    ++e.hookHoles;
  }
}

// Closes the holes without changing the order, then writes the new slots. It must not run while
// RunList walks a list, as components would shift under its index.
void HookLists::Squeeze(Engine::Impl& e) {
  std::vector<Component*>* lists[3] = {&e.update, &e.late, &e.fixed};
  for (int k = 0; k < 3; ++k) {
    auto& list = *lists[k];
    std::erase(list, nullptr);
    for (size_t i = 0; i < list.size(); ++i) list[i]->hookSlot_[k] = static_cast<int32_t>(i);
  }
  e.hookHoles = 0;
}

}  // namespace detail

void Engine::Impl::CompactLists() {
  if (hookHoles > 0) detail::HookLists::Squeeze(*this);
}

void Engine::Impl::MarkChildrenStale(Transform* parent) {
  if (parent->childrenStale_) return;
  parent->childrenStale_ = true;
  staleChildren.push_back(parent);
  staleEntries += parent->children_.size();
}

void Engine::Impl::MarkRootsStale(Scene* scene) {
  if (scene->rootsStale_) return;
  scene->rootsStale_ = true;
  staleRoots = true;
  staleEntries += scene->roots_.size();
}

void Engine::Impl::DropStaleTreeEntries() {
  // Every list named here is alive: the objects they hold are freed only after this.
  for (Transform* t : staleChildren)
    if (t->childrenStale_) t->DropDestroyedChildren();
  staleChildren.clear();
  if (staleRoots)
    for (auto& s : scenes)
      if (s->rootsStale_) s->DropDestroyedRoots();
  staleRoots = false;
  staleEntries = 0;
}

// The sweeps must come before the freeing, because the tree and hook lists may still name dead
// objects.
void Engine::Impl::CollectGraveyard() {
  DropStaleTreeEntries();
  CompactLists();
  std::erase_if(pendingStart, [](const Ref<Component>& r) { return !r; });
  pendingStartSwept = pendingStart.size();
  if (graveyard.empty()) return;
  // Freeing may destroy more (owned children are already in the graveyard).
  auto dead = std::move(graveyard);
  // Objects destroyed during the freeing gather in this emptied list and wait for the next
  // collection.
  graveyard.clear();
  dead.clear();
}

void Engine::Impl::CollectGraveyardIfDue() {
  // Small lists are squeezed at once, as freeing one object costs; a long list waits until the
  // destroyed objects it holds are a good part of it.
  constexpr size_t kSmall = 64;
  // With 1000 stale entries and 10 dead objects the sweep is put off, as 1000 is above both 64 and
  // 20; from 500 dead objects on it goes ahead. The freeing waits too, since unswept lists may
  // still name the dead.
  if (staleEntries > kSmall && staleEntries > 2 * graveyard.size()) return;
  DropStaleTreeEntries();
  const size_t hooked = update.size() + late.size() + fixed.size();
  // Holes are null, so they can stay while objects are freed: 70 holes in 200 entries are left
  // (140 is not above 200), 101 are closed.
  if (hookHoles > kSmall && hookHoles * 2 > hooked) detail::HookLists::Squeeze(*this);
  if (pendingStart.size() > 2 * pendingStartSwept + kSmall) {
    std::erase_if(pendingStart, [](const Ref<Component>& r) { return !r; });
    pendingStartSwept = pendingStart.size();
  }
  if (graveyard.empty()) return;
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

// The clock is switched to real for this one frame, so that StepFrame does not add dt to realTime.
// Since lastRealFrame is taken at the start of a frame, dt includes the sleep in Run.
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
// Walks by index, since a hook may attach components and make the vector move its storage. Entries
// emptied during the pass are skipped, and a hook that throws does not stop the ones after it.
template <class F>
void RunList(std::vector<Component*>& list, const char* hook, F&& call) {
  const size_t n = list.size();  // components added during the pass wait for the next frame
  for (size_t i = 0; i < n; ++i) {
    Component* c = list[i];
    if (!c || !c->isActiveAndEnabled()) continue;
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
// Takes the list out first, so a component enabled by one of these Start hooks is queued for the
// next frame.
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
  // What was destroyed since the last frame is freed before any hook runs.
  if (!e.graveyard.empty()) e.CollectGraveyard();
  inFrame_ = true;
  // 1. clocks
  if (dt < 0) dt = 0;
  float udt = dt;
  e.unscaledDeltaTime = udt;
  // With the default limit of 1/3 s and timeScale 1, a frame of 2 s moves unscaledTime by 2 but
  // time by about 0.333, which also bounds the fixed steps to catch up on.
  float clamped = std::min(udt, e.maximumDeltaTime);
  e.deltaTime = clamped * e.timeScale;
  // Moves a fifth of the way to the new value: from 0.020 towards 0.030 gives 0.022. The first
  // frame takes its own value, so this must come before frameCount goes up.
  e.smoothDeltaTime = e.frameCount == 0 ? e.deltaTime : e.smoothDeltaTime + (e.deltaTime - e.smoothDeltaTime) * 0.2f;
  e.unscaledTime += udt;
  e.time += e.deltaTime;
  if (virtualClock_) e.realTime += udt;
  ++e.frameCount;
  Screen::ApplyPendingTurn();

  // 2. fixed steps
  e.fixedAccumulator += e.deltaTime;
  if (e.fixedDeltaTime > 0) {
    // At a step of 0.02, 0.05 s of scaled time runs two steps and leaves 0.01 for later. The
    // tolerance lets a step run when rounding leaves the sum just short of it.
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
  e.RunPhase(12);
  // 13 deferred destroys, then scene activation and finished unloads
  while (!e.pendingDestroy.empty()) {
    // The list is taken out before it is walked, and destroys queued by these destroys are handled
    // by another turn of the loop.
    auto list = std::move(e.pendingDestroy);
    e.pendingDestroy.clear();
    for (auto& r : list)
      if (Object* o = r.get()) Object::DestroyImmediate(o);
  }
  if (!e.pendingLoads.empty()) {
    std::vector<Impl::PendingLoad> due;
    std::vector<Impl::PendingLoad> later;
    for (auto& p : e.pendingLoads) {
      // A load requested in frame 10 is activated at the end of frame 11 at the earliest. While
      // activation is not allowed, it waits at progress 0.9.
      if (p.requestFrame < e.frameCount && p.op->allowSceneActivation)
        due.push_back(std::move(p));
      else {
        if (p.requestFrame < e.frameCount) p.op->SetProgress(0.9f);
        later.push_back(std::move(p));
      }
    }
    // Stored before any scene is activated, so that loads requested during activation are added to
    // this list and not overwritten.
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
      // Sleeps off the rest of the frame's budget when vertical sync is off: at 50 frames per
      // second the budget is 20 ms, so a frame of 5 ms is followed by about 15 ms of sleep.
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
// Collects Refs up front, because the hooks may create or destroy objects and so change e.objects.
// Disabled components are included, and one destroyed on the way reads as null in the senders.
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
