#pragma once
// A test over content of its own: the content tool builds the program's source tree once, each test
// installs the bundles into the application's folders, puts the manifest in the bundle manager and
// loads every bundle, from a fresh host; the resource manager is made and the log is empty. A
// program gives the tree as a function that writes the source files and answers the description.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "content/bundle_manager.h"
#include "content/resource_manager.h"
#include "foundation/coroutine_manager.h"
#include "foundation/performance_manager.h"
#include "foundation/pool_manager.h"
#include "platform/assets/asset_bundle.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/resources.h"
#include "tests/platform/assets/content_fixture.h"
#include "tests/support/host_reset.h"

namespace contentfix {

namespace fs = std::filesystem;

// Writes the source files under the folder and answers the build description.
using Source = std::function<nlohmann::json(const fs::path& src)>;

class InstalledContentTest : public ::testing::Test {
 public:
  // The program's content: name of the scratch folder and its source.
  static void Use(std::string name, Source source) {
    Name() = std::move(name);
    SourceOf() = std::move(source);
  }

  void SetUp() override {
    vd::testing::ResetHost();
    ZV::PoolManager::DestroyInstance();
    vd::Application::SetFolders((Root() / "streaming").string(), (Root() / "persistent").string(),
                                (Root() / "cache").string());
    vd::Resources::UnloadAll();
    vd::Resources::SetRoot((Root() / "resources").string());
    ZV::PerformanceManager::DestroyInstance();
    ZV::BundleManager::DestroyInstance();
    for (auto sub : {"streaming/Bundles", "persistent/Bundles"}) {
      fs::remove_all(Root() / sub);
      fs::create_directories(Root() / sub);
    }
    auto manifest = ZV::Bundle::BundleManifest::CreateFromFile(Built().out + "/BundleManifest.dat");
    ASSERT_TRUE(manifest);
    for (const auto& record : manifest->GetAllBundleData())
      fs::copy_file(fs::path(Built().out) / record->Name(), *record->BundlePath(),
                    fs::copy_options::overwrite_existing);
    ZV::BundleManager::Instance()->bundleManifest = manifest;
    auto handle = ZV::CoroutineManager::Instance()->StartCoroutine(ZV::BundleManager::Instance()->GetAllAssetBundles());
    for (int i = 0; i < 20 && !handle->isDone(); ++i) Frame();
    ASSERT_TRUE(handle->isDone());
    ZV::ResourceManager::Instance();  // with the performance tuning it reads, which says it uses defaults
    log->Clear();
  }
  void TearDown() override {
    ZV::PoolManager::DestroyInstance();
    ZV::BundleManager::Instance()->UnloadAllAssetBundles();
    vd::AssetBundle::UnloadAllAssetBundles(true);
    ZV::BundleManager::DestroyInstance();
    vd::Engine::Reset();
  }

  void Frame(float dt = 0.02f) { vd::Engine::Get().StepFrame(dt); }

  vd::ScopedLogCapture log;

 private:
  static std::string& Name() {
    static std::string name = "content";
    return name;
  }
  static Source& SourceOf() {
    static Source source;
    return source;
  }
  static const fixture::Content& Built() {
    static fixture::Content c = [] {
      fixture::Content content;
      std::string root = fixture::ScratchDir(Name());
      content.src = root + "/src";
      content.out = root + "/out";
      content.description = SourceOf()(content.src);
      auto rep = fixture::Build(content);
      EXPECT_TRUE(rep.ok) << fixture::Joined(rep);
      return content;
    }();
    return c;
  }
  // Fixed for the whole program: the bundle folders are taken from the application once.
  static const fs::path& Root() {
    static const fs::path root = [] {
      fs::path r = fixture::ScratchDir(Name() + "_runtime");
      for (auto sub : {"streaming", "persistent", "cache", "resources"}) fs::create_directories(r / sub);
      return r;
    }();
    return root;
  }
};

}  // namespace contentfix
