#pragma once
// ZV::Util::IUpdateHandler: receives the content updater's reports (the game shell's update
// screen implements it). Called on the main thread only. Operations in slot order; "when" is when
// the updater calls them.
//
// After OnBeginDownloadBundles, OnDownloadBundlesError and OnUpdateError the updater waits until
// the handler sets the updater's Continue (ZV::ZVGameUpdater::SetContinue), at once or later.
#include <optional>
#include <string>

#include "content/bundle_downloader.h"
#include "content/zv_game_updater.h"

namespace ZV::Util {

class IUpdateHandler {
 public:
  virtual ~IUpdateHandler() = default;

  // 0, 1, 2: never called by the updater.
  virtual void OnBeginUpdate() = 0;
  virtual void OnCheckUpdate() = 0;
  virtual void OnBreakUpdate(ZVGameUpdater::ErrorCode error) = 0;
  // 3: offline mode, the reply demands an application update.
  virtual void OnApplicationUpdate(const std::string& url, const std::string& message) = 0;
  // 4: online mode, the reply demands an application update; the update then ends.
  virtual void OnApplicationForceUpdate(const std::string& url, const std::string& message) = 0;
  // 5: before the download; the updater then waits for Continue.
  virtual void OnBeginDownloadBundles(int totalFile, float totalMegabytes) = 0;
  // 6: once per frame while the download runs without error. progress is the current file's
  // fraction (0 to 1), totalProgress the whole download's.
  virtual void OnDownloadBundlesProgressChanged(int currentIndex, float progress, float totalProgress) = 0;
  // 7: the downloader reports an error; the updater waits for Continue.
  virtual void OnDownloadBundlesError(Bundle::BundleDownloader::ErrorCode error) = 0;
  // 8: every file is downloaded and checked.
  virtual void OnFinishDownloadBundles() = 0;
  // 9: a protected step ended with an error; the updater waits for Continue, then runs it again.
  virtual void OnUpdateError(ZVGameUpdater::ErrorCode error) = 0;
  // 10: the reply holds a non-empty "force_code".
  virtual void OnReceiveServerCommand(const std::string& command) = 0;
  // 11: a manifest is installed; the update is over.
  virtual void OnFinishUpdate() = 0;
  // 12: asked before the update request; a non-empty answer replaces the configured channel.
  virtual std::optional<std::string> GetPackChannel() = 0;
};

}  // namespace ZV::Util
