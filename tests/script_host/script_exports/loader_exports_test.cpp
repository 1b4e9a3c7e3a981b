/*
 * Drives the template loaders and the material service from scripts and checks the outcome on the
 * C++ objects. The fixture builds a small scene, publishes its objects as Lua globals and drops
 * the shared material service around each test, so no state carries over. The tests then run
 * chunks whose own asserts check what a script sees, while the expectations after them check
 * fields, the sibling order and the captured log. No content is loaded, so the template is built
 * in memory and the hidden material fails to load.
 */
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "content/template_batch_loader.h"
#include "content/template_loader.h"
#include "platform/core/scene_manager.h"
#include "presentation/material_mgr.h"
#include "tests/script_host/script_exports/exports_fixture.h"

using ZV::Template::TemplateBatchLoader;
using ZV::Template::TemplateLoader;

namespace {

class LoaderExportsTest : public ZV::Script::test::ExportsTest {
 public:
  // The base SetUp has to run first: it resets the host and creates the Lua state that SetGlobal
  // pushes into.
  void SetUp() override {
    ExportsTest::SetUp();
    vandorill::MaterialMgr::DestroyInstance();
    holder = vd::SceneObject::Create("Holder");
    for (const char* name : {"Before", "Tree", "After"})
      vd::SceneObject::Create(name)->transform()->SetParent(holder->transform());
    // Index 1 is "Tree", placed between two siblings so that a replacement landing at either end
    // would be noticed.
    loader = holder->transform()->GetChild(1)->sceneObject()->AddComponent<TemplateLoader>();
    batch = vd::SceneObject::Create("Rocks")->AddComponent<TemplateBatchLoader>();
    SetGlobal("holder", holder);
    SetGlobal("loader", loader);
    SetGlobal("batch", batch);
  }
  void TearDown() override {
    vandorill::MaterialMgr::DestroyInstance();
    ExportsTest::TearDown();
  }
  vd::SceneObject* holder = nullptr;
  TemplateLoader* loader = nullptr;
  TemplateBatchLoader* batch = nullptr;
};

}  // namespace

TEST_F(LoaderExportsTest, ScriptsSetTheSettingsAndPlaceATemplateTheyHold) {
  // Handed over as the base type Asset, so the call accepts the argument and the loader itself has
  // to find that it holds no template.
  SetGlobal("picture", std::shared_ptr<vd::Asset>(std::make_shared<vd::Texture2D>(2, 2, "Picture")));
  Run(R"(
    loader.templatePath = "Env"
    loader.autoLoad = true
    loader.autoLoadDelayFrames = 2
    batch.folder = "Env"
    batch.templateName = "Rock.prefab"
    batch.count = 4
    batch.generateInterval = 1.5
    batch.lifeTime = 9
    assert(loader:InstanceAndReplace(nil) == nil)
    assert(loader:InstanceAndReplace(picture) == nil)  -- not a template: none
  )");
  EXPECT_EQ(loader->templatePath, "Env");
  EXPECT_TRUE(loader->autoLoad);
  EXPECT_EQ(loader->autoLoadDelayFrames, 2);
  EXPECT_EQ(batch->templateName, "Rock.prefab");
  EXPECT_EQ(batch->count, 4);
  // 1.5 and 9 are exact in a float, so plain equality is enough here.
  EXPECT_EQ(batch->generateInterval, 1.5f);
  EXPECT_EQ(batch->lifeTime, 9.0f);
  EXPECT_EQ(log->Count("[TemplateLoader] Tree not found"), 1u);  // the same line twice is one

  std::shared_ptr<vd::Asset> tmpl =
      std::make_shared<vd::Template>("Oak", nlohmann::json{{"name", "Oak"}, {"position", {1, 2, 3}}});
  SetGlobal("tmpl", tmpl);
  Run(R"(
    local oak = loader:InstanceAndReplace(tmpl)
    assert(oak.name == "Oak" and oak.transform.parent == holder.transform)
    assert(oak.transform:GetSiblingIndex() == 1)
  )");
  EXPECT_EQ(holder->transform()->GetChild(1)->sceneObject()->name(), "Oak");
  // Three children, not four: Oak took Tree's place at index 1 and Tree left the holder.
  EXPECT_EQ(holder->transform()->childCount(), 3);
}

// Instance gives the same service on each read, while calling the class makes a separate one.
TEST_F(LoaderExportsTest, ScriptsHideThroughTheSharedServiceOrAServiceOfTheirOwn) {
  Run(R"(
    local shared = vandorill.MaterialMgr.Instance
    assert(shared == vandorill.MaterialMgr.Instance)
    local own = vandorill.MaterialMgr()
    assert(own ~= shared)
    shared:ChangeMaterialToHidden(holder)
    shared:ResetMaterial(holder)
    shared:Clear()
  )");
  // No content: the hidden material does not load, and the object stays shown.
  EXPECT_EQ(log->Count("[MaterialMgr] Misc/HiddenMaterial.mat could not be loaded"), 1u);
  EXPECT_FALSE(vandorill::MaterialMgr::Instance()->IsHidden(holder));
}
