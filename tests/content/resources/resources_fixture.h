#pragma once
// The content set of the resource tests and the runtime state around it: the content tool builds
// one multi-bundle set per test program; each test installs it into the application's bundle
// folders, installs its manifest in the bundle manager, and starts from a fresh engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "content/bundle_manager.h"
#include "content/bundle_resource_loader.h"
#include "content/encryption.h"
#include "content/resource_manager.h"
#include "foundation/coroutine_manager.h"
#include "foundation/performance_manager.h"
#include "platform/assets/asset_bundle.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/resources.h"
#include "tests/platform/assets/content_fixture.h"
#include "tests/support/host_reset.h"

namespace resfix {

namespace fs = std::filesystem;

inline std::vector<uint8_t> Scrambled(const std::string& text) {
  std::vector<uint8_t> b(text.begin(), text.end());
  ZV::Util::Encryption::ProcessBytes(b);
  return b;
}

// ui.bundle (sheets icons and extra, atlas, material, template, scene), common.bundle (textures,
// data asset, audio, shader, scripts; depends on base.bundle), base.bundle, and tables.vfs.
inline const fixture::Content& Built() {
  static fixture::Content c = [] {
    auto content = fixture::MakeContent("resources");
    fs::path s = content.src;
    fixture::WriteText(s / "Lua/both.txt", "plain both");
    fixture::WriteFile(s / "Lua/both_e.bytes", Scrambled("scrambled both"));
    fixture::WriteText(s / "Lua/main", "no extension");
    fixture::WriteText(s / "Lua/empty.txt", "");
    fixture::WriteText(s / "Tables/both.csv", "plain,csv");
    fixture::WriteFile(s / "Tables/both_e.bytes", Scrambled("scrambled,csv"));
    fixture::WriteFile(s / "UI/Other/extra.png", fixture::Png(32, 32));
    auto& d = content.description;
    d["bundles"][1]["files"] = {"Common/**", "Lua/*"};
    d["packed"][0]["scramble"] = {"items.csv"};
    d["sheets"].push_back({{"texture", "UI/Other/extra.png"},
                           {"sprites", {{{"name", "star"}, {"rect", {0, 0, 16, 16}}},
                                        {{"name", "btn_ok"}, {"rect", {16, 16, 16, 16}}}}}});
    d["sheets"].push_back({{"texture", "Common/Textures/bg.png"}, {"sprites", {{{"name", "dot"}, {"rect", {0, 0, 2, 2}}}}}});
    auto rep = fixture::Build(content);
    EXPECT_TRUE(rep.ok) << fixture::Joined(rep);
    return content;
  }();
  return c;
}

// Fixed for the whole program: the bundle folders are taken from the application once.
inline const fs::path& Root() {
  static const fs::path root = [] {
    fs::path r = fixture::ScratchDir("resources_runtime");
    fs::create_directories(r / "streaming");
    fs::create_directories(r / "persistent");
    fs::create_directories(r / "cache");
    fs::create_directories(r / "resources");
    return r;
  }();
  return root;
}

class ContentTest : public ::testing::Test {
 public:
  void SetUp() override {
    vd::testing::ResetHost();
    vd::Application::SetFolders((Root() / "streaming").string(), (Root() / "persistent").string(),
                                (Root() / "cache").string());
    vd::Resources::UnloadAll();
    vd::Resources::SetRoot((Root() / "resources").string());
    ZV::PerformanceManager::DestroyInstance();
    ZV::BundleManager::DestroyInstance();
    Install();
  }
  void TearDown() override {
    ZV::BundleManager::Instance()->UnloadAllAssetBundles();
    vd::AssetBundle::UnloadAllAssetBundles(true);
    ZV::BundleManager::DestroyInstance();
    vd::Engine::Reset();
  }

  // Copies the built files to the folders of their records and installs the manifest.
  void Install() {
    for (auto sub : {"streaming/Bundles", "persistent/Bundles"}) {
      fs::remove_all(Root() / sub);
      fs::create_directories(Root() / sub);
    }
    manifest = ZV::Bundle::BundleManifest::CreateFromFile(Built().out + "/BundleManifest.dat");
    ASSERT_TRUE(manifest);
    for (const auto& record : manifest->GetAllBundleData())
      fs::copy_file(fs::path(Built().out) / record->Name(), *record->BundlePath(), fs::copy_options::overwrite_existing);
    ZV::BundleManager::Instance()->bundleManifest = manifest;
  }
  std::string FileOf(const std::string& bundle) const { return *manifest->GetBundleData(bundle)->BundlePath(); }

  // Runs GetAllAssetBundles to its end, one frame at a time.
  void LoadAll() {
    auto handle = ZV::CoroutineManager::Instance()->StartCoroutine(ZV::BundleManager::Instance()->GetAllAssetBundles());
    for (int i = 0; i < 20 && !handle->isDone(); ++i) Frame();
    ASSERT_TRUE(handle->isDone());
  }
  void Frame(float dt = 0.02f) { vd::Engine::Get().StepFrame(dt); }
  template <class W>
  void RunUntilReady(const std::shared_ptr<W>& wait, int limit = 20) {
    for (int i = 0; i < limit && wait->keepWaiting(); ++i) Frame();
    ASSERT_FALSE(wait->keepWaiting());
  }
  std::vector<std::string> Loaded() const {
    std::vector<std::string> out;
    for (const auto& [name, _] : ZV::BundleManager::Instance()->loadedAssetBundles()) out.push_back(name);
    return out;
  }

  vd::ScopedLogCapture log;
  std::shared_ptr<ZV::Bundle::BundleManifest> manifest;
};

}  // namespace resfix
