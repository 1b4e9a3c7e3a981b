#pragma once
// ZV::ZVGameUpdater: brings the game's content up to date at start-up and reports every step to
// its handler (ZV::Util::IUpdateHandler, update_handler.h).
//
// The updater's own engineer completes this header and replaces zv_game_updater.cpp: manifests,
// the update request, the download and the move are theirs. What is here is the part that the
// update screen (shell/game_update_mgr.h) uses and the update state will use:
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
#include <optional>
#include <string>

#include "foundation/singleton.h"

namespace ZV {

namespace Util {
class IUpdateHandler;
}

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

 protected:
  friend class Singleton<ZVGameUpdater>;
  ZVGameUpdater() = default;

 private:
  Util::IUpdateHandler* m_UpdateHandler = nullptr;
  bool m_IsOnlineGame = false;
  std::string m_ResourceID;
  std::string m_UpdateURL;
  std::optional<std::string> m_DebugURL;
  bool m_Continue = false;
  bool m_BreakUpdate = false;
  ErrorCode m_UpdateError = ErrorCode::None;
};

}  // namespace ZV
