#pragma once
// vandorill::GameUpdateMgr: the start scene's update screen ("UIRoot/UpdatePanel").
//
// During the content update it is the updater's handler: each report becomes a status line from
// the built-in texts (ZV::Conf::ZVLocalize), every failure a tip whose button retries (sets the
// updater's Continue and hides the tip), and the end of the update game event 12. During loading
// it shows the texts and progress of game events 13 and 14 and hides its own object on event 15.
//
// Scene fields: the references to the panel's parts, each a path from the screen's object
// (platform/ui/object_path.h), resolved when the screen is created:
//   "stateText" (Text), "progressBar" (Slider, range 0 to 100), "TipPanel" (object),
//   "TipContent" (Text), "TipButtonText" (Text), "TipButton" (Button), "debugPanel" (object),
//   "abServerInput" (InputField), "okButton", "cancelButton", "alwaysCancelButton" (Buttons).
// A reference that does not resolve is logged once at creation; what it would show is then skipped.
//
// Created (Awake): removes the click listeners added by code to the three debug buttons (those of
// the scene stay), empties the server input, hides the debug panel and the tip, and adds its
// handlers of events 13, 14 and 15 to the game event bus; OnDestroy removes them, and clears the
// updater's handler when that is still this screen.
//
// The forced application update's tip button opens the address only when it is an http or https
// address (ZV::Util::IsWebAddress; through ZV::Util::OpenURL, never a shell), then quits.
// ShowDebugPanel never starts a second update while one runs.
// Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "content/update_handler.h"
#include "platform/core/scene.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "shell/event_args.h"

namespace vandorill {

class GameUpdateMgr final : public vd::Behaviour, public ZV::Util::IUpdateHandler {
 public:
  // Name of the text preference that ShowDebugPanel reads.
  static constexpr const char* K_ALWAYS_CANCEL = "kAlwaysCancel";

  std::string TypeName() const override { return "vandorill.GameUpdateMgr"; }
  void ReadFields(const vd::FieldReader& fields) override;
  void Awake() override;
  void OnDestroy() override;

  // Sets the tip's texts, replaces the button's code-added listeners with the callback, shows it.
  void ShowTipPanel(const std::string& content, const std::string& buttonText, std::function<void()> callback);
  // Sets the updater's Continue and hides the tip.
  void OnClickRetryButton();
  // For a button of the scene: with the preference "kAlwaysCancel" = "true", hides the debug panel
  // and starts the update (unless one runs); otherwise shows the debug panel.
  void ShowDebugPanel();

  // ZV::Util::IUpdateHandler.
  void OnBeginUpdate() override;
  void OnCheckUpdate() override;
  void OnBreakUpdate(ZV::ZVGameUpdater::ErrorCode error) override;
  void OnApplicationUpdate(const std::string& url, const std::string& message) override;
  void OnApplicationForceUpdate(const std::string& url, const std::string& message) override;
  void OnBeginDownloadBundles(int totalFile, float totalMegabytes) override;
  void OnDownloadBundlesProgressChanged(int currentIndex, float progress, float totalProgress) override;
  void OnDownloadBundlesError(ZV::Bundle::BundleDownloader::ErrorCode error) override;
  void OnFinishDownloadBundles() override;
  void OnUpdateError(ZV::ZVGameUpdater::ErrorCode error) override;
  void OnReceiveServerCommand(const std::string& command) override;
  void OnFinishUpdate() override;
  std::optional<std::string> GetPackChannel() override;

  // Game-event handlers (13, 14, 15).
  void OnGameSetUpStateChanged(Event::EventArgs* args);
  void OnGameSetUpProgressChanged(Event::EventArgs* args);
  void OnGameSetUpCompleted(Event::EventArgs* args);

  // The tip messages of the updater's and the downloader's errors (empty for the others).
  static std::string UpdateErrorMessage(ZV::ZVGameUpdater::ErrorCode error);
  static std::string DownloadErrorMessage(ZV::Bundle::BundleDownloader::ErrorCode error);

  // The updater whose Continue, DebugURL and BeginUpdate the screen uses: the service
  // (ZV::ZVGameUpdater::Instance()) unless one is set here (tests stand a fake in; null restores
  // the service). Not owned.
  ZV::ZVGameUpdater* Updater() const;
  void SetUpdater(ZV::ZVGameUpdater* updater) { m_Updater = updater; }

  // References set by the scene.
  vd::Ref<vd::ui::Text> stateText;
  vd::Ref<vd::ui::Slider> progressBar;
  vd::Ref<vd::SceneObject> TipPanel;
  vd::Ref<vd::ui::Text> TipContent;
  vd::Ref<vd::ui::Text> TipButtonText;
  vd::Ref<vd::ui::Button> TipButton;
  vd::Ref<vd::SceneObject> debugPanel;
  vd::Ref<vd::ui::InputField> abServerInput;
  vd::Ref<vd::ui::Button> okButton;
  vd::Ref<vd::ui::Button> cancelButton;
  vd::Ref<vd::ui::Button> alwaysCancelButton;

  int32_t totalFile = 0;  // files of the running download
  std::optional<std::string> debugBundleURL;

 private:
  void SetStateText(const std::string& text);
  void ResolveReferences();

  struct Paths {
    std::string stateText, progressBar, TipPanel, TipContent, TipButtonText, TipButton, debugPanel, abServerInput,
        okButton, cancelButton, alwaysCancelButton;
  } m_Paths;
  ZV::ZVGameUpdater* m_Updater = nullptr;
  bool m_Listening = false;
};

}  // namespace vandorill
