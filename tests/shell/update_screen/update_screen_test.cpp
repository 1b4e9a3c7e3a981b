// The update screen of the demo's start scene, driven through its handler interface by a fake
// updater that answers as the content updater does (Continue, BeginUpdate, IsUpdating).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "content/open_url.h"
#include "content/update_handler.h"
#include "foundation/zv_localize.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/preferences.h"
#include "platform/core/resources.h"
#include "platform/ui/ui.h"
#include "shell/event_manager.h"
#include "shell/game_main.h"
#include "shell/game_update_mgr.h"
#include "tests/support/host_reset.h"

namespace {

using vandorill::EventManager;
using vandorill::GameUpdateMgr;
using vandorill::Constants::EventConstants;
namespace Ev = vandorill::Event;
using UpdErr = ZV::ZVGameUpdater::ErrorCode;
using DlErr = ZV::Bundle::BundleDownloader::ErrorCode;
using ZV::Conf::SystemLanguage;
using ZV::Conf::ZVLocalize;

// Stands in for the content updater: the screen answers it through Continue, and ShowDebugPanel
// may start it.
class FakeUpdater final : public ZV::ZVGameUpdater {
 public:
  // Only records the start. Nothing ends the pretended update, so a test that needs an idle
  // updater clears the flag itself.
  void BeginUpdate() override {
    ++begun;
    running = true;
  }
  // Lets a test pretend that an update is under way, without calling BeginUpdate.
  bool IsUpdating() const override { return running; }

  // The updater's side of a failure: Continue cleared, the report, then it waits for Continue.
  void ReportUpdateError(UpdErr e) {
    // Clearing has to come before the report: a handler may answer during the call, and clearing
    // afterwards would wipe out that answer.
    SetContinue(false);
    UpdateHandler()->OnUpdateError(e);
  }
  void ReportDownloadError(DlErr e) {
    SetContinue(false);
    UpdateHandler()->OnDownloadBundlesError(e);
  }

  int begun = 0;
  bool running = false;
};

// Counts the game events the screen sends.
struct BusProbe {
  int finished = 0;
  void OnFinish(Ev::EventArgs*) { ++finished; }
};

// Loads the real start scene, finds its update screen and joins it to the fake updater in both
// directions. Tests then report through the handler interface, the updater's helpers or the event
// bus, and read the outcome from the screen's widgets, the updater's Continue flag and the list of
// opened addresses.
class UpdateScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd::testing::ResetHost();
    vd::Resources::SetRoot(VD_SOURCE_DIR "/demo/content/Resources");
    // The scene names its components by type, so both sets of types must be registered before
    // LoadScene can build them.
    vd::ui::RegisterComponentTypes();
    vandorill::RegisterShellComponentTypes();
    ZVLocalize::ForceSetLanguage(SystemLanguage::English);
    // A stored preference outlives the process that wrote it, and a leftover "true" would make
    // ShowDebugPanel skip the panel.
    vd::Preferences::DeleteKey(GameUpdateMgr::K_ALWAYS_CANCEL);
    // The opener records addresses in place of opening them. It captures this fixture, so TearDown
    // has to take it out before the fixture goes away.
    ZV::Util::SetURLOpener([this](const std::string& url) { opened.push_back(url); });
    {
      // The inner scope ends this capture once the scene is loaded, so tests can start captures of
      // their own.
      vd::ScopedLogCapture log;
      ASSERT_TRUE(vd::SceneManager::LoadScene("StartScene"));
      EXPECT_EQ(log->Texts(vd::LogLevel::Warning), std::vector<std::string>{});  // every reference resolves
    }
    vd::SceneObject* panel = vd::SceneObject::Find("UIRoot/UpdatePanel");
    ASSERT_NE(panel, nullptr);
    screen = panel->GetComponent<GameUpdateMgr>();
    ASSERT_NE(screen, nullptr);
    // Two links are needed: the screen sets Continue through the first, and the updater reports
    // through the second.
    screen->SetUpdater(&updater);
    updater.SetUpdateHandler(screen);
  }
  void TearDown() override {
    // The host is reset while the fake updater still exists, because a dying screen takes itself
    // off its updater.
    vd::testing::ResetHost();
    ZV::Util::SetURLOpener(nullptr);
    vd::Preferences::DeleteKey(GameUpdateMgr::K_ALWAYS_CANCEL);
    vd::Resources::UnloadAll();
  }

  std::string State() const { return screen->stateText->text(); }
  bool TipShown() const { return screen->TipPanel->activeSelf(); }
  // Goes through the UI's click, not the handler, so the result is false when the button can't be
  // pressed, for instance while the tip is hidden.
  bool ClickTip() const { return vd::ui::Click(screen->TipButton.get()); }

  FakeUpdater updater;
  GameUpdateMgr* screen = nullptr;
  std::vector<std::string> opened;
};

TEST_F(UpdateScreenTest, CreationResolvesTheSceneAndHidesTheTipAndDebugPanels) {
  EXPECT_FALSE(screen->TipPanel->activeSelf());
  EXPECT_FALSE(screen->debugPanel->activeSelf());
  EXPECT_EQ(screen->abServerInput->text(), "");
  EXPECT_EQ(screen->progressBar->minValue(), 0);
  // The range of 0 to 100 lets the loading events put their percentage on the bar unscaled.
  EXPECT_EQ(screen->progressBar->maxValue(), 100);
  ASSERT_TRUE(screen->TipContent && screen->TipButtonText && screen->TipButton);
  ASSERT_TRUE(screen->okButton && screen->cancelButton && screen->alwaysCancelButton);
  // The main object stays the first root; the logo panel with its image is there for the splash.
  auto scene = vd::Resources::Load<vd::TextAsset>("Scenes/StartScene");
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(nlohmann::json::parse(scene->text())["objects"][0]["name"], "GameMain");
  vd::SceneObject* logo = vd::SceneObject::Find("UIRoot/LogoPanel");
  ASSERT_NE(logo, nullptr);
  EXPECT_NE(logo->transform()->Find("Logo")->sceneObject()->GetComponent<vd::ui::Image>(), nullptr);
  // The scene's own listener of the debug panel's cancel button stays and works.
  EXPECT_EQ(screen->cancelButton->onClick().GetPersistentEventCount(), 1);
  screen->ShowDebugPanel();
  ASSERT_TRUE(screen->debugPanel->activeSelf());
  EXPECT_TRUE(vd::ui::Click(screen->cancelButton.get()));
  EXPECT_FALSE(screen->debugPanel->activeSelf());
}

TEST_F(UpdateScreenTest, StatusLinesOfTheHandlerRows) {
  BusProbe probe;
  EventManager::Instance()->AddListener(EventConstants::FinishUpdateGame, EventManager::Handler(&probe, &BusProbe::OnFinish));
  // Calls go through the interface, as the updater makes them, and not through the concrete
  // screen.
  ZV::Util::IUpdateHandler& h = *screen;
  struct Row {
    const char* what;
    std::function<void()> report;
    const char* line;  // nullptr: the line stays as it was
  };
  const Row rows[] = {
      {"OnBeginUpdate", [&] { h.OnBeginUpdate(); }, "Checking update info..."},
      {"OnCheckUpdate", [&] { h.OnCheckUpdate(); }, "Getting update info..."},
      {"OnBreakUpdate", [&] { h.OnBreakUpdate(UpdErr::Network); }, nullptr},
      {"OnApplicationUpdate", [&] { h.OnApplicationUpdate("https://store.example/app", "New version"); }, nullptr},
      {"OnBeginDownloadBundles", [&] { h.OnBeginDownloadBundles(4, 12.5f); }, "Downloading game assets..."},
      {"OnFinishDownloadBundles", [&] { h.OnFinishDownloadBundles(); }, "Download finished, checking..."},
      {"OnReceiveServerCommand", [&] { h.OnReceiveServerCommand("reload"); }, nullptr},
      {"OnFinishUpdate", [&] { h.OnFinishUpdate(); }, "Please wait while loading..."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The marker text tells a report that leaves the line alone from one that writes an empty
    // line.
    screen->stateText->SetText("before");
    row.report();
    EXPECT_EQ(State(), row.line ? row.line : "before");
    EXPECT_FALSE(TipShown());
  }
  EXPECT_EQ(probe.finished, 1);  // event 12 comes only with OnFinishUpdate
  // The screen names no pack channel of its own, so the updater gets an empty optional.
  EXPECT_EQ(h.GetPackChannel(), std::nullopt);
  EXPECT_TRUE(opened.empty());

  // The lines follow the language in use.
  ZVLocalize::ForceSetLanguage(SystemLanguage::ChineseSimplified);
  h.OnBeginUpdate();
  EXPECT_EQ(State(), "正在检查游戏更新信息...");
}

TEST_F(UpdateScreenTest, DownloadAnnouncementGoesOnAtOnceAndProgressLinesCountFiles) {
  ZV::Util::IUpdateHandler& h = *screen;
  // Starting from false means that the true below can only come from the announcement.
  updater.SetContinue(false);
  h.OnBeginDownloadBundles(3, 0.75f);
  EXPECT_TRUE(updater.Continue());  // never asked about
  EXPECT_EQ(screen->totalFile, 3);
  struct Step {
    int index;
    float progress;
    const char* line;
  };
  // The index counts from 0 and the line from 1. The percentage is rounded and padded to two
  // places: 0.125 is 12.5 and gives 12, 0.375 is 37.5 and gives 38, 0.625 is 62.5 and gives 62. At
  // 0.999 the line already reads 100%, and NaN reads as 0%.
  const Step steps[] = {
      {0, 0.0f, "Dowloading file 1/3...  0%"},   {0, 0.05f, "Dowloading file 1/3...  5%"},
      {0, 0.125f, "Dowloading file 1/3... 12%"},  // halves go to the even neighbour
      {1, 0.375f, "Dowloading file 2/3... 38%"},  {1, 0.625f, "Dowloading file 2/3... 62%"},
      {2, 0.999f, "Dowloading file 3/3... 100%"}, {2, 1.0f, "Dowloading file 3/3... 100%"},
      {2, std::numeric_limits<float>::quiet_NaN(), "Dowloading file 3/3...  0%"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.line);
    h.OnDownloadBundlesProgressChanged(s.index, s.progress, 0.5f);  // the total is not shown
    EXPECT_EQ(State(), s.line);
  }
  // Progress reports do not move the bar: that belongs to the loading events.
  EXPECT_EQ(screen->progressBar->value(), 0);
  // Values no updater sends still give a line and stay defined.
  h.OnDownloadBundlesProgressChanged(std::numeric_limits<int>::max(), std::numeric_limits<float>::infinity(), 0);
  EXPECT_EQ(State().rfind("Dowloading file ", 0), 0u);
}

TEST_F(UpdateScreenTest, EveryErrorShowsARetryTipWithItsMessage) {
  struct Row {
    const char* what;
    std::function<void()> fail;
    const char* message;
  };
  // Codes without a text, namely the two None values, CDNError and the unknown 42, still bring up
  // the tip, with an empty message. The updater waits for Continue after every report, so a code
  // that showed no tip would leave the user no way to go on.
  const Row rows[] = {
      {"update 0", [&] { updater.ReportUpdateError(UpdErr::None); }, ""},
      {"update 1", [&] { updater.ReportUpdateError(UpdErr::AppData); }, "Game data error. Please reinstall the app."},
      {"update 2", [&] { updater.ReportUpdateError(UpdErr::Network); },
       "Getting update info failed. Please check out the connection."},
      {"update 3", [&] { updater.ReportUpdateError(UpdErr::ServerHotfixConfig); },
       "Illegal update info. Please take a screenshot then contact the custom service."},
      {"update 4", [&] { updater.ReportUpdateError(UpdErr::ServerBundleManifest); },
       "Illegal update data. Please take a screenshot then contact the custom service."},
      {"update 5", [&] { updater.ReportUpdateError(UpdErr::ServerMissingHotFix); },
       "No update data. Please take a screenshot then contact the custom service."},
      {"update 6", [&] { updater.ReportUpdateError(UpdErr::DownloadBundle); },
       "Download failed. Please check out the storage and the connection of your phone."},
      {"update 7", [&] { updater.ReportUpdateError(UpdErr::MoveBundle); },
       "Unzip assets failed. Please check out the permission."},
      {"update 42", [&] { updater.ReportUpdateError(static_cast<UpdErr>(42)); }, ""},
      {"download 0", [&] { updater.ReportDownloadError(DlErr::None); }, ""},
      {"download 1", [&] { updater.ReportDownloadError(DlErr::CRCMismatch); },
       "Assets do not match the server. Please download again."},
      {"download 2", [&] { updater.ReportDownloadError(DlErr::CreateFile); },
       "Creating assets failed.  Please check out the permission."},
      {"download 3", [&] { updater.ReportDownloadError(DlErr::WriteFile); },
       "Writing assets failed.  Please check out the permission."},
      {"download 4", [&] { updater.ReportDownloadError(DlErr::Network); },
       "Downloading assets failed. Please check out the connection."},
      {"download 5", [&] { updater.ReportDownloadError(DlErr::CDNError); }, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    screen->stateText->SetText("status");
    row.fail();
    ASSERT_TRUE(TipShown());
    EXPECT_EQ(screen->TipContent->text(), row.message);
    EXPECT_EQ(screen->TipButtonText->text(), "Retry");
    EXPECT_EQ(State(), "status");  // the status line stays
    // Showing the tip is not an answer: Continue stays false until the button is pressed.
    EXPECT_FALSE(updater.Continue());
    // Pressing RETRY lets the updater go on and hides the tip.
    EXPECT_TRUE(ClickTip());
    EXPECT_TRUE(updater.Continue());
    EXPECT_FALSE(TipShown());
    // Only the latest tip's handler is on the button.
    EXPECT_EQ(screen->TipButton->onClick().listenerCount(), 1);
  }
}

TEST_F(UpdateScreenTest, RetryGoesOnOncePerPressAndAHiddenTipTakesNoPress) {
  updater.ReportUpdateError(UpdErr::Network);
  // The second report must replace the first handler. Were it added, one press would run both.
  updater.ReportUpdateError(UpdErr::Network);  // the retried step failed again before any press
  EXPECT_EQ(screen->TipButton->onClick().listenerCount(), 1);
  ASSERT_TRUE(ClickTip());
  EXPECT_TRUE(updater.Continue());
  // The updater takes the answer (clears Continue as it retries); the hidden button gives no other.
  updater.SetContinue(false);
  EXPECT_FALSE(ClickTip());
  EXPECT_FALSE(updater.Continue());
  // Each press of the operation sets Continue again.
  screen->OnClickRetryButton();
  EXPECT_TRUE(updater.Continue());
  updater.SetContinue(false);
  screen->OnClickRetryButton();
  EXPECT_TRUE(updater.Continue());
  EXPECT_FALSE(TipShown());
}

TEST_F(UpdateScreenTest, ForcedUpdateOpensOnlyWebAddressesAndQuits) {
  struct Row {
    const char* url;
    bool opens;
  };
  // The addresses that open have http or https in either letter case and something after the
  // slashes. Another scheme, a missing scheme, an empty address, nothing after the slashes, a
  // space or a line break is refused.
  const Row rows[] = {
      {"https://store.example/app?id=1", true},
      {"HTTP://store.example/app", true},
      {"http://store.example/app", true},
      {"market://details?id=com.tarnwick.vandorill", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https://store.example/a b", false},
      {"https://store.example/\nrm -rf ~", false},
      {"store.example/app", false},
      {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    // A quit request from the previous row would still stand, so each row starts from a reset
    // engine. That calls for a new scene, and the new screen has to be joined to the updater
    // again.
    vd::Engine::Reset();
    opened.clear();
    ASSERT_TRUE(vd::SceneManager::LoadScene("StartScene"));
    screen = vd::SceneObject::Find("UIRoot/UpdatePanel")->GetComponent<GameUpdateMgr>();
    screen->SetUpdater(&updater);
    updater.SetUpdateHandler(screen);

    // The capture starts after the scene is loaded, so it sees just the forced update and the
    // press.
    vd::ScopedLogCapture log;
    screen->OnApplicationForceUpdate(row.url, "A new version is out.");
    ASSERT_TRUE(TipShown());
    EXPECT_EQ(screen->TipContent->text(), "A new version is out.");
    EXPECT_EQ(screen->TipButtonText->text(), "Update");
    EXPECT_FALSE(vd::Engine::Get().quitRequested());
    ASSERT_TRUE(ClickTip());
    EXPECT_EQ(opened, row.opens ? std::vector<std::string>{row.url} : std::vector<std::string>{});
    // A refused address is logged once and not opened, yet the application quits all the same: the
    // forced update ends the session either way.
    EXPECT_EQ(log->Count("[GameUpdateMgr] refused to open the application update address"), row.opens ? 0u : 1u);
    EXPECT_TRUE(vd::Engine::Get().quitRequested());
  }
}

TEST_F(UpdateScreenTest, ALaterTipReplacesTheForcedUpdateButton) {
  screen->OnApplicationForceUpdate("https://store.example/app", "Update now");
  // The error tip takes over the button, so the press below must retry and must neither open the
  // address nor quit.
  updater.ReportUpdateError(UpdErr::Network);
  ASSERT_TRUE(ClickTip());
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(vd::Engine::Get().quitRequested());
  EXPECT_TRUE(updater.Continue());
}

TEST_F(UpdateScreenTest, TheDefaultOpenerOnlyLogsTheRequest) {
  // A null opener brings back the default one, in place of the recorder that SetUp put in.
  ZV::Util::SetURLOpener(nullptr);
  vd::ScopedLogCapture log;
  ZV::Util::OpenURL("https://store.example/app");
  EXPECT_TRUE(log->Contains("[OpenURL] https://store.example/app"));
}

TEST_F(UpdateScreenTest, LoadingEventsSetTheLineAndTheBarAndHideTheScreen) {
  auto* bus = EventManager::Instance();
  // Argument objects are taken with Get and given back with Recycle. The bus is handed plain
  // pointers, so they are recycled only after the last event that uses them.
  auto state = Ev::TEventArgs<Ev::GameLoadStateArgs>::Get();
  auto progress = Ev::TEventArgs<Ev::GameLoadProgressArgs>::Get();
  // The text is shown exactly as sent: it stays Chinese although the language in use is English,
  // since the sender, not the screen, chooses the words.
  state->StateText = "正在加载基础资源·...";
  bus->SendEvent(EventConstants::SetUpGameStateChanged, state.get());
  EXPECT_EQ(State(), "正在加载基础资源·...");
  // Arguments of another kind, or none, change nothing.
  bus->SendEvent(EventConstants::SetUpGameStateChanged, progress.get());
  bus->SendEvent(EventConstants::SetUpGameStateChanged, nullptr);
  EXPECT_EQ(State(), "正在加载基础资源·...");

  // Values are held to the bar's range, so 150 shows as 100 and -5 as 0. The bar may also move
  // back, from 100 to 0, and it ends at 80, which the mismatched event below must leave alone.
  const std::pair<int, float> bars[] = {{5, 5}, {30, 30}, {150, 100}, {-5, 0}, {100, 100}, {0, 0}, {80, 80}};
  for (auto [sent, shown] : bars) {
    progress->Progress = sent;
    bus->SendEvent(EventConstants::SetUpGameProgressChanged, progress.get());
    EXPECT_EQ(screen->progressBar->value(), shown) << sent;
  }
  bus->SendEvent(EventConstants::SetUpGameProgressChanged, state.get());
  EXPECT_EQ(screen->progressBar->value(), 80);

  // Completion carries no arguments, so here a null pointer is normal input and must still hide
  // the screen.
  bus->SendEvent(EventConstants::SetUpGameCompleted, nullptr);
  EXPECT_FALSE(screen->sceneObject()->activeSelf());
  Ev::TEventArgs<Ev::GameLoadStateArgs>::Recycle(state);
  Ev::TEventArgs<Ev::GameLoadProgressArgs>::Recycle(progress);
}

TEST_F(UpdateScreenTest, ADestroyedScreenIsOffTheBusAndOffTheUpdater) {
  // Immediate destruction runs within this call, so the next line can already check the result.
  // From here on the screen pointer is dangling and must not be used.
  vd::Object::DestroyImmediate(screen->sceneObject());
  EXPECT_EQ(updater.UpdateHandler(), nullptr);
  // A handler left behind would be called on freed memory here (the sanitizer build catches it).
  auto args = Ev::TEventArgs<Ev::GameLoadStateArgs>::Get();
  args->StateText = "late";
  // All three loading events are sent, because each has its own subscription and any one of them
  // could be left behind.
  EventManager::Instance()->SendEvent(EventConstants::SetUpGameStateChanged, args.get());
  EventManager::Instance()->SendEvent(EventConstants::SetUpGameProgressChanged, nullptr);
  EventManager::Instance()->SendEvent(EventConstants::SetUpGameCompleted, nullptr);
  Ev::TEventArgs<Ev::GameLoadStateArgs>::Recycle(args);
  // A new screen registers afresh, without a refused repeat.
  vd::ScopedLogCapture log;
  ASSERT_TRUE(vd::SceneManager::LoadScene("StartScene"));
  // The bus logs this text when it refuses a listener it already holds, so its absence shows that
  // the old screen's entries are gone.
  EXPECT_FALSE(log->Contains("Repeat add listener"));
}

TEST_F(UpdateScreenTest, DebugPanelByThePreferenceNeverStartsASecondUpdate) {
  struct Row {
    const char* pref;  // nullptr: not set
    bool running;
    bool panelShown;
    int begun;
  };
  // Only the exact text "true" skips the panel; "True" counts as not set. With "true" an idle
  // updater is started once, while a running one is left alone and the panel stays hidden too.
  const Row rows[] = {
      {nullptr, false, true, 0}, {"false", false, true, 0}, {"True", false, true, 0},
      {"true", false, false, 1}, {"true", true, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pref ? row.pref : "(none)") + (row.running ? " running" : " idle"));
    if (row.pref)
      vd::Preferences::SetString(GameUpdateMgr::K_ALWAYS_CANCEL, row.pref);
    else
      vd::Preferences::DeleteKey(GameUpdateMgr::K_ALWAYS_CANCEL);
    updater.begun = 0;
    updater.running = row.running;
    // Both debug addresses are filled in beforehand, so that the checks below can see them being
    // cleared.
    updater.SetDebugURL("http://debug.example");
    screen->debugBundleURL = "http://debug.example/bundles";
    // The panel starts in the opposite state, so each row passes only if ShowDebugPanel really
    // switches it.
    screen->debugPanel->SetActive(!row.panelShown);
    screen->ShowDebugPanel();
    EXPECT_EQ(screen->debugPanel->activeSelf(), row.panelShown);
    EXPECT_EQ(updater.begun, row.begun);
    // The updater's debug address is checked only when an update was started, the screen's bundle
    // address whenever the panel was skipped, even if an update was already running.
    if (row.begun) {
      EXPECT_EQ(updater.DebugURL(), std::nullopt);
    }
    if (!row.panelShown) {
      EXPECT_EQ(screen->debugBundleURL, std::nullopt);
    }
  }
}

TEST_F(UpdateScreenTest, ASceneButtonCanOpenTheDebugPanel) {
  vd::SceneObject* uiRoot = vd::SceneObject::Find("UIRoot");
  // The button's listener is given as data: the path of the target object, the component type and
  // the method name. This works only because the shell's types are registered and the method can
  // be found by that name.
  vd::SceneObject* button = vd::SceneManager::Instantiate(nlohmann::json::parse(R"({"name":"DebugTrigger",
    "components":[{"type":"vd.UI.Image"},{"type":"vd.UI.Button","fields":{"onClick":[
      {"target":"/UIRoot/UpdatePanel","type":"vandorill.GameUpdateMgr","method":"ShowDebugPanel"}]}}]})"),
                                                         uiRoot->transform());
  vd::ScopedLogCapture log;
  EXPECT_TRUE(vd::ui::Click(button));
  EXPECT_TRUE(screen->debugPanel->activeSelf());
  // A target or method that couldn't be resolved would show up as a warning, so the empty list
  // confirms the binding.
  EXPECT_EQ(log->Texts(vd::LogLevel::Warning), std::vector<std::string>{});
}

TEST_F(UpdateScreenTest, WithoutAFakeTheScreenAnswersTheUpdaterService) {
  // A null updater sends the screen back to the shared service, so both the immediate answer and
  // the retry press must reach that instance.
  screen->SetUpdater(nullptr);
  auto* service = ZV::ZVGameUpdater::Instance();
  // The service outlives a single test, so its flag is cleared here and not assumed to be false.
  service->SetContinue(false);
  screen->OnBeginDownloadBundles(1, 0.5f);
  EXPECT_TRUE(service->Continue());
  service->SetContinue(false);
  screen->OnUpdateError(UpdErr::Network);
  ASSERT_TRUE(ClickTip());
  EXPECT_TRUE(service->Continue());
  service->SetContinue(false);
  // Destroying the shared instance keeps its state from reaching later tests in the same process.
  ZV::ZVGameUpdater::DestroyInstance();
}

}  // namespace
