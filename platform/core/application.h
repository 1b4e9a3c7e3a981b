#pragma once
// Application settings and notices, quality settings, the screen.
#include <functional>
#include <memory>
#include <string>

#include "platform/core/routine.h"

namespace vd {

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
  // The device as this application knows it: HMAC-SHA256 of /etc/machine-id keyed with the
  // application identifier, its first 16 bytes as 32 lower-case hex digits. Never the raw machine
  // ID, and another application on the same machine gets another value.
  static std::string deviceUniqueIdentifier();
  static std::string productName();
  static void SetProductName(std::string name);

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

  // Orientation: 0 undefined, 1 portrait, 2 portrait upside down, 3 landscape left, 4 landscape
  // right, 5 automatic (the device turns among the sides allowed by the four flags). A fixed
  // orientation of the other shape than the screen's turns the screen: width and height swap at
  // the start of the next frame (a later call in the same frame decides). Numbers outside 0..5
  // are refused (false, nothing changed).
  static int orientation();
  static bool SetOrientation(int orientation);
  static bool autorotateToPortrait();
  static bool autorotateToPortraitUpsideDown();
  static bool autorotateToLandscapeLeft();
  static bool autorotateToLandscapeRight();
  static void SetAutorotate(bool landscapeLeft, bool landscapeRight, bool portrait, bool portraitUpsideDown);
  // Swaps width and height when a turn is due; the frame loop calls it as a frame starts.
  static void ApplyPendingTurn();
  // Orientation 0, every side allowed, no turn due (tests).
  static void ResetOrientation();
};

}  // namespace vd
