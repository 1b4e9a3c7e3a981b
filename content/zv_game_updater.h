#pragma once
// ZV::ZVGameUpdater: brings the game's content up to date at start-up and reports every step to
// its handler (ZV::Util::IUpdateHandler, update_handler.h).
//
// The update, on ZV::CoroutineManager: read the built-in manifest (BundleWWWStreamingPath) and the
// installed one (BundlePersistentPath); POST the update request to UpdateURL (form "resource_id",
// "version", "channel"); from the reply's "data" take the download address and hosts and GET the
// server manifest; decide for every server record whether a local copy serves; download the rest
// with ZV::Bundle::BundleDownloader; move the downloaded files into the installed folder; install
// the manifest (ZV::Bundle::InstallBundleManifest) and write it to BundlePersistentPath +
// "BundleManifest.dat". Analytics steps 2 to 10 of "GameProcedure" go out on the way.
//
// Rules:
// - Online mode: every failure is reported (OnUpdateError, OnDownloadBundlesError) and retried
//   after Continue, without limit. Offline mode: a failed update request or server manifest is no
//   error, and the update falls back to the installed manifest when it is not older than the
//   built-in one and all its bundles load, else to the built-in manifest.
// - A local copy serves when its record's AssetsCRC text equals the server's (ignoring case) and,
//   for an installed or downloaded copy, its file is there with the server record's size;
//   otherwise only an installed or earlier downloaded file with the record's size and MD5 that
//   loads as a bundle serves. Everything else is downloaded.
// - Addresses from the reply must be http or https (a bare "host/path" download address becomes
//   "https://host/path"); a download address that is not is a bad reply (ServerHotfixConfig), a
//   host that is not is left out. The index name is percent-encoded as one path segment.
//   "download_path" is taken off the download address only where it ends it.
// - The MD5 of a local copy is taken on a worker thread; the update waits for it frame by frame.
// - A downloaded file that went missing before the move is downloaded again (its record goes back
//   to Server, and the download and the move run once more for what is missing), unless the
//   installed file already has the record's size and MD5 and loads. A failed move is an error
//   (MoveBundle). The moved files and their folder are flushed to the disk before the manifest is
//   written (a failed flush is a MoveBundle error too). The installed manifest is replaced
//   atomically; a failed write is logged and the installed manifest stays as it was.
// - A JSON null in "data" counts as absent; other non-text values are used as their JSON text.
//
// What the update screen (shell/game_update_mgr.h) and the update state use:
// - the error codes reported through OnUpdateError;
// - the settable properties (a property X is read with X() and set with SetX);
// - BeginUpdate and IsUpdating. Both are virtual so that the screen's tests can stand a fake
//   updater in for the service.
//
// Contract of the handler's answers: after OnBeginDownloadBundles, OnDownloadBundlesError and
// OnUpdateError the updater sets Continue to false and waits, frame by frame, until the handler
// (at once or later, e.g. from a retry button) sets it to true.
// Contract of BeginUpdate: starts the update task; while an update runs (IsUpdating) it starts
// nothing. IsUpdating is true from BeginUpdate until the update task has ended (after
// OnFinishUpdate, or after OnApplicationForceUpdate in online mode).
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/coroutine_manager.h"
#include "foundation/singleton.h"
#include "platform/core/routine.h"

namespace ZV {

namespace Util {
class IUpdateHandler;
}
namespace Bundle {
class BundleData;
class BundleManifest;
}  // namespace Bundle

class ZVGameUpdater : public Singleton<ZVGameUpdater> {
 public:
  enum class ErrorCode : int32_t {
    None = 0,
    AppData = 1,               // the built-in manifest cannot be read
    Network = 2,               // no update address, no reply, or no server manifest
    ServerHotfixConfig = 3,    // the reply is not an object with an object "data"
    ServerBundleManifest = 4,  // the server manifest cannot be parsed
    ServerMissingHotFix = 5,   // never raised
    DownloadBundle = 6,        // never raised
    MoveBundle = 7,            // moving a downloaded file failed
  };

  static constexpr const char* kResourceID = "resource_id";
  static constexpr const char* kVersion = "version";
  static constexpr const char* kChannel = "channel";
  static constexpr const char* kData = "data";
  static constexpr const char* kForceUpdateURL = "force_url";
  static constexpr const char* kForceUpdateContent = "force_content";
  static constexpr const char* kDownloadURL = "download_url";
  static constexpr const char* kServerCommand = "force_code";
  static constexpr const char* kIndexFileName = "index_name";
  static constexpr const char* kCDNList = "cdn_list";
  static constexpr const char* kDownloadPath = "download_path";
  static constexpr uint32_t c_NetworkMaxRetryTimes = 5;
  static constexpr float c_NetworkTimeOut = 5.0f;

  // Makes sure that the installed and the download folders exist (their contents stay).
  void Init() override;
  // Forgets the manifests and the download list.
  void UnInit() override;

  // Receives every report; set before BeginUpdate. Not owned: whoever sets it clears it before
  // the handler goes away.
  Util::IUpdateHandler* UpdateHandler() const { return m_UpdateHandler; }
  void SetUpdateHandler(Util::IUpdateHandler* handler) { m_UpdateHandler = handler; }
  bool IsOnlineGame() const { return m_IsOnlineGame; }
  void SetIsOnlineGame(bool v) { m_IsOnlineGame = v; }
  const std::string& ResourceID() const { return m_ResourceID; }
  void SetResourceID(std::string v) { m_ResourceID = std::move(v); }
  const std::string& UpdateURL() const { return m_UpdateURL; }
  void SetUpdateURL(std::string v) { m_UpdateURL = std::move(v); }
  // Settable; has no effect on the update. Empty (none) at creation.
  const std::optional<std::string>& DebugURL() const { return m_DebugURL; }
  void SetDebugURL(std::optional<std::string> v) { m_DebugURL = std::move(v); }
  // The handler's answer: go on after the download announcement, or retry after an error.
  bool Continue() const { return m_Continue; }
  void SetContinue(bool v) { m_Continue = v; }
  // Read only in offline mode after a download error: true ends the download instead of retrying.
  bool BreakUpdate() const { return m_BreakUpdate; }
  void SetBreakUpdate(bool v) { m_BreakUpdate = v; }
  ErrorCode UpdateError() const { return m_UpdateError; }
  void SetUpdateError(ErrorCode v) { m_UpdateError = v; }

  virtual void BeginUpdate();
  virtual bool IsUpdating() const;

  // What the body of an update reply asks for, as ReadUpdateReply reads it.
  struct UpdateReply {
    // JSON with an object "data"; when false nothing below is read.
    bool readable = false;
    // "force_url" and "force_content": a non-empty address asks for an application update, and then
    // nothing after it is read.
    std::string forceURL;
    std::string forceMessage;
    // "force_code", empty for none.
    std::string command;
    // The manifest's name, percent-encoded as one path segment.
    std::string indexName;
    // False for a "download_url" that is not http or https.
    bool addressOK = true;
    // A good "download_url" was there; only then are the hosts and the relative path read.
    bool hasDownload = false;
    std::string sourceURL;
    std::vector<std::string> cdnUrls;
    std::string cdnRelativePath;
    // The error the update reports for this reply: ServerHotfixConfig when it is not readable or its
    // download address is bad, else None.
    ErrorCode Fault() const { return readable && addressOK ? ErrorCode::None : ErrorCode::ServerHotfixConfig; }
  };
  // Reads an update reply's body; `from` names the server in the error lines (one line per fault).
  static UpdateReply ReadUpdateReply(std::string_view body, const std::string& from);

  // State of the update, for reading.
  const std::shared_ptr<Bundle::BundleManifest>& BuiltinBundleManifest() const { return m_BuiltinBundleManifest; }
  const std::shared_ptr<Bundle::BundleManifest>& PersistentBundleManifest() const { return m_PersistentBundleManifest; }
  const std::shared_ptr<Bundle::BundleManifest>& ServerBundleManifest() const { return m_ServerBundleManifest; }
  const std::shared_ptr<Bundle::BundleManifest>& CurrentBundleManifest() const { return m_CurrentBundleManifest; }
  const std::string& SourceURL() const { return m_SourceURL; }
  const std::vector<std::string>& CDNUrls() const { return m_CDNUrls; }
  const std::string& CDNRelativePath() const { return m_CDNRelativePath; }
  const std::vector<std::shared_ptr<Bundle::BundleData>>& DownloadList() const { return m_DownloadList; }
  bool DownloadBundleOK() const { return m_DownloadBundleOK; }
  bool IsForceUpdate() const { return m_IsForceUpdate; }

 protected:
  friend class Singleton<ZVGameUpdater>;
  ZVGameUpdater() = default;

 private:
  using Step = vd::Routine (*)(std::shared_ptr<ZVGameUpdater>);
  static vd::Routine UpdateTask(std::shared_ptr<ZVGameUpdater> self);
  static vd::Routine ProtectedExecute(std::shared_ptr<ZVGameUpdater> self, Step step);
  static vd::Routine LoadLocalManifests(std::shared_ptr<ZVGameUpdater> self);
  static vd::Routine FetchServerManifest(std::shared_ptr<ZVGameUpdater> self);
  static vd::Routine DownloadBundles(std::shared_ptr<ZVGameUpdater> self);
  static vd::Routine MoveAndCheckBundles(std::shared_ptr<ZVGameUpdater> self);
  // Decides for every record of the server manifest whether a local copy serves; the rest goes to
  // the download list with the location Server.
  static vd::Routine DecideLocations(std::shared_ptr<ZVGameUpdater> self, std::shared_ptr<Bundle::BundleManifest> local);
  void FallbackManifest();
  // Takes the download address, hosts and index name from the reply's "data" into `reply`; false
  // for an address that is not http or https.
  static bool ReadDownloadAddress(const nlohmann::json& data, UpdateReply& reply);
  // A failure of the update request or the server manifest: an error only in online mode.
  void FailOnline(ErrorCode error);

  Util::IUpdateHandler* m_UpdateHandler = nullptr;
  bool m_IsOnlineGame = false;
  std::string m_ResourceID;
  std::string m_UpdateURL;
  std::optional<std::string> m_DebugURL;
  bool m_Continue = false;
  bool m_BreakUpdate = false;
  ErrorCode m_UpdateError = ErrorCode::None;

  std::shared_ptr<Bundle::BundleManifest> m_BuiltinBundleManifest;
  std::shared_ptr<Bundle::BundleManifest> m_PersistentBundleManifest;
  std::shared_ptr<Bundle::BundleManifest> m_ServerBundleManifest;
  std::shared_ptr<Bundle::BundleManifest> m_CurrentBundleManifest;
  std::string m_SourceURL;
  std::vector<std::string> m_CDNUrls;
  std::string m_CDNRelativePath;
  std::string m_IndexName;
  std::vector<std::shared_ptr<Bundle::BundleData>> m_DownloadList;
  // Bundles moved into the persistent folder whose flush to the disk has not yet succeeded.
  std::vector<std::string> m_UnflushedBundles;
  CoroutineManager::Handle m_CoroutineDownload;
  bool m_DownloadBundleOK = false;
  bool m_IsForceUpdate = false;
  bool m_Updating = false;
};

}  // namespace ZV
