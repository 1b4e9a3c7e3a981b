#pragma once
// ZV::Util::Platform::PlatformUtil: device services over the Java bridge (platform/android):
// device facts, runtime permissions, clipboard, file copies and zip archives, the date picker,
// screen brightness, battery, status-bar height, toasts, the share sheet, links and vibration.
//
// Rules:
// - A service component on the shared service object ("SingletonManagers").
// - Permission answers arrive as the platform message "GrantPermissionCallback" to
//   "SingletonManagers": the request number in decimal, negated when denied.
// - Pickers are polled once per frame through their static "done"; a new pick stops the polling
//   of any earlier one, whose handler is then never called.
// - Brightness, battery level and battery state answer fixed values on failure (0, -1, None);
//   every other Java failure reaches the caller as vd::android::JavaException.
// - The operations that keep no handler are static, so they serve also after the quit notice.
// - The current activity and the battery intent filter are looked up once and kept.
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/assets/asset_types.h"
#include <string>
#include <unordered_map>

#include "foundation/simple_dict.h"
#include "foundation/singleton_manager.h"
#include "platform/android/bridge.h"

namespace ZV::Util::Platform {

enum class BatteryState { None = 0, Charging = 1, NotCharge = 2, Full = 3 };

class PlatformUtil : public SingletonManager<PlatformUtil> {
 public:
  static constexpr const char* kServiceName = "ZV.Util.Platform.PlatformUtil";
  using PermissionHandler = std::function<void(bool granted)>;
  using DatePickHandler = std::function<void(int64_t result)>;

  void Awake() override;
  void OnDestroy() override;

  static std::string AndroidGetDeviceVersion();
  static std::string AndroidGetDeviceName();
  void AndroidGrantPermission(const std::string& permission, PermissionHandler handler);
  static bool AndroidCheckSystemWritePermission(bool requestIfNotGranted);
  // The answer of the device to a permission request (see the rules above).
  void GrantPermissionCallback(const std::string& text);

  static void CopyToClipboard(const std::string& text);
  static bool CopyFile(const std::string& sourcePath, const std::string& destinationPath);
  static bool CopyFileFromStreamingAssets(const std::string& relativePath, const std::string& destinationPath);
  static bool UnzipFile(const std::string& zipFilePath, const std::string& targetFolder, const std::string& filter);
  static bool UnzipFileFromStreamingAssets(const std::string& relativePath, const std::string& targetFolder,
                                    const std::string& filter);
  static bool ZipFile(const std::string& sourcePath, const std::string& destinationPath);

  void DatePick(DatePickHandler handler, int32_t originDate);
  using ImagePickHandler = std::function<void(std::shared_ptr<vd::Texture2D> texture)>;
  // The picked image as a texture that belongs to the handler, or none.
  void ImagePick(bool useCamera, ImagePickHandler handler, int32_t maxSize);
  // True for no texture, and for an 8 x 8 texture whose PNG encoding is the placeholder's.
  static bool isBogus(const vd::Texture2D* texture);
  // True for none, and for bytes equal to the placeholder's PNG encoding.
  static bool isBogus(const std::optional<std::vector<uint8_t>>& bytes);
  static const std::vector<uint8_t>& bogusBytes() { return vd::Texture2D::PlaceholderPNG(); }

  // The system brightness as 0..1; 0 when it cannot be read.
  static float GetSystemBrightness();
  // Written only while the permission to change system settings is held; failures are ignored.
  // A value that is not a number or infinite is refused with an error line.
  static void SetScreenBrightness(float value);
  static int32_t GetStatusBarHeight();
  // Percent; -1 without an activity, on failure or with a scale of 0; 50 when a figure is missing.
  static float GetBatteryLevel();
  static BatteryState GetBatteryState();
  static void MakeToast(const std::string& text);
  static void Share(const std::string& title, const std::string& text, const std::string& imagePath);
  static bool OneKeyJoinQQGroup(const std::string& link);
  static void Vibrate();

  // Local notifications have no effect on this platform.
  void InitNotifications() {}
  void RegisterNotification(int type, const std::string& content, int64_t triggerTime, bool repeat, int unit) {}
  void RegisterNotificationWithEpoch(int type, const std::string& content, int64_t epochSeconds, bool repeat, int unit) {}
  void RegisterNotificationInSeconds(int type, const std::string& content, int64_t seconds, bool repeat, int unit) {}
  void ClearAllNotification(int typeCount) {}
  // Operations of another platform, inert here.
  bool iOSNativeReview() { return false; }
  bool iOSForceToSpeaker() { return false; }
  void iOSGrantMediaPermission(int type, const PermissionHandler& handler) {
    if (handler) handler(false);
  }
  void iOSSaveToAlbum(const std::string& path) {}

  // Tests only: forget the service and the Java objects kept for the process.
  static void ResetForTests();

  // Request number -> handler; request numbers count up from 1, so the map stays sorted.
  DataStructure::SimpleDict<PermissionHandler> permissionHandlers{5};
  DatePickHandler dateHandler;
  ImagePickHandler imageHandler;

 private:
  static const vd::android::JObjectPtr& Activity();
  static vd::android::JObjectPtr BatteryIntent();
  vd::Routine PollDatePick();
  vd::Routine PollImagePick();

  static inline vd::android::JObjectPtr currentActivity;
  static inline vd::android::JObjectPtr intentFilter;
  static inline vd::android::JObjectPtr batteryIntent;
  int messageToken_ = 0;
};

}  // namespace ZV::Util::Platform
