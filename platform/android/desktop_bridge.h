#pragma once
// The bridge of the Linux build: it answers the Java calls that Linux can answer and says, once
// per kind of call, what it cannot do (docs/desktop-bridge.md lists the behaviour).
//
// - Device facts: the model from the firmware's product name (else "Linux <machine>"), the OS
//   release from /etc/os-release (else the kernel's name and release), the package name from the
//   application identifier.
// - Runtime permissions are granted at once: the answer is posted as the platform message
//   "GrantPermissionCallback" to "SingletonManagers", as the device would. The permission to
//   change system settings is never held; the brightness setting cannot be read or written.
// - Files: copying (through a temporary file and a rename); zip archives with libzip. Unzipping
//   checks every entry first and refuses the whole archive when an entry would land outside the
//   target folder (absolute, "..", a drive name, a link). The filter keeps the entries whose name
//   begins with it (all when empty).
// - Battery from /sys/class/power_supply when a battery is present; without one the battery
//   broadcast is null.
// - Clipboard, toasts and share sheets become log lines. Links open with xdg-open, started
//   without a shell, and only for http and https.
// - The date picker answers the origin date; the image picker answers "no image".
// - The publishing and ads SDKs on the game's activity are answered by DesktopSdk
//   (platform/android/desktop_sdk.h), with the platform messages the device would post.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/android/bridge.h"
#include "platform/android/desktop_sdk.h"

namespace vd::android {

class DesktopBridge final : public Bridge {
 public:
  struct Options {
    std::string powerSupplyRoot = "/sys/class/power_supply";
    // Starts a program with its arguments (argv[0] is searched on PATH); answers false when it
    // could not be started. The default uses posix_spawnp, never a shell.
    std::function<bool(const std::vector<std::string>& argv)> launcher;
  };

  DesktopBridge();
  explicit DesktopBridge(Options options);

  JValue Invoke(const JCall& call) override;
  void RunOnUiThread(const JObjectPtr& activity, std::function<void()> work) override;

  // Zip helpers, also used on their own. Each answers false with one error line on failure.
  static bool Unzip(const std::string& zipPath, const std::string& targetFolder, const std::string& filter);
  static bool Zip(const std::string& sourcePath, const std::string& zipPath);
  static bool CopyFile(const std::string& source, const std::string& destination);

 private:
  using Handler = std::function<JValue(const JCall&)>;
  void Define(const std::string& key, Handler h);
  void DefineAll();
  // Logs the line the first time this key comes.
  void SayOnce(const std::string& key, const std::string& line);
  JValue Battery();
  JValue StartActivity(const JCall& call);

  Options options_;
  std::unordered_map<std::string, Handler> handlers_;
  std::set<std::string> said_;
  JObjectPtr activity_;
  int32_t datePickDone_ = 0;
  int32_t imagePickDone_ = 0;
  DesktopSdk sdk_;
};

}  // namespace vd::android
