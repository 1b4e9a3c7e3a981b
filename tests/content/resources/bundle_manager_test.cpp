/*
 * Exercises how bundles get from the manifest into memory and out again, on a content set where
 * ui.bundle depends on common.bundle and base.bundle. Two pieces of state are watched throughout:
 * the set of loaded bundles, and the map from asset path to bundle name that later lookups rely
 * on. Loading by coroutine fills both, one bundle a frame; loading a bundle by name asynchronously
 * leaves the map alone. Coroutines and wait objects advance with Frame(), so the tests step frames
 * before they look at results.
 */
#include <fstream>

#include "tests/content/resources/resources_fixture.h"

using ZV::BundleManager;
using resfix::ContentTest;
namespace fs = std::filesystem;

namespace {
// Full lower-case paths, the form in which the asset map is asked. The first belongs to
// base.bundle, the second to ui.bundle.
constexpr const char* kReadme = "assets/zvresources/base/readme.txt";
constexpr const char* kIcons = "assets/zvresources/ui/common/icons.png";
}  // namespace

TEST_F(ContentTest, VersionIsNoneUntilAManifestIsInstalled) {
  // The fixture has already installed a manifest, so a new manager is needed to see the state
  // without one. Lookups then answer null instead of failing.
  BundleManager::DestroyInstance();
  EXPECT_EQ(BundleManager::Instance()->BundleVersion(), "None");
  EXPECT_EQ(BundleManager::Instance()->GetAssetBundle("ui.bundle"), nullptr);
  BundleManager::Instance()->bundleManifest = manifest;
  EXPECT_EQ(BundleManager::Instance()->BundleVersion(), "1.0.0002");
}

TEST_F(ContentTest, GetAllAssetBundlesLoadsOneBundleAFrameAndPassesOverOtherFiles) {
  auto* bm = BundleManager::Instance();
  auto* rm = ZV::ResourceManager::Instance();
  auto handle = ZV::CoroutineManager::Instance()->StartCoroutine(bm->GetAllAssetBundles());
  EXPECT_TRUE(Loaded().empty());
  EXPECT_FALSE(rm->IsReady());
  std::vector<std::vector<std::string>> seen;
  // The limit of five frames ends the loop even if the coroutine gets stuck; the isDone check
  // after it then reports that.
  for (int i = 0; i < 5 && !handle->isDone(); ++i) {
    Frame();
    seen.push_back(Loaded());
    if (i == 0) EXPECT_TRUE(rm->IsReady());  // as soon as the map is not empty
  }
  ASSERT_TRUE(handle->isDone());
  using V = std::vector<std::string>;
  ASSERT_GE(seen.size(), 3u);
  // ui.bundle comes first although it depends on the other two: this path does not wait for
  // dependencies, it just loads one file a frame.
  EXPECT_EQ(seen[0], (V{"ui.bundle"}));
  EXPECT_EQ(seen[1], (V{"common.bundle", "ui.bundle"}));
  EXPECT_EQ(seen[2], (V{"base.bundle", "common.bundle", "ui.bundle"}));
  EXPECT_EQ(seen.back(), seen[2]);  // tables.vfs is not a bundle
  EXPECT_EQ(*bm->GetAssetBundleName(kReadme), "base.bundle");
  EXPECT_EQ(*bm->GetAssetBundleName(kIcons), "ui.bundle");
  EXPECT_EQ(*bm->GetAssetBundleName("assets/zvresources/lua/main_e.bytes"), "common.bundle");
  EXPECT_EQ(bm->GetAssetBundleName("assets/zvresources/tables/items.csv"), nullptr);
  size_t assets = 0;
  for (const auto& [_, b] : bm->loadedAssetBundles()) assets += b->GetAllAssetNames().size();
  // The sizes match because no asset path is listed by two bundles. A path listed twice would
  // count twice in the sum but once in the map.
  EXPECT_EQ(bm->Asset2AssetBundle().size(), assets);
  EXPECT_TRUE(log->Texts(vd::LogLevel::Error).empty());
}

// A bundle that cannot be loaded is named in an error line with its reason; the others load.
TEST_F(ContentTest, GetAllAssetBundlesLogsBrokenBundlesAndGoesOn) {
  struct Case {
    const char* name;
    std::function<void(ContentTest&)> breakIt;
    const char* reason;
  };
  // Builds a bundle that shares kReadme with base.bundle and also has an asset of its own, then
  // adds it to the manifest so that the full load picks it up. The lambda returns void because a
  // failing ASSERT_TRUE expands to a plain return.
  auto addClashing = [](ContentTest& t) {
    vd::BundleWriter w("dup.bundle");
    w.AddAsset(kReadme, vd::AssetType::Text, "readme", {'x'});
    w.AddAsset("assets/zvresources/dup/own.txt", vd::AssetType::Text, "own", {'y'});
    std::string why;
    ASSERT_TRUE(w.WriteToFile(ZV::Bundle::BundleConstants::BundleStreamingPath() + "dup.bundle", &why)) << why;
    t.manifest->SetBundleData(std::make_shared<ZV::Bundle::BundleData>("dup.bundle", "dup.bundle", "0", "0", 10,
                                                                        ZV::Bundle::BundleLocation::Streaming,
                                                                        std::vector<std::string>{}));
  };
  Case cases[] = {
      {"common.bundle", [](ContentTest& t) { fs::resize_file(t.FileOf("common.bundle"), 40); }, "past the end"},
      {"common.bundle", [](ContentTest& t) { fs::remove(t.FileOf("common.bundle")); }, "cannot open"},
      {"dup.bundle", addClashing, "assets/zvresources/base/readme.txt belongs to bundle base.bundle"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages the fixture's files or manifest, so they are rebuilt here; the framework
    // itself does this once per test, not per loop round.
    TearDown();
    SetUp();
    c.breakIt(*this);
    log->Clear();
    LoadAll();
    auto errors = log->Texts(vd::LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("[BundleManager]"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.name), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    auto loaded = Loaded();
    // This holds for dup.bundle too: one clashing path keeps the whole bundle out, even though
    // own.txt clashes with nothing.
    EXPECT_EQ(std::count(loaded.begin(), loaded.end(), c.name), 0);
    EXPECT_EQ(std::count(loaded.begin(), loaded.end(), "ui.bundle"), 1);
    EXPECT_EQ(std::count(loaded.begin(), loaded.end(), "base.bundle"), 1);
    // The asset stays with the bundle that listed it first.
    EXPECT_EQ(*BundleManager::Instance()->GetAssetBundleName(kReadme), "base.bundle");
  }
}

TEST_F(ContentTest, GetAssetBundleLoadsOnlyTheMissingDependencies) {
  auto* bm = BundleManager::Instance();
  EXPECT_EQ(bm->CollectAssetBundleDependencies("ui.bundle"), (std::vector<std::string>{"common.bundle", "base.bundle"}));
  ASSERT_TRUE(bm->LoadAssetBundle("base.bundle"));
  // Bundles already in memory are left out of the list, so with base.bundle loaded just
  // common.bundle remains.
  EXPECT_EQ(bm->CollectAssetBundleDependencies("ui.bundle"), (std::vector<std::string>{"common.bundle"}));
  auto ui = bm->GetAssetBundle("ui.bundle");
  ASSERT_TRUE(ui);
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"base.bundle", "common.bundle", "ui.bundle"}));
  EXPECT_EQ(bm->GetAssetBundle("ui.bundle"), ui);
  EXPECT_EQ(bm->GetAssetBundle("nothing.bundle"), nullptr);
  EXPECT_TRUE(bm->CollectAssetBundleDependencies("base.bundle").empty());
  // A missing file is not recorded as loaded.
  bm->UnloadAssetBundle("common.bundle", true, false);
  fs::remove(FileOf("common.bundle"));
  EXPECT_EQ(bm->GetAssetBundle("common.bundle"), nullptr);
  EXPECT_EQ(bm->LoadedBundle("common.bundle"), nullptr);
}

TEST_F(ContentTest, AsynchronousBundleLoadsAreSharedAndBringTheirDependencies) {
  auto* bm = BundleManager::Instance();
  auto a = bm->GetAssetBundleAsync("ui.bundle");
  auto b = bm->GetAssetBundleAsync("ui.bundle");
  // Requests for a bundle still in flight get the same wait object. The tracker holds it until the
  // load ends, which is why its cache is empty further down.
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a->keepWaiting());
  RunUntilReady(a);
  ASSERT_TRUE(a->Bundle());
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"base.bundle", "common.bundle", "ui.bundle"}));
  EXPECT_TRUE(log->Texts(vd::LogLevel::Error).empty());  // the file was opened once
  EXPECT_TRUE(BundleManager::WaitForBundleLoadInternal::trackerCache().empty());
  EXPECT_TRUE(bm->Asset2AssetBundle().empty());  // the asynchronous path maps nothing

  // After the load has finished, a request gets a new wait object that is ready without a frame
  // passing.
  auto cached = bm->GetAssetBundleAsync("ui.bundle");
  EXPECT_NE(cached, a);
  EXPECT_FALSE(cached->keepWaiting());
  EXPECT_EQ(cached->Bundle(), a->Bundle());

  auto missing = bm->GetAssetBundleAsync("nothing.bundle");
  RunUntilReady(missing);
  EXPECT_EQ(missing->Bundle(), nullptr);
}

TEST_F(ContentTest, UnloadAssetBundleFollowsTheBundlesThatDependOnIt) {
  LoadAll();
  auto* bm = BundleManager::Instance();
  // Kept in a local so that the bundle can still be asked whether it was destroyed after the
  // manager has let go of it.
  auto common = bm->LoadedBundle("common.bundle");
  EXPECT_FALSE(bm->UnloadAssetBundle("nothing.bundle", true, true));
  // With the last argument true, the bundles that depend on base.bundle go as well, which here
  // empties both the loaded set and the map.
  EXPECT_TRUE(bm->UnloadAssetBundle("base.bundle", true, true));
  EXPECT_TRUE(Loaded().empty());
  EXPECT_TRUE(bm->Asset2AssetBundle().empty());
  EXPECT_TRUE(common->IsDestroyed());

  LoadAll();
  // With the last argument false, ui.bundle stays loaded although its dependency goes, and just
  // the paths of common.bundle leave the map.
  EXPECT_TRUE(bm->UnloadAssetBundle("common.bundle", false, false));
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"base.bundle", "ui.bundle"}));
  EXPECT_EQ(bm->GetAssetBundleName("assets/zvresources/lua/util.txt"), nullptr);
  EXPECT_NE(bm->GetAssetBundleName(kIcons), nullptr);

  // Unloading all keeps the map: bundles load again on demand.
  bm->UnloadAllAssetBundles();
  EXPECT_TRUE(Loaded().empty());
  EXPECT_NE(bm->GetAssetBundleName(kIcons), nullptr);
  auto text = ZV::Resource::BundleResourceLoader::Instance()->Load<vd::TextAsset>(kReadme);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "base text");
}

TEST_F(ContentTest, LoadCustomBundleMapsItsAssetsUnderTheGivenName) {
  vd::BundleWriter w("extra.bundle");
  w.AddAsset("assets/zvresources/extra/note.txt", vd::AssetType::Text, "note", {'h', 'i'});
  std::string file = (resfix::Root() / "cache" / "extra.bundle").string(), why;
  ASSERT_TRUE(w.WriteToFile(file, &why)) << why;
  auto* bm = BundleManager::Instance();
  auto handle = ZV::CoroutineManager::Instance()->StartCoroutine(bm->LoadCustomBundle(file, "custom"));
  for (int i = 0; i < 5 && !handle->isDone(); ++i) Frame();
  ASSERT_TRUE(handle->isDone());
  // The name passed to LoadCustomBundle counts, not the "extra.bundle" the writer was given. The
  // text load below depends on this mapping, since the manifest does not list the bundle.
  EXPECT_EQ(*bm->GetAssetBundleName("assets/zvresources/extra/note.txt"), "custom");
  EXPECT_EQ(ZV::ResourceManager::Instance()->LoadEncryptText("Extra/note.txt"), "hi");
  // Asked again under the same name: nothing happens.
  auto again = ZV::CoroutineManager::Instance()->StartCoroutine(bm->LoadCustomBundle(file, "custom"));
  EXPECT_TRUE(again->isDone());
  EXPECT_TRUE(log->Texts(vd::LogLevel::Error).empty());
}
