#pragma once
// Engine state shared by the core's implementation files; not for use outside platform/core.
#include <chrono>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/core/engine.h"

namespace vd {

struct Engine::Impl {
  // Objects: every SceneObject, owned here; each knows its place (SceneObject::engineSlot_).
  std::vector<std::unique_ptr<SceneObject>> objects;
  std::vector<std::unique_ptr<Object>> graveyard;  // destroyed, freed at the end of the frame
  int destroyDepth = 0;
  std::vector<Ref<Object>> pendingDestroy;

  // Scenes: [0] is the scene that survives loads.
  std::vector<std::unique_ptr<Scene>> scenes;
  Scene* active = nullptr;
  int nextSceneHandle = 1;
  bool batch = false;  // building a tree: awake after the tree is complete
  std::vector<Component*> pendingAwake;

  // Per-frame lists in order of creation; a destroyed component's entry is emptied (null) and
  // the lists are squeezed once per frame, or between frames once the holes outnumber the rest.
  std::vector<Component*> update, late, fixed;
  size_t hookHoles = 0;
  size_t pendingStartSwept = 0;  // size of pendingStart after its last sweep
  // Child and root lists holding destroyed objects, and the entries they held when they became so.
  std::vector<Transform*> staleChildren;
  bool staleRoots = false;
  size_t staleEntries = 0;
  std::vector<Ref<Component>> pendingStart;

  // Routines of the engine's runner.
  std::vector<std::shared_ptr<Coroutine>> routines;

  // Clocks.
  double time = 0, unscaledTime = 0, realTime = 0, fixedTime = 0, fixedAccumulator = 0;
  float smoothDeltaTime = 0;
  float deltaTime = 0, unscaledDeltaTime = 0, timeScale = 1, fixedDeltaTime = 0.02f;
  float maximumDeltaTime = 1.0f / 3.0f;
  bool inFixedStep = false;
  int frameCount = 0;
  std::chrono::steady_clock::time_point realStart = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastRealFrame = realStart;

  // Phase handlers.
  struct PhaseHandler {
    int token;
    std::function<void()> fn;
  };
  std::map<int, std::vector<PhaseHandler>> phases;
  int nextToken = 1;

  // Pending asynchronous scene load.
  struct PendingLoad {
    std::string name;
    std::shared_ptr<nlohmann::json> data;
    std::shared_ptr<AsyncOperation> op;
    int requestFrame;
  };
  std::vector<PendingLoad> pendingLoads;
  std::vector<std::shared_ptr<AsyncOperation>> pendingUnloads;

  void RemoveObject(SceneObject* go);
  // Frees what was destroyed (after the lists that name it are squeezed): at the end of the frame,
  // at the start of the next, at a reset.
  void CollectGraveyard();
  // The same after a destroy outside a frame, when its cost is small beside what it frees, so
  // that each destroy costs the same whatever the number of objects.
  void CollectGraveyardIfDue();
  void CompactLists();
  void DropStaleTreeEntries();
  void MarkChildrenStale(Transform* parent);
  void MarkRootsStale(Scene* scene);
  void RunPhase(int phase);
};

// The engine's routine runner (routine.cpp): resumes routines, and at each routine moment of the
// frame (2: after the fixed step, 8: the routine phase, 12: the end of the frame) makes one pass
// over the routines waiting for it.
class CoroutineRunner {
 public:
  static void Finish(const std::shared_ptr<Coroutine>& co);
  // Runs one step of the routine.
  static void Resume(const std::shared_ptr<Coroutine>& co);
  static void Pass(Engine::Impl& e, int which);
};

// Helpers shared by the implementation files.
namespace detail {
void LogHookFailure(const Component* c, const char* hook, const char* what);
template <class F>
void InvokeHook(Component* c, const char* hook, F&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    LogHookFailure(c, hook, e.what());
  } catch (...) {
    LogHookFailure(c, hook, "unknown exception");
  }
}
void AwakeAndEnable(Component* c);
void BecomeInactive(Component* c);
void StopRoutinesOf(Component* c);
// The per-frame hook lists a component is in.
struct HookLists {
  static void Add(Engine::Impl& e, Component* c, uint32_t hooks);
  static void Remove(Engine::Impl& e, Component* c);
  static void Squeeze(Engine::Impl& e);
};
void ResumeRoutine(const std::shared_ptr<Coroutine>& co);
}  // namespace detail

}  // namespace vd
