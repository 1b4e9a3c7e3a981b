/*
 * Builds one set of bundles with the content tool and exercises the bundle runtime on it: listing,
 * loading, instantiating, unloading and asynchronous requests, with data assets read through
 * Resources at the end. The tests share the built files on disk, so those that need to alter or
 * duplicate a bundle work on a copy and remove it. Loaded bundles are process-wide and unique by
 * name, so each fixture test unloads them all when it ends. Object identity matters throughout:
 * repeated loads give the same object until it is unloaded or released.
 */
#include <gtest/gtest.h>

#include "content/encryption.h"
#include "platform/assets/asset_bundle.h"
#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "tests/platform/assets/content_fixture.h"

using namespace vd;
namespace fs = std::filesystem;

namespace {

// Registered as "Test.Tuning", so a data asset with that class name is created as this type and
// gets its fields through ReadFields.
struct Tuning : DataAsset {
  int speed = 0;
  void ReadFields(const FieldReader& f) override { speed = f.Int("speed"); }
};

// Shows that component fields stored in a prefab reach the instantiated object.
struct Marker : Component {
  int value = 0;
  void ReadFields(const FieldReader& f) override { value = f.Int("value"); }
};

// One content set for the whole suite, built once with the tool.
const fixture::Content& Built() {
  // The static local is initialised on the first call and later calls return the same content.
  static fixture::Content c = [] {
    auto content = fixture::MakeContent("bundles");
    // The prefab has to be written before the build to be packed. It lies under UI, so it ends up
    // in ui.bundle.
    fixture::WriteText(fs::path(content.src) / "UI/Marked.prefab",
                       R"({"name":"Marked","components":[{"type":"Test.Marker","fields":{"value":7}}]})");
    auto rep = fixture::Build(content);
    // EXPECT is used because ASSERT returns without a value, which does not compile in a lambda
    // that returns the content.
    EXPECT_TRUE(rep.ok) << fixture::Joined(rep);
    return content;
  }();
  return c;
}

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    DataAssetTypes::Register<Tuning>("Test.Tuning");
    ComponentTypes::Register<Marker>("Test.Marker");
    out = Built().out;
  }
  // A bundle left loaded would make the next test's load of the same name fail. Passing true
  // destroys the loaded assets too.
  void TearDown() override { AssetBundle::UnloadAllAssetBundles(true); }
  std::string File(const std::string& name) const { return out + "/" + name; }
  std::string out;
};

// Assets are keyed by their full path in lower case with the extension, not by bare name.
constexpr const char* kIcons = "assets/zvresources/ui/common/icons.png";

}  // namespace

TEST_F(BundleTest, ListsAssetsByFullLowerCasePath) {
  auto ui = AssetBundle::LoadFromFile(File("ui.bundle"));
  ASSERT_TRUE(ui);
  EXPECT_EQ(ui->bundleName(), "ui.bundle");
  auto names = ui->GetAllAssetNames();
  EXPECT_NE(std::find(names.begin(), names.end(), kIcons), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "assets/zvresources/ui/common/icons.asset"), names.end());
  // Scenes are listed through their own call.
  EXPECT_EQ(ui->GetAllScenePaths(), std::vector<std::string>{"assets/zvresources/ui/bundlestart.scene"});
  EXPECT_TRUE(ui->Contains("Assets/ZVResources/UI/Common/icons.png"));  // ASCII case-insensitive
  EXPECT_FALSE(ui->Contains("assets/zvresources/ui/common/missing.png"));
  EXPECT_TRUE(AssetBundle::IsBundleFile(File("ui.bundle")));
  // The manifest sits in the same output directory but is not itself a bundle.
  EXPECT_FALSE(AssetBundle::IsBundleFile(File("BundleManifest.dat")));
}

TEST_F(BundleTest, LoadsEveryKindOfAsset) {
  auto base = AssetBundle::LoadFromFile(File("base.bundle"));
  // The button material in ui.bundle refers to a texture in common.bundle, so both are loaded
  // before the material is.
  auto common = AssetBundle::LoadFromFile(File("common.bundle"));
  auto ui = AssetBundle::LoadFromFile(File("ui.bundle"));
  ASSERT_TRUE(base && common && ui);

  auto text = base->LoadAsset<TextAsset>("assets/zvresources/base/readme.txt");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "base text");
  // The name is the file name without directory and extension.
  EXPECT_EQ(text->name(), "readme");

  auto tex = ui->LoadAsset<Texture2D>(kIcons);
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width(), 64);
  // The red and green of this pixel equal its x and y, so a flipped or shifted decode would give
  // another colour.
  EXPECT_EQ(tex->GetPixel(40, 3), (Color32{40, 3, 7, 255}));

  // Asking a texture for a sprite answers its first sprite; with sub-assets, all of them.
  auto first = ui->LoadAsset<Sprite>(kIcons);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name(), "btn_ok");
  // The sprite points at the very texture object loaded above, not at a second decoded copy.
  EXPECT_EQ(first->texture(), tex);
  EXPECT_EQ(first->border(), (Vector4{1, 2, 3, 4}));
  auto sprites = ui->LoadAssetWithSubAssets<Sprite>(kIcons);
  ASSERT_EQ(sprites.size(), 2u);
  EXPECT_EQ(sprites[1]->name(), "btn_cancel");
  EXPECT_EQ(sprites[1]->rect(), (Rect{32, 0, 32, 32}));
  // The pivot is in pixels, not a fraction: 32 is the full height of the rect.
  EXPECT_EQ(sprites[1]->pivot(), (Vector2{0, 32}));
  EXPECT_TRUE(sprites[1]->hasPolygon());
  EXPECT_EQ(ui->LoadAssetWithSubAssets(kIcons).size(), 3u);  // texture + 2 sprites

  auto atlas = ui->LoadAsset<SpriteAtlas>("assets/zvresources/ui/atlas/items.spriteatlas");
  ASSERT_TRUE(atlas);
  ASSERT_TRUE(atlas->GetSprite("coin"));
  EXPECT_EQ(atlas->GetSprite("coin")->texture()->width(), 16);
  EXPECT_FALSE(atlas->GetSprite("nothing"));

  auto mat = ui->LoadAsset<Material>("assets/zvresources/ui/common/button.mat");
  ASSERT_TRUE(mat);
  EXPECT_EQ(mat->shaderName(), "UI/Default");
  EXPECT_TRUE(mat->IsKeywordEnabled("MASK"));
  EXPECT_EQ(mat->GetFloat("_Alpha"), 0.5f);
  EXPECT_EQ(mat->GetColor("_Color"), (Color{1, 0, 0, 1}));
  // The texture lives in another bundle and resolves to that bundle's object.
  EXPECT_EQ(mat->GetTexture("_MainTex"), common->LoadAsset<Texture2D>("assets/zvresources/common/textures/bg.png"));

  auto data = common->LoadAsset<DataAsset>("assets/zvresources/common/tuning.asset");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->className(), "Test.Tuning");
  // Loading by the base type still creates the registered class.
  ASSERT_TRUE(std::dynamic_pointer_cast<Tuning>(data));
  EXPECT_EQ(std::dynamic_pointer_cast<Tuning>(data)->speed, 3);
  // Tuning does not read "label", yet the raw fields remain available through the reader.
  EXPECT_EQ(data->reader().String("label"), "fast");

  auto clip = common->LoadAsset<AudioClip>("assets/zvresources/common/audio/click.wav");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->format(), AudioFormat::Wav);
  EXPECT_FLOAT_EQ(clip->length(), 1.0f);

  auto shader = common->LoadAsset<Shader>("assets/zvresources/common/shaders/glow.shader");
  ASSERT_TRUE(shader);
  // A loaded shader can be looked up by its shader name, which differs from its path.
  EXPECT_EQ(Shader::Find("Custom/Glow"), shader);

  // The scrambled script is stored as its companion only.
  EXPECT_FALSE(common->Contains("assets/zvresources/lua/main.txt"));
  auto scrambled = common->LoadAsset<TextAsset>("assets/zvresources/lua/main_e.bytes");
  ASSERT_TRUE(scrambled);
  auto bytes = scrambled->bytes();
  // ProcessBytes works in place, and running it over the stored bytes gives back the script text.
  ZV::Util::Encryption::ProcessBytes(bytes);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "return 'main'");
  EXPECT_TRUE(common->Contains("assets/zvresources/lua/util.txt"));

  // Wrong kind: none.
  EXPECT_FALSE(ui->LoadAsset<AudioClip>(kIcons));
  EXPECT_FALSE(ui->LoadAsset("assets/zvresources/none.txt"));
}

TEST_F(BundleTest, TemplatesAndScenesBuildObjects) {
  auto ui = AssetBundle::LoadFromFile(File("ui.bundle"));
  ASSERT_TRUE(ui);
  auto tpl = ui->LoadAsset<Template>("assets/zvresources/ui/marked.prefab");
  ASSERT_TRUE(tpl);
  auto* parent = SceneObject::Create("Parent");
  // Passing a parent transform attaches the new object under it.
  SceneObject* go = tpl->Instantiate(parent->transform());
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->name(), "Marked");
  EXPECT_EQ(go->transform()->parent(), parent->transform());
  ASSERT_NE(go->GetComponent<Marker>(), nullptr);
  EXPECT_EQ(go->GetComponent<Marker>()->value, 7);

  auto panel = ui->LoadAsset<Template>("assets/zvresources/ui/panel.prefab");
  ASSERT_TRUE(panel);
  SceneObject* p = panel->Instantiate();
  ASSERT_NE(p->transform()->Find("Title"), nullptr);
  EXPECT_EQ(p->transform()->Find("Title")->localPosition(), (Vector3{1, 2, 3}));

  // A scene of a loaded bundle is found by name.
  ASSERT_TRUE(SceneManager::LoadScene("BundleStart"));
  EXPECT_NE(SceneObject::Find("FromBundle"), nullptr);
}

TEST_F(BundleTest, SameObjectWhileItLivesAndUnloadSemantics) {
  auto ui = AssetBundle::LoadFromFile(File("ui.bundle"));
  ASSERT_TRUE(ui);
  auto tex = ui->LoadAsset<Texture2D>(kIcons);
  EXPECT_EQ(ui->LoadAsset<Texture2D>(kIcons), tex);
  // The untyped load returns the same object as the typed one.
  EXPECT_EQ(ui->LoadAsset(kIcons), tex);

  // Unloading one asset: it is destroyed and the next load makes a new object.
  auto panel = ui->LoadAsset<Template>("assets/zvresources/ui/panel.prefab");
  // The Ref lets the test see that the asset was destroyed, while the shared pointer panel still
  // keeps its memory.
  Ref<Asset> panelRef(panel.get());
  UnloadAsset(panel.get());
  EXPECT_TRUE(IsNone(panelRef));
  auto again = ui->LoadAsset<Template>("assets/zvresources/ui/panel.prefab");
  ASSERT_TRUE(again);
  // Comparing addresses is meaningful because panel still holds the old object, so the new one
  // cannot reuse its address.
  EXPECT_NE(again.get(), panel.get());

  // Unload(false): the bundle goes, its objects stay valid for their holders.
  ui->Unload(false);
  EXPECT_TRUE(ui->IsDestroyed());
  EXPECT_FALSE(IsNone(tex));
  EXPECT_EQ(tex->width(), 64);
  // The destroyed bundle can still be called through the shared pointer and answers with empty
  // results.
  EXPECT_TRUE(ui->GetAllAssetNames().empty());
  EXPECT_FALSE(ui->LoadAsset(kIcons));
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());

  // Loading it again makes new objects; Unload(true) destroys them.
  auto ui2 = AssetBundle::LoadFromFile(File("ui.bundle"));
  ASSERT_TRUE(ui2);
  auto tex2 = ui2->LoadAsset<Texture2D>(kIcons);
  EXPECT_NE(tex2, tex);
  auto sprite = ui2->LoadAsset<Sprite>(kIcons);
  ui2->Unload(true);
  EXPECT_TRUE(IsNone(tex2));
  EXPECT_TRUE(IsNone(sprite));
  // Unload(true) destroys only what this second bundle object loaded. The texture from the first
  // load is not touched.
  EXPECT_FALSE(IsNone(tex));
}

TEST_F(BundleTest, LoadingABundleTwiceFails) {
  auto ui = AssetBundle::LoadFromFile(File("ui.bundle"));
  ASSERT_TRUE(ui);
  // A copy of the file has the same bundle name: refused as well.
  fs::copy_file(File("ui.bundle"), File("copy_of_ui.bundle"), fs::copy_options::overwrite_existing);
  for (const std::string& path : {File("ui.bundle"), File("copy_of_ui.bundle")}) {
    ScopedLogCapture log;
    EXPECT_EQ(AssetBundle::LoadFromFile(path), nullptr);
    EXPECT_EQ(log->Count("another AssetBundle with the same name 'ui.bundle' is already loaded"), 1u);
  }
  ui->Unload(false);
  // Once the first bundle is unloaded its name is free again and the copy can load.
  auto copy = AssetBundle::LoadFromFile(File("copy_of_ui.bundle"));
  ASSERT_TRUE(copy);
  // Destroying the bundle object unloads it.
  Object::DestroyImmediate(copy.get());
  EXPECT_TRUE(copy->IsDestroyed());
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
  // The output directory is shared by the suite, so the copy is removed again.
  fs::remove(File("copy_of_ui.bundle"));
}

TEST_F(BundleTest, UnloadUnusedReleasesOnlyWhatNothingHolds) {
  auto ui = AssetBundle::LoadFromFile(File("ui.bundle"));
  ASSERT_TRUE(ui);
  // Weak pointers watch the assets without holding them, which leaves the bundle's own resident
  // reference as the only other holder.
  std::weak_ptr<Texture2D> weakTex = ui->LoadAsset<Texture2D>(kIcons);
  std::weak_ptr<Asset> weakPanel = ui->LoadAsset("assets/zvresources/ui/panel.prefab");
  auto sprite = ui->LoadAsset<Sprite>(kIcons);  // held: keeps its texture too
  EXPECT_FALSE(weakTex.expired());
  EXPECT_FALSE(weakPanel.expired());  // resident in the bundle although nobody holds it
  // The texture, the panel and one sprite. The second sprite is not resident because nothing asked
  // for it.
  EXPECT_EQ(ui->residentCount(), 3u);

  // The operation is not waited for: the release has already happened when the call returns, as
  // the next checks rely on.
  auto op = Application::UnloadUnusedAssets();
  EXPECT_TRUE(weakPanel.expired());
  EXPECT_FALSE(weakTex.expired());
  // The panel went. The held sprite stays and keeps its texture, which leaves two.
  EXPECT_EQ(ui->residentCount(), 2u);

  sprite.reset();
  // One call has to free both the sprite and the texture that only the sprite was still using.
  Application::UnloadUnusedAssets();
  EXPECT_TRUE(weakTex.expired());
  EXPECT_EQ(ui->residentCount(), 0u);
}

TEST_F(BundleTest, OpenReadsTheTableOnlyAndPayloadsOnDemand) {
  // Copy the bundle and overwrite a payload after opening: the load sees the new bytes.
  std::string path = File("late.bundle");
  fs::copy_file(File("base.bundle"), path, fs::copy_options::overwrite_existing);
  auto image = fixture::ReadFile(path);
  std::string reason;
  // The image is parsed here just to learn where the payload lies in the file.
  auto table = ParseBundleImage(image, &reason);
  ASSERT_TRUE(table) << reason;
  // The first entry is taken to be the text asset, which the size check guards before the bytes
  // are overwritten.
  const auto& entry = table->assets.at(0);
  ASSERT_EQ(entry.size, 9u);  // "base text"
  auto b = AssetBundle::LoadFromFile(path);
  ASSERT_TRUE(b);
  {
    // The inner scope closes the stream, so the new bytes are in the file before the asset is
    // loaded.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // Entry offsets count from the start of the payload area, not from the start of the file.
    f.seekp(static_cast<std::streamoff>(table->payloadStart + entry.offset));
    // The replacement is also 9 bytes long, so the size in the table already read still fits.
    f.write("BASE TEXT", 9);
  }
  EXPECT_EQ(b->LoadAsset<TextAsset>(entry.path)->text(), "BASE TEXT");
  // A file shortened under a loaded bundle fails the read with an error line, not an over-read.
  b->Unload(true);
  // The copy opens under the same bundle name, which works because b was unloaded just before.
  auto b2 = AssetBundle::LoadFromFile(path);
  ASSERT_TRUE(b2);
  // Cutting at the payload start keeps the table whole and removes the payload, so the failure can
  // only come from the later read.
  fs::resize_file(path, table->payloadStart);
  ScopedLogCapture log;
  EXPECT_FALSE(b2->LoadAsset(entry.path));
  EXPECT_EQ(log->Count("cannot read a payload"), 1u);
  b2->Unload(true);
  fs::remove(path);
}

namespace {
// resumedFrame stays -1 until the coroutine gets past its wait.
struct AsyncProbe : Component {
  std::shared_ptr<AssetBundleCreateRequest> req;
  int resumedFrame = -1;
};
Routine WaitFor(AsyncProbe* probe) {
  // Yielding the request suspends the coroutine until the request is done.
  co_yield probe->req;
  probe->resumedFrame = Time::frameCount();
}
}  // namespace

TEST_F(BundleTest, AsyncLoadsCompleteInALaterFrame) {
  auto* host = SceneObject::Create("Host")->AddComponent<AsyncProbe>();
  host->req = AssetBundle::LoadFromFileAsync(File("ui.bundle"));
  int start = Time::frameCount();
  host->StartCoroutine(WaitFor(host));
  EXPECT_FALSE(host->req->isDone());
  // Starting the request loads nothing yet. The bundle is registered when a frame is stepped.
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
  Engine::Get().StepFrame(1.0f / 60);
  ASSERT_TRUE(host->req->isDone());
  ASSERT_TRUE(host->req->assetBundle());
  // The first step completes the request, but the coroutine has not seen it yet. The second step
  // resumes it, hence start + 2.
  EXPECT_EQ(host->resumedFrame, -1);
  Engine::Get().StepFrame(1.0f / 60);
  EXPECT_EQ(host->resumedFrame, start + 2);

  auto bundle = host->req->assetBundle();
  auto areq = bundle->LoadAssetAsync(kIcons, AssetType::Texture);
  auto sreq = bundle->LoadAssetWithSubAssetsAsync(kIcons, AssetType::Sprite);
  EXPECT_FALSE(areq->isDone());
  Engine::Get().StepFrame(1.0f / 60);
  ASSERT_TRUE(areq->isDone() && sreq->isDone());
  EXPECT_EQ(areq->asset(), bundle->LoadAsset(kIcons));
  // The type filter leaves the two sprites and drops the texture that an unfiltered load would
  // add.
  EXPECT_EQ(sreq->allAssets().size(), 2u);

  // A failed asynchronous load completes with no bundle and one error line.
  ScopedLogCapture log;
  auto bad = AssetBundle::LoadFromFileAsync(File("missing.bundle"));
  Engine::Get().StepFrame(1.0f / 60);
  EXPECT_TRUE(bad->isDone());
  EXPECT_FALSE(bad->assetBundle());
  EXPECT_EQ(log->Texts(LogLevel::Warning).size(), 1u);
}

TEST(BuiltinResources, DataAssetsLoadThroughResources) {
  std::string dir = fixture::ScratchDir("resources");
  fixture::WriteText(dir + "/ZVPowerSaveData.asset",
                     R"({"className":"ZV.Performance.ZVPowerSaveData","fields":{"m_Enable":true,"m_FrameRate":15}})");
  fixture::WriteText(dir + "/Broken.asset", "not json");
  // The text is well-formed JSON with 100,000 nested arrays, so the depth limit is the only ground
  // for refusing it.
  fixture::WriteText(dir + "/Deep.asset", R"({"className":"ZV.Performance.ZVPowerSaveData","fields":{"m_Enable":)" +
                                              std::string(100000, '[') + std::string(100000, ']') + "}}");
  Resources::SetRoot(dir);
  // Resources are requested by name without the extension, relative to the root set above.
  auto data = Resources::Load<DataAsset>("ZVPowerSaveData");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->className(), "ZV.Performance.ZVPowerSaveData");
  EXPECT_TRUE(data->reader().Bool("m_Enable"));
  EXPECT_EQ(data->reader().Int("m_FrameRate"), 15);
  // The second load returns the same object, which data still holds.
  EXPECT_EQ(Resources::Load<DataAsset>("ZVPowerSaveData"), data);
  ScopedLogCapture log;
  EXPECT_FALSE(Resources::Load("Broken"));
  EXPECT_EQ(log->Count("[Resources] data asset 'Broken' is not valid"), 1u);
  EXPECT_FALSE(Resources::Load("Deep"));
  EXPECT_EQ(log->Texts(LogLevel::Error).back(), "[Resources] data asset 'Deep' is not valid: nested deeper than 64 levels");
  // Each failed load logged exactly one error: one for Broken and one for Deep.
  EXPECT_EQ(log->Texts(LogLevel::Error).size(), 2u);
  // The root is static and would outlast this test, so it is moved off the scratch directory.
  Resources::SetRoot("");
}
