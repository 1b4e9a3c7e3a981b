/*
 * Drives the update screen: it shows the updater's progress as localized text and reports errors
 * in a tip panel whose button lets the player retry. Widgets are named by paths in the scene data
 * and looked up in Awake; a widget that is not found is logged once there and skipped wherever it
 * would be used. The updater calls the handler methods directly, while set-up progress arrives
 * over the event bus between Awake and OnDestroy. Both sources end up in the same state text.
 */
#include "shell/game_update_mgr.h"

#include <algorithm>
#include <cmath>

#include "content/open_url.h"
#include "foundation/scene_extensions.h"
#include "foundation/zv_localize.h"
#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/preferences.h"
#include "platform/ui/object_path.h"
#include "shell/event_manager.h"

namespace vandorill {

namespace {
using Localize = ZV::Conf::ZVLocalize;
using Bus = EventManager;
using EC = Constants::EventConstants;

// A fraction as a whole percent, halves to the even neighbour. Values that are no number count as
// 0 and huge ones are held inside the integer range, so the conversion is always defined.
int32_t PercentOf(float fraction) {
  // With the default rounding mode 0.125 gives 12.5 and so 12, while 0.375 gives 37.5 and so 38.
  float percent = std::nearbyint(fraction * 100.0f);
  if (std::isnan(percent)) return 0;
  // 2147483520 is the largest float below 2^31. The integer maximum 2147483647 would round up to
  // 2^31 as a float, and the cast would then be out of range.
  percent = std::clamp(percent, -2147483520.0f, 2147483520.0f);
  return static_cast<int32_t>(percent);
}

void SetActive(const vd::Ref<vd::SceneObject>& go, bool active) { ZVSceneObjectExtension::ZVSetActive(go.get(), active); }
}  // namespace

// Only the path strings are kept here. They become objects in Awake, so the fields have to be read
// before it runs.
void GameUpdateMgr::ReadFields(const vd::FieldReader& f) {
  m_Paths.stateText = f.String("stateText");
  m_Paths.progressBar = f.String("progressBar");
  m_Paths.TipPanel = f.String("TipPanel");
  m_Paths.TipContent = f.String("TipContent");
  m_Paths.TipButtonText = f.String("TipButtonText");
  m_Paths.TipButton = f.String("TipButton");
  m_Paths.debugPanel = f.String("debugPanel");
  m_Paths.abServerInput = f.String("abServerInput");
  m_Paths.okButton = f.String("okButton");
  m_Paths.cancelButton = f.String("cancelButton");
  m_Paths.alwaysCancelButton = f.String("alwaysCancelButton");
}

void GameUpdateMgr::ResolveReferences() {
  const vd::Transform* from = transform();
  auto object = [&](const char* field, const std::string& path, vd::Ref<vd::SceneObject>& out) {
    // An empty path is not looked up but still counts as missing, so it is logged like a wrong
    // one.
    out = path.empty() ? nullptr : vd::ui::ResolvePath(from, path);
    if (!out) vd::Log::Error(std::string("[GameUpdateMgr] scene reference ") + field + " not found: \"" + path + "\"");
  };
  // Works like the lambda above for a component; T is deduced from the reference passed as out, so
  // the member's type decides what is searched for.
  auto component = [&]<class T>(const char* field, const std::string& path, vd::Ref<T>& out) {
    out = path.empty() ? nullptr : vd::ui::ResolveComponent<T>(from, path);
    if (!out) vd::Log::Error(std::string("[GameUpdateMgr] scene reference ") + field + " not found: \"" + path + "\"");
  };
  component("stateText", m_Paths.stateText, stateText);
  component("progressBar", m_Paths.progressBar, progressBar);
  object("TipPanel", m_Paths.TipPanel, TipPanel);
  component("TipContent", m_Paths.TipContent, TipContent);
  component("TipButtonText", m_Paths.TipButtonText, TipButtonText);
  component("TipButton", m_Paths.TipButton, TipButton);
  object("debugPanel", m_Paths.debugPanel, debugPanel);
  component("abServerInput", m_Paths.abServerInput, abServerInput);
  component("okButton", m_Paths.okButton, okButton);
  component("cancelButton", m_Paths.cancelButton, cancelButton);
  component("alwaysCancelButton", m_Paths.alwaysCancelButton, alwaysCancelButton);
}

void GameUpdateMgr::Awake() {
  ResolveReferences();
  // The loop goes over pointers to the members, which lets it test each reference in place and
  // pass over a missing button.
  for (auto* button : {&okButton, &cancelButton, &alwaysCancelButton})
    if (*button) (*button)->onClick().RemoveAllListeners();
  if (abServerInput) abServerInput->SetText("");
  SetActive(debugPanel, false);
  SetActive(TipPanel, false);
  Bus* bus = Bus::Instance();
  // Listening starts only after the widgets are resolved, so no event meets a half-prepared
  // screen. OnDestroy builds the same object and method pairs again to remove them; keep the two
  // lists in step.
  bus->AddListener(EC::SetUpGameStateChanged, Bus::Handler(this, &GameUpdateMgr::OnGameSetUpStateChanged));
  bus->AddListener(EC::SetUpGameProgressChanged, Bus::Handler(this, &GameUpdateMgr::OnGameSetUpProgressChanged));
  bus->AddListener(EC::SetUpGameCompleted, Bus::Handler(this, &GameUpdateMgr::OnGameSetUpCompleted));
  m_Listening = true;
}

void GameUpdateMgr::OnDestroy() {
  // HasInstance is asked first so that Instance is not called at shutdown when the bus is already
  // gone.
  if (m_Listening && Bus::HasInstance()) {
    Bus* bus = Bus::Instance();
    bus->RemoveListener(EC::SetUpGameStateChanged, Bus::Handler(this, &GameUpdateMgr::OnGameSetUpStateChanged));
    bus->RemoveListener(EC::SetUpGameProgressChanged, Bus::Handler(this, &GameUpdateMgr::OnGameSetUpProgressChanged));
    bus->RemoveListener(EC::SetUpGameCompleted, Bus::Handler(this, &GameUpdateMgr::OnGameSetUpCompleted));
  }
  m_Listening = false;
  // The updater must not report to a screen that is gone.
  ZV::ZVGameUpdater* updater = m_Updater ? m_Updater : (ZV::ZVGameUpdater::HasInstance() ? ZV::ZVGameUpdater::Instance() : nullptr);
  // The handler is cleared only if it is still this screen; another one that has registered since
  // then keeps its place.
  if (updater && updater->UpdateHandler() == this) updater->SetUpdateHandler(nullptr);
}

ZV::ZVGameUpdater* GameUpdateMgr::Updater() const { return m_Updater ? m_Updater : ZV::ZVGameUpdater::Instance(); }

void GameUpdateMgr::SetStateText(const std::string& text) {
  if (stateText) stateText->SetText(text);
}

void GameUpdateMgr::ShowTipPanel(const std::string& content, const std::string& buttonText, std::function<void()> callback) {
  if (TipContent) TipContent->SetText(content);
  if (TipButtonText) TipButtonText->SetText(buttonText);
  if (TipButton) {
    // The former callback has to go first, or a second error would leave two callbacks on the
    // button and one click would run both.
    TipButton->onClick().RemoveAllListeners();
    TipButton->onClick().AddListener(std::move(callback));
  }
  SetActive(TipPanel, true);
}

// Sets the updater's continue flag and hides the panel. It does not call BeginUpdate, so what
// happens next is up to the updater.
void GameUpdateMgr::OnClickRetryButton() {
  Updater()->SetContinue(true);
  SetActive(TipPanel, false);
}

void GameUpdateMgr::ShowDebugPanel() {
  // The panel opens unless the stored preference is exactly "true". With "true" the method skips
  // the panel and goes straight to starting an update.
  if (vd::Preferences::GetString(K_ALWAYS_CANCEL) != "true") {
    SetActive(debugPanel, true);
    return;
  }
  debugBundleURL.reset();
  SetActive(debugPanel, false);
  ZV::ZVGameUpdater* updater = Updater();
  // This check comes after the debug address is forgotten and the panel hidden, so both happen
  // even when a running update keeps a new one from starting.
  if (updater->IsUpdating()) {
    vd::Log::Info("[GameUpdateMgr] an update is running; not starting another");
    return;
  }
  updater->SetDebugURL(std::nullopt);
  updater->BeginUpdate();
}

// ---------------------------------------------------------------- handler

void GameUpdateMgr::OnBeginUpdate() { SetStateText(Localize::Get("UPDATE_BEGIN")); }

void GameUpdateMgr::OnCheckUpdate() { SetStateText(Localize::Get("UPDATE_CHECK")); }

void GameUpdateMgr::OnBreakUpdate(ZV::ZVGameUpdater::ErrorCode) {}

void GameUpdateMgr::OnApplicationUpdate(const std::string&, const std::string&) {}

void GameUpdateMgr::OnApplicationForceUpdate(const std::string& url, const std::string& message) {
  // The address is captured by value because the click comes long after this call has returned. An
  // address that IsWebAddress rejects is logged and not opened, but the application quits in both
  // cases.
  ShowTipPanel(message, Localize::Get("UPDATE"), [url] {
    if (ZV::Util::IsWebAddress(url))
      ZV::Util::OpenURL(url);
    else
      vd::Log::Error("[GameUpdateMgr] refused to open the application update address: \"" + url + "\"");
    vd::Application::Quit();
  });
}

void GameUpdateMgr::OnBeginDownloadBundles(int totalFile_, float) {
  Updater()->SetContinue(true);
  SetStateText(Localize::Get("DOWNLOAD_BEGIN"));
  // Kept for the progress text, since the later progress calls bring the file index but not the
  // total.
  totalFile = totalFile_;
}

void GameUpdateMgr::OnDownloadBundlesProgressChanged(int currentIndex, float progress, float) {
  // The file number counts from 1; unsigned addition so that a hostile index cannot overflow.
  auto number = static_cast<int32_t>(static_cast<uint32_t>(currentIndex) + 1u);
  // With index 4, 20 files and a progress of 0.375 the text receives 5, 20 and 38.
  SetStateText(Localize::Get("DOWNLOAD_PROGRESS", number, totalFile, PercentOf(progress)));
}

void GameUpdateMgr::OnDownloadBundlesError(ZV::Bundle::BundleDownloader::ErrorCode error) {
  ShowTipPanel(DownloadErrorMessage(error), Localize::Get("RETRY"), [this] { OnClickRetryButton(); });
}

void GameUpdateMgr::OnFinishDownloadBundles() { SetStateText(Localize::Get("DOWNLOAD_END")); }

void GameUpdateMgr::OnUpdateError(ZV::ZVGameUpdater::ErrorCode error) {
  ShowTipPanel(UpdateErrorMessage(error), Localize::Get("RETRY"), [this] { OnClickRetryButton(); });
}

void GameUpdateMgr::OnReceiveServerCommand(const std::string&) {}

void GameUpdateMgr::OnFinishUpdate() {
  SetStateText(Localize::Get("UPDATE_FINISH"));
  // Handlers run before SendEvent returns, so the finished text is set first and anything they do
  // to the screen comes after it.
  Bus::Instance()->SendEvent(EC::FinishUpdateGame, nullptr);
}

std::optional<std::string> GameUpdateMgr::GetPackChannel() { return std::nullopt; }

std::string GameUpdateMgr::UpdateErrorMessage(ZV::ZVGameUpdater::ErrorCode error) {
  using E = ZV::ZVGameUpdater::ErrorCode;
  switch (error) {
    case E::AppData: return Localize::Get("ERROR_UPDATE_APPDATA");
    case E::Network: return Localize::Get("ERROR_UPDATE_NETWORK");
    case E::ServerHotfixConfig: return Localize::Get("ERROR_UPDATE_SERVERHOTFIXCONFIG");
    case E::ServerBundleManifest: return Localize::Get("ERROR_UPDATE_SERVERBUNDLEMANIFEST");
    case E::ServerMissingHotFix: return Localize::Get("ERROR_UPDATE_SERVERMISSINGHOTFIX");
    case E::DownloadBundle: return Localize::Get("ERROR_UPDATE_DOWNLOADBUNDLE");
    case E::MoveBundle: return Localize::Get("ERROR_UPDATE_MOVEBUNDLE");
    // A code without a message of its own gives an empty text; the tip panel still opens with its
    // retry button.
    default: return {};
  }
}

std::string GameUpdateMgr::DownloadErrorMessage(ZV::Bundle::BundleDownloader::ErrorCode error) {
  using E = ZV::Bundle::BundleDownloader::ErrorCode;
  switch (error) {
    case E::CRCMismatch: return Localize::Get("ERROR_BUNDLE_CRCMISMATCH");
    case E::CreateFile: return Localize::Get("ERROR_BUNDLE_CREATEFILE");
    case E::WriteFile: return Localize::Get("ERROR_BUNDLE_WRITEFILE");
    case E::Network: return Localize::Get("ERROR_BUNDLE_NETWORK");
    default: return {};
  }
}

// ---------------------------------------------------------------- game events

void GameUpdateMgr::OnGameSetUpStateChanged(Event::EventArgs* args) {
  // The cast gives null for null arguments as well as for another argument type, so such events
  // leave the text as it is.
  if (auto* state = dynamic_cast<Event::GameLoadStateArgs*>(args)) SetStateText(state->StateText);
}

void GameUpdateMgr::OnGameSetUpProgressChanged(Event::EventArgs* args) {
  auto* progress = dynamic_cast<Event::GameLoadProgressArgs*>(args);
  // The bar is fed whole percent, not a fraction; a Progress of 130 is shown as 100 and -5 as 0.
  if (progress && progressBar) progressBar->SetValue(static_cast<float>(std::clamp(progress->Progress, 0, 100)));
}

// Only hides the screen's own object. The bus listeners stay registered until OnDestroy.
void GameUpdateMgr::OnGameSetUpCompleted(Event::EventArgs*) { ZVSceneObjectExtension::ZVSetActive(sceneObject(), false); }

}  // namespace vandorill
