/*
 * Checks how MaterialMgr swaps the shared materials of an object's renderers for clones of one
 * hidden material and later puts the originals back. WriteSource supplies that hidden material as
 * installed content, and the fixture gives each test a new manager and two source materials with
 * textures of their own. The tests compare the renderers' material lists before hiding, while
 * hidden and after the reset. Clones are shared between objects and kept across resets until
 * Clear, so pointer equality is what the tests rely on. Captured warnings show which slots could
 * not be restored.
 */
#include "presentation/material_mgr.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "content/bundle_manager.h"
#include "platform/assets/asset_bundle.h"
#include "platform/render/renderers.h"
#include "presentation/system_shaders.h"
#include "tests/support/installed_content.h"

using vandorill::MaterialMgr;
using vd::Material;
using vd::render::SceneRenderer;
using MaterialList = std::vector<std::shared_ptr<Material>>;

namespace {

// Writes the hidden material and returns a manifest that packs the Misc folder into one bundle.
// The unusual _Color lets a test see that a clone really carries the loaded material's values.
nlohmann::json WriteSource(const std::filesystem::path& s) {
  fixture::WriteText(s / "Misc/HiddenMaterial.mat",
                     R"({"shader":"Misc/HiddenMaterial","colors":{"_Color":[0.25,0.5,0.75,0.5]}})");
  return {{"version", "1.0.0001"}, {"bundles", {{{"name", "misc.bundle"}, {"files", {"Misc/*"}}}}}};
}

// Initialised before the tests run, so the content source is registered by the time the fixture
// sets up. The constant exists only to make that call.
const bool kUsesContent = [] {
  contentfix::InstalledContentTest::Use("hidden_material", WriteSource);
  return true;
}();

// The exact text ResetMaterial logs for a material whose original it cannot find.
const std::string kLost = "[MaterialMgr::ResetMaterial] 原始Material已经丢失!";

class MaterialMgrTest : public contentfix::InstalledContentTest {
 public:
  void SetUp() override {
    InstalledContentTest::SetUp();
    ZV::Render::RegisterSystemShaders();
    // A manager left from an earlier test would still hold its clones and hidden objects, so it is
    // dropped before the first Instance call.
    MaterialMgr::DestroyInstance();
    stone = Mat("Stone");
    moss = Mat("Moss");
  }
  void TearDown() override {
    MaterialMgr::DestroyInstance();
    InstalledContentTest::TearDown();
  }
  static std::shared_ptr<Material> Mat(const std::string& name) {
    auto m = std::make_shared<Material>(nullptr, name);
    // Each material gets a texture object of its own, so a clone's texture tells which original it
    // was made for.
    m->SetTexture(MaterialMgr::kMainTexture, std::make_shared<vd::Texture2D>(2, 2, name + "Tex"));
    return m;
  }
  template <class R>
  static R* Add(vd::SceneObject* go, MaterialList materials) {
    auto* r = go->AddComponent<R>();
    r->SetSharedMaterials(std::move(materials));
    return r;
  }
  static vd::SceneObject* Child(vd::SceneObject* parent, const char* name) {
    auto* go = vd::SceneObject::Create(name);
    go->transform()->SetParent(parent->transform());
    return go;
  }
  // Recognises a clone by its shader name. Stone and Moss are made with a null shader, and an
  // empty slot counts as no clone.
  static bool IsClone(const std::shared_ptr<Material>& m) {
    return m && m->shaderName() == ZV::Render::shaders::kHiddenMaterial;
  }

  std::shared_ptr<Material> stone, moss;
};

}  // namespace

// Clones go by original, not by slot or object. A holds stone, nothing, moss and B holds moss,
// stone, so B's two slots must be A's clones in reverse order. The empty slot stays empty, and
// slot positions survive both directions.
TEST_F(MaterialMgrTest, EachReplacedMaterialHasOneCloneWithItsTexture) {
  auto* a = vd::SceneObject::Create("A");
  auto* b = vd::SceneObject::Create("B");
  auto* ra = Add<vd::render::MeshRenderer>(a, {stone, nullptr, moss});
  auto* rb = Add<vd::render::MeshRenderer>(b, {moss, stone});
  auto* mgr = MaterialMgr::Instance();
  mgr->ChangeMaterialToHidden(a);
  mgr->ChangeMaterialToHidden(b);
  const MaterialList la = ra->sharedMaterials();
  const MaterialList lb = rb->sharedMaterials();
  ASSERT_EQ(la.size(), 3u);
  ASSERT_EQ(lb.size(), 2u);
  EXPECT_TRUE(IsClone(la[0]));
  EXPECT_EQ(la[1], nullptr);
  EXPECT_TRUE(IsClone(la[2]));
  EXPECT_NE(la[0], la[2]);
  EXPECT_EQ(lb[0], la[2]);  // shared by both objects
  EXPECT_EQ(lb[1], la[0]);
  EXPECT_EQ(la[0]->GetTexture(MaterialMgr::kMainTexture), stone->GetTexture(MaterialMgr::kMainTexture));
  EXPECT_EQ(la[2]->GetTexture(MaterialMgr::kMainTexture), moss->GetTexture(MaterialMgr::kMainTexture));
  EXPECT_EQ(la[0]->GetColor("_Color"), (vd::Color{0.25f, 0.5f, 0.75f, 0.5f}));
  mgr->ResetMaterial(a);
  mgr->ResetMaterial(b);
  EXPECT_EQ(ra->sharedMaterials(), (MaterialList{stone, nullptr, moss}));
  EXPECT_EQ(rb->sharedMaterials(), (MaterialList{moss, stone}));
  // Hidden again: the same clones.
  mgr->ChangeMaterialToHidden(b);
  EXPECT_EQ(rb->sharedMaterials(), (MaterialList{la[2], la[0]}));
  EXPECT_TRUE(log->Texts(vd::LogLevel::Warning).empty());
}

// The steps act on one object in turn, so each starts from the state the last one left. Hiding
// twice must not take the clone for an original; otherwise the next reset would bring back a clone
// instead of stone.
TEST_F(MaterialMgrTest, ChangesAndResetsInTheSameStateDoNothing) {
  struct Step {
    bool hide;
    bool hiddenAfter;
  } steps[] = {{false, false}, {true, true}, {true, true},  {false, false},
               {false, false}, {true, true}, {false, false}};
  auto* go = vd::SceneObject::Create("Rock");
  auto* r = Add<vd::render::MeshRenderer>(go, {stone});
  auto* mgr = MaterialMgr::Instance();
  std::shared_ptr<Material> clone;
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    if (steps[i].hide)
      mgr->ChangeMaterialToHidden(go);
    else
      mgr->ResetMaterial(go);
    EXPECT_EQ(mgr->IsHidden(go), steps[i].hiddenAfter);
    ASSERT_EQ(r->sharedMaterials().size(), 1u);
    if (steps[i].hiddenAfter) {
      // The first clone is remembered across the resets, so the later hide has to produce the same
      // pointer.
      if (!clone) clone = r->sharedMaterials()[0];
      EXPECT_EQ(r->sharedMaterials()[0], clone);  // never a clone of a clone
    } else {
      EXPECT_EQ(r->sharedMaterials()[0], stone);
    }
  }
  EXPECT_TRUE(log->Texts(vd::LogLevel::Warning).empty());
}

// Deep is reached although its parent is inactive. The particle and sprite renderers use the same
// moss and stone that are replaced elsewhere in the tree, so it is the kind of renderer that
// exempts them, not the material.
TEST_F(MaterialMgrTest, TheWholeTreeChangesInactiveChildrenIncludedButNotParticlesOrSprites) {
  auto* root = vd::SceneObject::Create("Root");
  auto* body = Add<vd::render::MeshRenderer>(root, {stone});
  auto* sleeping = Child(root, "Sleeping");
  auto* deep = Child(sleeping, "Deep");
  auto* line = Add<vd::render::LineRenderer>(deep, {moss});
  sleeping->SetActive(false);
  auto* fx = Add<vd::render::ParticleRenderer>(Child(root, "Fx"), {moss});
  auto* sprite = Add<vd::render::SpriteRenderer>(Child(root, "Icon"), {stone});
  auto* mgr = MaterialMgr::Instance();
  mgr->ChangeMaterialToHidden(root);
  EXPECT_TRUE(IsClone(body->sharedMaterials()[0]));
  EXPECT_TRUE(IsClone(line->sharedMaterials()[0]));
  EXPECT_EQ(fx->sharedMaterials(), MaterialList{moss});
  EXPECT_EQ(sprite->sharedMaterials(), MaterialList{stone});
  mgr->ResetMaterial(root);
  EXPECT_EQ(body->sharedMaterials(), MaterialList{stone});
  EXPECT_EQ(line->sharedMaterials(), MaterialList{moss});
  EXPECT_EQ(fx->sharedMaterials(), MaterialList{moss});
  EXPECT_EQ(sprite->sharedMaterials(), MaterialList{stone});
  EXPECT_TRUE(log->Texts(vd::LogLevel::Warning).empty());
}

// Three things vanish while hidden: a child with its renderer, a renderer whose object stays, and
// a whole hidden object. The reset of root has to pass over them and still restore Keep.
TEST_F(MaterialMgrTest, RenderersAndObjectsDestroyedWhileHiddenAreNoTrouble) {
  auto* root = vd::SceneObject::Create("Root");
  auto* keep = Add<vd::render::MeshRenderer>(Child(root, "Keep"), {stone});
  auto* gone = Child(root, "Gone");
  Add<vd::render::MeshRenderer>(gone, {moss});
  auto* swapped = Child(root, "Swapped");
  auto* old = Add<vd::render::MeshRenderer>(swapped, {moss});
  auto* other = vd::SceneObject::Create("Other");
  Add<vd::render::MeshRenderer>(other, {moss});
  auto* mgr = MaterialMgr::Instance();
  mgr->ChangeMaterialToHidden(root);
  mgr->ChangeMaterialToHidden(other);
  vd::Object::DestroyImmediate(gone);
  vd::Object::DestroyImmediate(old);
  vd::Object::DestroyImmediate(other);
  // A renderer added while hidden holds no clone: its slot is reported and emptied.
  auto* added = Add<vd::render::MeshRenderer>(swapped, {moss});
  Frame();  // what was destroyed is freed
  // Both calls accept null and log nothing; the single warning expected below belongs to the added
  // renderer.
  mgr->ChangeMaterialToHidden(nullptr);
  mgr->ResetMaterial(nullptr);
  mgr->ResetMaterial(root);
  EXPECT_EQ(keep->sharedMaterials(), MaterialList{stone});
  EXPECT_EQ(added->sharedMaterials(), MaterialList{nullptr});
  EXPECT_EQ(log->Texts(vd::LogLevel::Warning), std::vector<std::string>{kLost});
  // The object counts as shown again even though one of its slots could not be restored.
  EXPECT_FALSE(mgr->IsHidden(root));
}

TEST_F(MaterialMgrTest, AfterClearAResetReportsEverySlotAndEmptiesIt) {
  auto* go = vd::SceneObject::Create("Rock");
  auto* r = Add<vd::render::MeshRenderer>(go, {stone, nullptr, moss});
  auto* mgr = MaterialMgr::Instance();
  mgr->ChangeMaterialToHidden(go);
  // Holding this pointer keeps the old clone alive. Otherwise a new clone could be given the same
  // address and the inequality at the end would fail by chance.
  auto oldClone = r->sharedMaterials()[0];
  // Forgets which original belongs to which clone, but not that the object is hidden. The reset
  // therefore still runs and finds no original for either clone.
  mgr->Clear();
  EXPECT_TRUE(mgr->IsHidden(go));
  mgr->ResetMaterial(go);
  EXPECT_EQ(r->sharedMaterials(), (MaterialList{nullptr, nullptr, nullptr}));
  vd::Log::Flush();  // the second line is a repeat of the first
  // One report for stone's slot and one for moss's, the second folded into a repeat count. The
  // empty slot adds no report.
  EXPECT_EQ(log->Texts(vd::LogLevel::Warning), (std::vector<std::string>{kLost, kLost + " ... repeated 1 times"}));
  // New clones from then on.
  r->SetSharedMaterials({stone});
  mgr->ChangeMaterialToHidden(go);
  EXPECT_TRUE(IsClone(r->sharedMaterials()[0]));
  EXPECT_NE(r->sharedMaterials()[0], oldClone);
}

// When the hidden material cannot be loaded, neither the renderer nor the object's state changes.
// The reset afterwards has nothing to undo and adds no second warning.
TEST_F(MaterialMgrTest, AHiddenMaterialThatDoesNotLoadLeavesTheObjectShown) {
  ZV::BundleManager::Instance()->UnloadAllAssetBundles();
  vd::AssetBundle::UnloadAllAssetBundles(true);
  ZV::BundleManager::DestroyInstance();  // no asset map: nothing loads
  auto* go = vd::SceneObject::Create("Rock");
  auto* r = Add<vd::render::MeshRenderer>(go, {stone});
  auto* mgr = MaterialMgr::Instance();
  mgr->ChangeMaterialToHidden(go);
  EXPECT_EQ(r->sharedMaterials(), MaterialList{stone});
  EXPECT_FALSE(mgr->IsHidden(go));
  auto lines = log->Texts(vd::LogLevel::Warning);
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(lines[0].rfind("[MaterialMgr] Misc/HiddenMaterial.mat", 0), 0u) << lines[0];
  mgr->ResetMaterial(go);
  EXPECT_EQ(r->sharedMaterials(), MaterialList{stone});
  EXPECT_EQ(log->Texts(vd::LogLevel::Warning).size(), 1u);
}
