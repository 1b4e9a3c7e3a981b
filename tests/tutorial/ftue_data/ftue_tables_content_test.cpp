// The tutorial's tables by their real route: the demo content's three tables built into a bundle
// by the content tool (scrambled as the demo builds them, or left plain), installed in the bundle
// manager, and read by FtueDataLoader through the resource manager's LoadEncryptText.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "content/bundle_manager.h"
#include "content/resource_manager.h"
#include "foundation/coroutine_manager.h"
#include "foundation/performance_manager.h"
#include "platform/assets/asset_bundle.h"
#include "platform/core/application.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/resources.h"
#include "tests/platform/assets/content_fixture.h"
#include "tests/support/host_reset.h"
#include "tutorial/ftue_data_loader.h"

namespace ZV::FTUE {
namespace {

namespace fs = std::filesystem;

const fs::path kDemoTables = VD_SOURCE_DIR "/demo/content_src/v2";

// The demo's tables in a source tree of their own, built with or without scrambling them.
fixture::Content BuildTables(const std::string& name, bool scramble) {
  fixture::Content c;
  const std::string root = fixture::ScratchDir(name);
  c.src = root + "/src";
  c.out = root + "/out";
  for (const char* folder : {"Ftue/Data", "Data/Ftue"}) {
    fs::create_directories(fs::path(c.src) / folder);
    fs::copy(kDemoTables / folder, fs::path(c.src) / folder, fs::copy_options::recursive);
  }
  c.description = {{"version", "1.0.0001"},
                   {"location", "Streaming"},
                   {"bundles", {{{"name", "ftue.bundle"}, {"files", {"Ftue/**"}}}, {{"name", "data.bundle"}, {"files", {"Data/**"}}}}}};
  if (scramble) c.description["scramble"] = {{"files", {"Ftue/**.csv", "Data/Ftue/**.csv"}}, {"keepPlain", false}};
  const auto report = fixture::Build(c);
  EXPECT_TRUE(report.ok) << fixture::Joined(report);
  return c;
}

class FtueTablesFromContent : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    vd::testing::ResetHost();
    root = fixture::ScratchDir(GetParam() ? "ftue_runtime_scrambled" : "ftue_runtime_plain");
    for (auto sub : {"streaming/Bundles", "persistent", "cache", "resources"}) fs::create_directories(fs::path(root) / sub);
    vd::Application::SetFolders(root + "/streaming", root + "/persistent", root + "/cache");
    vd::Resources::UnloadAll();
    vd::Resources::SetRoot(root + "/resources");
    ZV::PerformanceManager::DestroyInstance();
    ZV::BundleManager::DestroyInstance();
    const fixture::Content built = BuildTables(GetParam() ? "ftue_tables_scrambled" : "ftue_tables_plain", GetParam());
    auto manifest = ZV::Bundle::BundleManifest::CreateFromFile(built.out + "/BundleManifest.dat");
    ASSERT_TRUE(manifest);
    for (const auto& record : manifest->GetAllBundleData())
      fs::copy_file(fs::path(built.out) / record->Name(), *record->BundlePath(), fs::copy_options::overwrite_existing);
    ZV::BundleManager::Instance()->bundleManifest = manifest;
    auto handle = ZV::CoroutineManager::Instance()->StartCoroutine(ZV::BundleManager::Instance()->GetAllAssetBundles());
    for (int i = 0; i < 20 && !handle->isDone(); ++i) vd::Engine::Get().StepFrame(0.02f);
    ASSERT_TRUE(handle->isDone());
    FtueDataLoader::ResetForTests();  // no table source: the resource manager
  }
  void TearDown() override {
    FtueDataLoader::ResetForTests();
    ZV::BundleManager::Instance()->UnloadAllAssetBundles();
    vd::AssetBundle::UnloadAllAssetBundles(true);
    ZV::BundleManager::DestroyInstance();
    vd::Engine::Reset();
  }

  std::string root;
  vd::ScopedLogCapture log;
};

TEST_P(FtueTablesFromContent, TheDemoTablesLoadThroughTheResourceManager) {
  auto* resources = ZV::ResourceManager::Instance();
  // Scrambled, only the companion is in the bundle; plain, only the table itself.
  EXPECT_EQ(resources->Exists("Ftue/Data/ftue_sections_e.bytes"), GetParam());
  EXPECT_EQ(resources->Exists("Ftue/Data/ftue_sections.csv"), !GetParam());

  const auto& sections = FtueDataLoader::FtueSectionList();
  ASSERT_EQ(sections.size(), 1u);
  const FtueSection& s = *sections[0];
  EXPECT_EQ(s.ID, 1);
  EXPECT_EQ(s.Name, "demo_intro");
  EXPECT_TRUE(s.IsSeqFtue());
  EXPECT_FALSE(s.PreFtues);
  ASSERT_EQ(s.ActionList.size(), 3u);

  struct Row {
    int32_t id;
    const char *start, *startParam, *next, *nextParam, *finish;
    int32_t recordTag;
    float preDelay;
  } rows[] = {
      {1, "ShowDialogue", "ftue_intro_page1|ftue_intro_page2", "DialogueDone", "", "", 3, 0},
      {2, "ShowHole", "TutorialButton", "ButtonClicked", "TutorialButton", "HideHole", 3, 0.2f},
      {3, "ShowDialogue", "ftue_intro_bye", "DialogueDone", "", "HideOverlay", 2, 0},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].id);
    const FtueAction& a = *s.ActionList[i];
    EXPECT_EQ(a.ID, rows[i].id);
    EXPECT_EQ(a.StartAction.Name, rows[i].start);
    EXPECT_EQ(a.StartAction.Param, rows[i].startParam);
    EXPECT_EQ(a.NextActionTrigger->Name, rows[i].next);  // the JSON cell, its quotes doubled
    EXPECT_EQ(a.NextActionTrigger->Param, rows[i].nextParam);
    EXPECT_EQ(a.FinishAction.Name, rows[i].finish);
    EXPECT_EQ(a.RecordTag, rows[i].recordTag);
    EXPECT_FLOAT_EQ(a.PreDelayTime, rows[i].preDelay);
    EXPECT_FALSE(a.PreActionTrigger);
    EXPECT_EQ(a.JumpID, 0);
  }
  EXPECT_EQ(FtueDataLoader::GetTriggeredFtueName("map_entered"), "demo_intro");
  EXPECT_EQ(FtueDataLoader::FtueTriggers().size(), 1u);  // the header row is a comment
  // Read so far without a single error line; a table that is not there is empty, with its line.
  for (const auto& line : log->Texts(vd::LogLevel::Error)) ADD_FAILURE() << line;
  EXPECT_TRUE(FtueDataLoader::GetFtueActionData("not_in_the_content").empty());
  EXPECT_EQ(log->Texts(vd::LogLevel::Error), std::vector<std::string>{"[CSVConfig] Ftue/Data/not_in_the_content.csv not found"});
}

INSTANTIATE_TEST_SUITE_P(BothForms, FtueTablesFromContent, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Scrambled" : "Plain"; });

}  // namespace
}  // namespace ZV::FTUE
