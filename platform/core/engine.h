#pragma once
// The frame loop, time, application settings and notices, scenes.
//
// One frame, always in this order (Engine::StepFrame):
//   1 clocks advance (scaled, unscaled, real; frame count + 1)
//   2 fixed steps due by the accumulated scaled time: FixedUpdate hooks, then routines waiting for
//     a fixed step
//   3 input sampling            (phase handlers)
//   4 UI event system           (phase handlers)
//   5 platform messages queued since the last frame are delivered
//   6 Start hooks of components that became enabled
//   7 Update hooks, in order of creation
//   8 routines whose wait is over are resumed
//   9 delayed and repeating invokes, tweens, web pump (phase handlers)
//  10 LateUpdate hooks
//  11 render (phase handlers)
//  12 routines waiting for the end of the frame
//  13 deferred destroys, and the activation of a scene whose asynchronous load finished
// Phase handlers let other platform areas (input, UI, tweens, web, render) join the loop without
// the core knowing them; handlers of one phase run in the order they were added.
//
// Time: a virtual clock for tests and --fast runs (each StepFrame(dt) advances scaled, unscaled and
// real time by dt; AdvanceRealTime lets a test spend real time inside a frame), a real clock for
// runs (real time is live). Scaled and unscaled time are sampled once per frame.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/object.h"
#include "platform/core/routine.h"
#include "platform/core/scene.h"

namespace vd {

enum class Phase : int {
  Input = 3,
  UIEvents = 4,
  PlatformMessages = 5,
  Invokes = 9,
  Render = 11,
};

class Time {
 public:
  static float time();
  static double timeAsDouble();
  static float deltaTime();
  static float unscaledTime();
  static double unscaledTimeAsDouble();
  static float unscaledDeltaTime();
  // Live in real-clock runs; in virtual runs advanced by frames and AdvanceRealTime.
  static float realtimeSinceStartup();
  static double realtimeSinceStartupAsDouble();
  static float timeScale();
  static void SetTimeScale(float scale);
  static int frameCount();
  static float fixedDeltaTime();
  static void SetFixedDeltaTime(float dt);
  static float fixedTime();
  static float maximumDeltaTime();
};

enum class SkinWeights { OneBone = 1, TwoBones = 2, FourBones = 4, Unlimited = 255 };

// Application settings and notices. Settings are recorded; those that mean something here are
// honoured (the real-clock loop paces itself to targetFrameRate when vSyncCount is 0).
class Application {
 public:
  static bool runInBackground();
  static void SetRunInBackground(bool v);
  static int targetFrameRate();  // -1: as fast as possible
  static void SetTargetFrameRate(int fps);
  static bool isPlaying();
  static bool isQuitting();
  static std::string platform();  // "LinuxPlayer"
  static std::string version();
  static void SetVersion(std::string v);
  static std::string identifier();
  static void SetIdentifier(std::string id);
  static std::string systemLanguage();  // from the locale environment, e.g. "ChineseSimplified"
  static std::string deviceUniqueIdentifier();

  // Folders: read-only content, persistent data, temporary cache.
  static const std::string& streamingAssetsPath();
  static const std::string& persistentDataPath();
  static const std::string& temporaryCachePath();
  static void SetFolders(std::string streamingAssets, std::string persistentData, std::string temporaryCache);

  // Subscriptions to the low-memory notice; answer a token for removal.
  static int AddLowMemoryListener(std::function<void()> listener);
  static void RemoveLowMemoryListener(int token);
  static int AddQuittingListener(std::function<void()> listener);

  // Asks the loop to stop after the current frame; the quit notices run then.
  static void Quit();

  // Unloads every asset that nothing references (areas register the work); completes at the end
  // of the frame in which it was asked.
  static std::shared_ptr<AsyncOperation> UnloadUnusedAssets();
  static void AddUnloadUnusedAssetsHandler(std::function<void()> handler);
  // Returns memory that nothing uses to the system.
  static void CollectGarbage();
};

class QualitySettings {
 public:
  static int vSyncCount();
  static void SetVSyncCount(int n);
  static SkinWeights skinWeights();
  static void SetSkinWeights(SkinWeights w);
};

class Screen {
 public:
  static constexpr int NeverSleep = -1;
  static constexpr int SystemSetting = -2;
  static int sleepTimeout();
  static void SetSleepTimeout(int t);
  static int width();
  static int height();
  static void SetResolution(int w, int h);
};

class Scene {
 public:
  const std::string& name() const { return name_; }
  bool isLoaded() const { return loaded_; }
  const std::vector<SceneObject*>& roots() const { return roots_; }
  std::vector<SceneObject*> GetRootSceneObjects() const { return roots_; }
  int handle() const { return handle_; }

  // Engine-internal state; not for use outside platform/core.
  friend class Engine;
  friend class SceneObject;
  friend class Transform;
  std::string name_;
  std::vector<SceneObject*> roots_;
  int handle_ = 0;
  bool loaded_ = false;
};

class SceneManager {
 public:
  using Source = std::function<std::optional<nlohmann::json>(const std::string& name)>;
  // Scene sources are asked in order of addition; the built-in source (Resources "Scenes/<name>")
  // is always asked last.
  static void AddSource(Source source);
  static void ClearSources();
  // Replaces the loaded scenes at once; false (and a log line) when no source has the scene.
  static bool LoadScene(const std::string& name);
  // Loads in the background; the scene replaces the loaded ones at the end of the next frame
  // (while allowSceneActivation is true). Null when no source has the scene.
  static std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& name);
  static Scene* GetActiveScene();
  static int AddSceneLoadedListener(std::function<void(Scene&)> listener);
  // Builds an object tree (scene-file form) under the parent (or as a root of the active scene).
  static SceneObject* Instantiate(const nlohmann::json& objectTree, Transform* parent = nullptr);
};

// Platform messages: (object name, method, text) posted from any thread and delivered by the frame
// loop, only to handlers registered for that object and method; a message without a handler is
// logged and dropped.
class PlatformMessages {
 public:
  using Handler = std::function<void(const std::string& text)>;
  static void Post(std::string objectName, std::string method, std::string text);
  static int Register(std::string objectName, std::string method, Handler handler);
  static void Unregister(int token);
  static void Deliver();
  static size_t Pending();
};

struct RunOptions {
  std::optional<int> frames;
  std::optional<double> seconds;
  bool fast = false;  // virtual clock at 1/60 s per frame
};

class Engine {
 public:
  static Engine& Get();
  // Destroys every object and scene and starts afresh with the clocks at 0 (tests).
  static void Reset();

  // One frame with the virtual clock advanced by dt (seconds).
  void StepFrame(float dt);
  // One frame on the real clock.
  void StepFrameReal();
  // Runs frames until asked to quit or a limit is reached; runs the quit notices at the end.
  int Run(const RunOptions& options);
  // Virtual clock: spend real time inside the current frame (for budgets measured in real time).
  void AdvanceRealTime(double seconds);
  bool virtualClock() const { return virtualClock_; }
  void SetVirtualClock(bool v) { virtualClock_ = v; }

  int AddPhaseHandler(Phase phase, std::function<void()> handler);
  void RemovePhaseHandler(int token);

  // Application notices, as the platform sends them.
  void SendPause(bool paused);
  void SendFocus(bool focused);
  void SendLowMemory();
  // Runs the quit notices now (OnApplicationQuit on every component, quitting listeners).
  void SendQuit();
  void RequestQuit() { quitRequested_ = true; }
  bool quitRequested() const { return quitRequested_; }
  bool inFrame() const { return inFrame_; }

  // Counts, for tests and benchmarks.
  size_t ObjectCount() const;
  size_t RoutineCount() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  Engine();
  ~Engine();
  std::unique_ptr<Impl> impl_;
  bool virtualClock_ = true;
  bool inFrame_ = false;
  std::atomic<bool> quitRequested_{false};
  friend class SceneObject;
  friend class Component;
  friend class Transform;
};

}  // namespace vd
