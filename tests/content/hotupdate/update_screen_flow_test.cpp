// The updater with the update screen of the demo's start scene as its handler, against the
// loopback server: the screen's lines with their percentages follow the download, every failure shows a
// retry tip, a click on its button goes on, and the end of the update sends game event 12.
#include <gtest/gtest.h>

#include <set>

#include "foundation/game_config.h"
#include "foundation/zv_localize.h"
#include "platform/core/preferences.h"
#include "platform/core/resources.h"
#include "platform/ui/ui.h"
#include "shell/event_manager.h"
#include "shell/game_main.h"
#include "shell/game_update_mgr.h"
#include "tests/content/hotupdate/hotupdate_support.h"

namespace hotupdate {
namespace {

using vandorill::EventManager;
using vandorill::GameUpdateMgr;
using vandorill::Constants::EventConstants;
using ZV::Conf::ZVLocalize;

struct FinishProbe {
  int finished = 0;
  void OnFinish(vandorill::Event::EventArgs*) { ++finished; }
};

TEST(UpdateScreenFlowTest, TheStartScenesScreenFollowsARealUpdateWithRetries) {
  ResetClient();
  vd::Resources::SetRoot(VD_SOURCE_DIR "/demo/content/Resources");
  ZV::Conf::GameConfig::Load();
  vd::ui::RegisterComponentTypes();
  vandorill::RegisterShellComponentTypes();
  ZVLocalize::ForceSetLanguage(ZV::Conf::SystemLanguage::English);
  vd::Preferences::DeleteKey(GameUpdateMgr::K_ALWAYS_CANCEL);
  {
    vd::ScopedLogCapture quiet;
    ASSERT_TRUE(vd::SceneManager::LoadScene("StartScene"));
    // Only the screen: the main object would run the start-up states (and an update of its own).
    vd::Object::DestroyImmediate(vd::SceneObject::Find("GameMain"));
  }
  vd::SceneObject* panel = vd::SceneObject::Find("UIRoot/UpdatePanel");
  ASSERT_NE(panel, nullptr);
  GameUpdateMgr* screen = panel->GetComponent<GameUpdateMgr>();
  ASSERT_NE(screen, nullptr);

  UpdateServer server(1);
  const Content published = Publish(BuildContent("screen_v2", 2, "1.0.0002", "Persistent"), server.root(), "cdn/v2");
  server.SetState(server.State({{"data", {{"download_url", server.Host(0) + "/cdn/v2"}}}},
                               json::array({Fault("500", "/update", 5), Fault("wrong", "/c.", 1)})));
  SetBuiltin(BuildContent("screen_b1", 1, "1.0.0001", "Streaming"));
  SetInstalled(BuildContent("screen_i1", 1, "1.0.0001", "Persistent"));

  FinishProbe probe;
  EventManager::Instance()->AddListener(EventConstants::FinishUpdateGame,
                                        EventManager::Handler(&probe, &FinishProbe::OnFinish));
  ZV::ZVGameUpdater* updater = ZV::ZVGameUpdater::Instance();
  updater->SetUpdateHandler(screen);
  updater->SetIsOnlineGame(true);
  updater->SetResourceID("16");
  updater->SetUpdateURL(server.Host(0) + "/update");
  updater->BeginUpdate();

  std::vector<std::string> tips;
  std::set<std::string> lines;
  ASSERT_TRUE(RunFrames(
      [&] {
        lines.insert(screen->stateText->text());
        if (screen->TipPanel->activeSelf()) {
          tips.push_back(screen->TipContent->text() + " [" + screen->TipButtonText->text() + "]");
          EXPECT_TRUE(vd::ui::Click(screen->TipButton.get()));
          EXPECT_FALSE(screen->TipPanel->activeSelf());
        }
        return !updater->IsUpdating();
      },
      0.02f, std::chrono::seconds(30)));

  const std::string retry = " [" + ZVLocalize::Get("RETRY") + "]";
  EXPECT_EQ(tips, (std::vector<std::string>{
                      GameUpdateMgr::UpdateErrorMessage(ZV::ZVGameUpdater::ErrorCode::Network) + retry,
                      GameUpdateMgr::DownloadErrorMessage(ZV::Bundle::BundleDownloader::ErrorCode::CRCMismatch) + retry,
                  }));
  for (int file = 1; file <= 4; ++file) {
    bool shown = false;
    for (const auto& line : lines) shown = shown || line.starts_with("Dowloading file " + std::to_string(file) + "/4...");
    EXPECT_TRUE(shown) << "no progress line of file " << file;
  }
  EXPECT_TRUE(lines.count(ZVLocalize::Get("DOWNLOAD_END")));
  bool moved = false;  // a line shows a file part of the way or whole
  for (const auto& line : lines) moved = moved || (line.starts_with("Dowloading file") && !line.ends_with(" 0%"));
  EXPECT_TRUE(moved) << ::testing::PrintToString(lines);
  EXPECT_EQ(screen->stateText->text(), ZVLocalize::Get("UPDATE_FINISH"));
  EXPECT_EQ(probe.finished, 1);
  ExpectInstalled(published, true);

  updater->SetUpdateHandler(nullptr);
  vd::Preferences::DeleteKey(GameUpdateMgr::K_ALWAYS_CANCEL);
  ResetClient();
  vd::Resources::UnloadAll();
}

}  // namespace
}  // namespace hotupdate
