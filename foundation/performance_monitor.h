#pragma once
// ZV::PerformanceMonitor: once a minute posts the build, the device, a smoothed frame rate and
// three memory figures as a url-encoded form to an address the scripts set.
//
// Rules:
// - Start overwrites every descriptive field from the configuration and the platform, except a
//   code name set earlier (an empty one becomes the application's product name).
// - The address is tested when the monitoring routine starts (none: the routine ends for good, an
//   address set later has no effect) and before each post (none: that post is skipped). An
//   address that is not http or https posts nothing (one line, once).
// - Every 60 s of game time (the shared wait): "time" is the ceiling of the real seconds since
//   start / 60, "memory" the allocator's bytes, "mono" the script state's heap in bytes, read
//   without a collection. The post is waited for (at most kPostWait seconds of unscaled time);
//   its result and reply are not looked at and nothing is logged about them.
// - Per frame: deltaTime += (unscaled frame time - deltaTime) * 0.1; fps = 1 / deltaTime.
// Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/singleton_manager.h"
#include "platform/core/routine.h"

namespace ZV {

class PerformanceMonitor : public SingletonManager<PerformanceMonitor> {
 public:
  static constexpr const char* kServiceName = "ZV.PerformanceMonitor";
  std::string TypeName() const override { return kServiceName; }
  static constexpr float kSampleInterval = 60.0f;
  static constexpr float kPostWait = 60.0f;

  std::string codeName;
  std::string version;
  std::string channel;
  std::string deviceModel;
  std::string operatingSystem;
  std::string identify;
  std::string graphicsDeviceName;
  std::string url;
  int32_t time = 0;
  float fps = 0;
  int64_t memory = 0;
  int64_t mono = 0;
  float deltaTime = 0.016666668f;

  void SetCodeName(std::string v) { codeName = std::move(v); }
  void SetVersion(std::string v) { version = std::move(v); }
  void SetChannel(std::string v) { channel = std::move(v); }
  void SetIdentify(std::string v) { identify = std::move(v); }
  void SetURL(std::string v) { url = std::move(v); }
  float FPS() const { return fps; }

  void Start() override;
  void Update() override;

  // The form of the current sample, fields in their order.
  std::vector<std::pair<std::string, std::string>> Form() const;

  // Where the figures come from; tests replace them. The defaults: the allocator's bytes, the
  // script state's heap bytes.
  static inline std::function<int64_t()> memorySource;
  static inline std::function<int64_t()> heapSource;
  static int64_t AllocatorBytes();
  static int64_t ScriptHeapBytes();

 private:
  static vd::Routine Monitor(vd::Ref<PerformanceMonitor> self);
  static vd::Routine Upload(vd::Ref<PerformanceMonitor> self);
  void Sample();
  bool refusedAddressLogged_ = false;
};

}  // namespace ZV
