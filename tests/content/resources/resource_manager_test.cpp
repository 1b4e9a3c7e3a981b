/*
 * Follows a resource request through its layers: the path as given is the cache key, its
 * lower-case full path is looked up in the asset map, and the bundle found there supplies the
 * asset. Sprites take an extra step, because a sheet can be guessed from the sprite name through
 * an index built from the sheets' info assets. Bundles have to be loaded before the first request,
 * since the manager remembers a path it could not find. Asynchronous requests return wait objects
 * that become ready as frames are stepped, and requests for the same path and type share one load
 * while it runs.
 */
#include "content/sprite_name_hash.h"
#include "content/sprites_info.h"
#include "content/vfs.h"
#include "tests/content/resources/resources_fixture.h"

using ZV::ResourceManager;
using ZV::ZVSpritesInfo;
using resfix::ContentTest;
using V = std::vector<std::string>;

namespace {

std::string AsText(const std::optional<std::vector<uint8_t>>& b) { return b ? std::string(b->begin(), b->end()) : "<none>"; }

template <class T>
void ExpectLoads(ContentTest& t, const char* path, const char* name) {
  SCOPED_TRACE(path);
  auto* rm = ResourceManager::Instance();
  auto sync = rm->Load<T>(path, false);
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->name(), name);
  // The local sync keeps the asset alive, so the cache could still answer for this path. Dropping
  // the entry makes the next two requests go through a real load.
  rm->Unload(path);
  auto first = rm->LoadAsync<T>(path, true);
  auto second = rm->LoadAsync<T>(path, true);
  EXPECT_NE(first, second);  // wrappers of their own over one load
  t.RunUntilReady(first);
  t.RunUntilReady(second);
  ASSERT_TRUE(first->Resource());
  EXPECT_EQ(first->Resource(), second->Resource());
  EXPECT_EQ(first->Resource()->name(), name);
  auto cached = rm->LoadAsync<T>(path, true);
  EXPECT_FALSE(cached->keepWaiting());
  EXPECT_EQ(cached->Resource(), first->Resource());
}

}  // namespace

TEST_F(ContentTest, EveryKindLoadsByResourcePathSynchronouslyAndThroughWaitObjects) {
  LoadAll();
  ExpectLoads<vd::Texture2D>(*this, "UI/Common/icons.png", "icons");
  ExpectLoads<vd::TextAsset>(*this, "Base/readme.txt", "readme");
  ExpectLoads<vd::DataAsset>(*this, "Common/Tuning.asset", "Tuning");
  ExpectLoads<vd::AudioClip>(*this, "Common/Audio/click.wav", "click");
  ExpectLoads<vd::Template>(*this, "UI/Panel.prefab", "Panel");
  // A shader reports the name "Custom/Glow", not its file name as the assets above do.
  ExpectLoads<vd::Shader>(*this, "Common/Shaders/glow.shader", "Custom/Glow");
  ExpectLoads<vd::SpriteAtlas>(*this, "UI/Atlas/items.spriteatlas", "items");
  ExpectLoads<ZVSpritesInfo>(*this, "UI/Common/icons.asset", "icons");
  // A material whose texture lives in another bundle.
  auto* rm = ResourceManager::Instance();
  auto material = rm->Load<vd::Material>("UI/Common/button.mat", true);
  ASSERT_TRUE(material);
  auto texture = material->GetTexture("_MainTex");
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->width(), 4);
  // The typed form and the form with a run-time type agree; another type answers none.
  EXPECT_EQ(rm->Load("UI/Common/button.mat", true, vd::AssetType::Material), material);
  // The path is cached as a material by now. Asking for another type gives null without disturbing
  // that entry or logging an error.
  EXPECT_EQ(rm->Load<vd::Texture2D>("UI/Common/button.mat", true), nullptr);
  EXPECT_EQ(rm->Load("", true, vd::AssetType::Any), nullptr);
  EXPECT_TRUE(log->Texts(vd::LogLevel::Error).empty());
}

TEST_F(ContentTest, APathAskedForBeforeTheBundlesStaysMissingForTheLifeOfTheCache) {
  auto* rm = ResourceManager::Instance();
  // No bundle is loaded yet, so this miss is stored in the cache and keeps answering after LoadAll
  // below, for Exists as well.
  EXPECT_EQ(rm->Load<vd::TextAsset>("Base/readme.txt", true), nullptr);
  auto wait = rm->LoadAsync<vd::TextAsset>("Lua/util.txt", false);
  EXPECT_FALSE(wait->keepWaiting());  // no bundle holds it: ready before the call returns
  EXPECT_EQ(wait->Resource(), nullptr);
  Frame();
  LoadAll();
  EXPECT_EQ(rm->Load<vd::TextAsset>("Base/readme.txt", true), nullptr);
  EXPECT_FALSE(rm->Exists("Base/readme.txt"));
  EXPECT_FALSE(rm->Exists("Lua/util.txt"));
  // Clearing the data drops cached assets but not the remembered misses, so the path stays
  // missing.
  rm->ClearData();
  EXPECT_EQ(rm->Load<vd::TextAsset>("Base/readme.txt", true), nullptr);
  EXPECT_TRUE(rm->Exists("Base/Readme.txt"));  // another spelling is another cache key
  ResourceManager::DestroyInstance();
  rm = ResourceManager::Instance();
  // The new manager starts with an empty cache, so the same spelling is looked up again and now
  // found in the map.
  ASSERT_TRUE(rm->Load<vd::TextAsset>("Base/readme.txt", true));
  EXPECT_TRUE(rm->Exists("Lua/util.txt"));
}

TEST_F(ContentTest, PathMemoAndCacheKeysAreThePathAsGiven) {
  LoadAll();
  auto* rm = ResourceManager::Instance();
  EXPECT_EQ(rm->FullPath("UI/Common/Icons.PNG"), "assets/zvresources/ui/common/icons.png");
  EXPECT_EQ(rm->FullPath("ui/common/icons.png"), "assets/zvresources/ui/common/icons.png");
  EXPECT_EQ(rm->FullPath("UI/Ü.txt"), "assets/zvresources/ui/Ü.txt");  // ASCII-only lower case
  auto a = rm->Load<vd::Texture2D>("UI/Common/Icons.PNG", true);
  auto b = rm->Load<vd::Texture2D>("ui/common/icons.png", true);
  ASSERT_TRUE(a);
  // Two cache keys, one asset: both spellings reduce to the same full path, and the bundle hands
  // out the same object. The main tier therefore counts two entries for one texture.
  EXPECT_EQ(a, b);
  EXPECT_EQ(rm->GetResourceCache().MainAssetCache().size(), 2u);
  // Sprite keys are lower case and built from the very pair asked for.
  EXPECT_EQ(rm->SpriteKey("UI/A.png", "Ok"), "ui/a.png/ok");
  // Equal addresses show that the key is remembered and returned by reference rather than built
  // again on each call.
  EXPECT_EQ(&rm->SpriteKey("UI/A.png", "Ok"), &rm->SpriteKey("UI/A.png", "Ok"));
  // These pairs swap their halves or share one of them. A memo that compared just the sheet, or
  // mixed both halves without regard to order, would return the wrong key for one of them.
  EXPECT_EQ(rm->SpriteKey("ab", "cd"), "ab/cd");
  EXPECT_EQ(rm->SpriteKey("cd", "ab"), "cd/ab");
  EXPECT_EQ(rm->SpriteKey("ab", "ef"), "ab/ef");
}

TEST_F(ContentTest, SpritesLoadBySheetOrByGuessingTheSheet) {
  LoadAll();
  auto* rm = ResourceManager::Instance();
  EXPECT_EQ(rm->LoadSprite("", "no_such_sprite", false), nullptr);
  // With an empty sheet path, the sheet is guessed from the sprite name; the unknown name above
  // has no sheet and gives null.
  auto cancel = rm->LoadSprite("", "btn_cancel", false);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->name(), "btn_cancel");
  EXPECT_TRUE(cancel->hasPolygon());
  // The whole sheet is in the sprite tier now, under lower-case keys shared by every spelling.
  const auto& sprites = rm->GetResourceCache().SpriteAssetCache();
  // The variable refers to the live tier, so the checks further down see entries added later. One
  // sprite was asked for, yet its neighbour btn_ok is present too.
  EXPECT_TRUE(sprites.contains("ui/common/icons.png/btn_ok"));
  EXPECT_TRUE(sprites.contains("ui/common/icons.png/btn_cancel"));
  size_t before = sprites.size();
  EXPECT_EQ(rm->LoadSprite("UI/Common/Icons.png", "BTN_CANCEL", false), cancel);
  auto ok = rm->LoadSprite("UI/Common/icons.png", "btn_ok", false);
  ASSERT_TRUE(ok);
  EXPECT_EQ(rm->LoadSprite("ui/common/ICONS.png", "btn_ok", false), ok);
  EXPECT_EQ(sprites.size(), before);
  EXPECT_EQ(rm->LoadSprite("UI/Common/icons.png", "missing", false), nullptr);

  // btn_ok is on two sheets: the sheet whose name has the smaller key wins.
  int32_t icons = ZV::SpriteSheetKey(ZV::SpriteNameHash("icons")), extra = ZV::SpriteSheetKey(ZV::SpriteNameHash("extra"));
  // The winner depends on the hashes of the sheet names, not on load order or alphabet, so the
  // expected sheet is computed from both keys.
  EXPECT_EQ(ZVSpritesInfo::GuessSheetname("btn_ok"), icons < extra ? "ui/common/icons.png" : "ui/other/extra.png");
  EXPECT_EQ(ZVSpritesInfo::GuessSheetname("star"), "ui/other/extra.png");

  auto star = rm->LoadSpriteAsync("", "star", true);
  EXPECT_TRUE(star->keepWaiting());
  RunUntilReady(star);
  ASSERT_TRUE(star->Resource());
  EXPECT_EQ(star->Resource()->name(), "star");
  // The asynchronous path also stores the whole sheet. This btn_ok has a key of its own and does
  // not replace the one from the icons sheet.
  EXPECT_TRUE(sprites.contains("ui/other/extra.png/btn_ok"));
  auto again = rm->LoadSpriteAsync("ui/other/extra.png", "star", true);
  EXPECT_FALSE(again->keepWaiting());
  EXPECT_EQ(again->Resource(), star->Resource());
  // No sheet lists this name, so there is nothing to wait for and the object is ready at once with
  // null.
  auto none = rm->LoadSpriteAsync("", "no_such_sprite", true);
  EXPECT_FALSE(none->keepWaiting());
  EXPECT_EQ(none->Resource(), nullptr);

  auto gem = rm->LoadSpriteFromSpriteAtlas("UI/Atlas/items.spriteatlas", "gem", true);
  ASSERT_TRUE(gem);
  EXPECT_EQ(gem->name(), "gem");
  // The second request returns the same sprite, now held in the sprite tier under the atlas path
  // and sprite name.
  EXPECT_EQ(rm->LoadSpriteFromSpriteAtlas("UI/Atlas/items.spriteatlas", "gem", true), gem);
  EXPECT_TRUE(sprites.contains("ui/atlas/items.spriteatlas/gem"));
  EXPECT_EQ(rm->LoadSpriteFromSpriteAtlas("UI/Atlas/items.spriteatlas", "ruby", true), nullptr);
  EXPECT_EQ(rm->LoadSpriteFromSpriteAtlas("UI/Atlas/none.spriteatlas", "gem", true), nullptr);
}

TEST_F(ContentTest, ScrambledTextPrefersItsCompanionAndPackedFilesPreferThePlainEntry) {
  LoadAll();
  auto* rm = ResourceManager::Instance();
  struct Case {
    const char* path;
    const char* bytes;
  } cases[] = {
      {"Lua/main.txt", "return 'main'"},   // only the companion exists
      {"Lua/both.txt", "scrambled both"},  // both exist: the companion wins
      {"Lua/util.txt", "return 'util'"},   // only the plain asset
      {"Lua/main", "no extension"},        // no "." and so no companion
      {"Lua/none.txt", "<none>"},
      {"Lua/empty.txt", ""},
  };
  for (int round = 0; round < 2; ++round)  // the second read finds the unloaded text and loads it anew
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path);
      EXPECT_EQ(AsText(rm->LoadEncryptBytes(c.path)), c.bytes);
    }
  EXPECT_EQ(rm->LoadEncryptText("Lua/both.txt"), "scrambled both");
  // The text form treats an empty asset as absent, while LoadEncryptBytes returned an empty buffer
  // for it above.
  EXPECT_EQ(rm->LoadEncryptText("Lua/empty.txt"), std::nullopt);
  EXPECT_EQ(rm->LoadEncryptText("Lua/none.txt"), std::nullopt);

  auto vfsPath = rm->GetNoPackPath("tables.vfs");
  ASSERT_TRUE(vfsPath);
  EXPECT_EQ(*vfsPath, FileOf("tables.vfs"));
  EXPECT_EQ(rm->GetNoPackPath("nothing.vfs"), std::nullopt);
  auto vfs = ZV::Util::VFS::Load(*vfsPath);
  ASSERT_TRUE(vfs);
  // The store prefers the plain entry, the reverse of the order LoadEncryptBytes uses for
  // "Lua/both.txt".
  EXPECT_EQ(AsText(vfs->Get("both.csv")), "plain,csv");
  EXPECT_EQ(AsText(vfs->Get("items.csv")), "id,name\n1,sword\n");
}

TEST_F(ContentTest, UnloadKeepsTemplatesAndExistsFollowsTheCache) {
  LoadAll();
  auto* rm = ResourceManager::Instance();
  auto panel = rm->Load<vd::Template>("UI/Panel.prefab", true);
  auto icons = rm->Load<vd::Texture2D>("UI/Common/icons.png", true);
  ASSERT_TRUE(panel && icons);
  // Unload removes both cache entries but treats the assets differently: the template lives on for
  // those who hold it, the texture is destroyed.
  rm->Unload("UI/Panel.prefab");
  rm->Unload("UI/Common/icons.png");
  EXPECT_FALSE(panel->IsDestroyed());
  EXPECT_TRUE(icons->IsDestroyed());
  EXPECT_TRUE(rm->GetResourceCache().MainAssetCache().empty());
  // The destroyed texture cannot be handed out again, so the bundle has to produce a new object.
  auto reloaded = rm->Load<vd::Texture2D>("UI/Common/icons.png", true);
  ASSERT_TRUE(reloaded);
  EXPECT_NE(reloaded, icons);
  EXPECT_TRUE(rm->Exists("UI/Common/icons.png"));
  EXPECT_TRUE(rm->Exists("UI/Atlas/page0.png"));  // not loaded yet: the asset map answers
  EXPECT_FALSE(rm->Exists("UI/Atlas/page1.png"));
}

TEST_F(ContentTest, FolderWalksMatchTheFolderAsAPrefixAndTheFilterAsASuffix) {
  LoadAll();
  auto* rm = ResourceManager::Instance();
  V seen;
  rm->ForeachAllInFolder("UI", ".PNG", [&](const std::string& p) { seen.push_back(p); });
  // Folder and filter match regardless of case. Here the callback gets paths without the folder
  // part, in sorted order; the next walk delivers full paths.
  EXPECT_EQ(seen, (V{"atlas/page0.png", "common/icons.png", "common/icons_mask.png", "other/extra.png"}));
  seen.clear();
  rm->ForeachAllInFolder("UI/Common/icons", "", [&](const std::string& p) { seen.push_back(p); });
  EXPECT_EQ(seen, (V{"assets/zvresources/ui/common/icons.asset", "assets/zvresources/ui/common/icons.png",
                     "assets/zvresources/ui/common/icons_mask.png"}));  // a text prefix, not a folder
  seen.clear();
  rm->ForeachAllInFolder("", ".prefab", [&](const std::string& p) { seen.push_back(p); });
  EXPECT_EQ(seen, (V{"ui/panel.prefab"}));

  // Both lists start with one element to show that results are appended: one old entry and two
  // textures make three.
  std::vector<std::shared_ptr<vd::Texture2D>> textures{nullptr};
  V paths{"kept"};
  rm->LoadAllInFolder<vd::Texture2D>("UI/Common", ".png", false, textures, &paths);
  ASSERT_EQ(textures.size(), 3u);
  EXPECT_EQ(textures[1]->name(), "icons");
  EXPECT_EQ(paths, (V{"kept", "assets/zvresources/ui/common/icons.png", "assets/zvresources/ui/common/icons_mask.png"}));
  // Cached under their full paths.
  EXPECT_EQ(rm->Load<vd::Texture2D>("assets/zvresources/ui/common/icons.png", false), textures[1]);
  rm->LoadAllInFolder<vd::Texture2D>("Nowhere", "", true, textures);
  EXPECT_EQ(textures.size(), 3u);
}

TEST_F(ContentTest, LoaderSharesAsynchronousLoadsPerPathAndType) {
  LoadAll();
  auto* loader = ZV::Resource::BundleResourceLoader::Instance();
  const char* kIcons = "assets/zvresources/ui/common/icons.png";
  auto a = loader->LoadAsync<vd::Texture2D>(kIcons);
  auto b = loader->LoadAsync<vd::Texture2D>(kIcons);
  auto other = loader->LoadAsync<vd::Sprite>(kIcons);
  EXPECT_EQ(a, b);
  // The two wait objects have unrelated types and cannot be compared directly, hence the casts to
  // void*.
  EXPECT_NE(static_cast<void*>(a.get()), static_cast<void*>(other.get()));
  RunUntilReady(a);
  RunUntilReady(other);
  ASSERT_TRUE(a->Resource());
  EXPECT_EQ(a->Resource()->name(), "icons");
  ASSERT_TRUE(other->Resource());  // a sprite of the sheet
  // The tracker lets go of a load once it is finished, so this is a new wait object. The loader
  // does not answer at once as the manager's cache does, but it arrives at the same asset.
  auto after = loader->LoadAsync<vd::Texture2D>(kIcons);
  EXPECT_NE(after, a);
  RunUntilReady(after);
  EXPECT_EQ(after->Resource(), a->Resource());

  auto sheet = loader->LoadAllAsync<vd::Sprite>(kIcons);
  RunUntilReady(sheet);
  V names;
  for (const auto& s : sheet->Resources()) names.push_back(s->name());
  // Sorted so that the check does not depend on the order in which the sheet lists its sprites.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (V{"btn_cancel", "btn_ok"}));
  auto nothing = loader->LoadAllAsync<vd::Sprite>("assets/zvresources/none.png");
  EXPECT_FALSE(nothing->keepWaiting());
  EXPECT_TRUE(nothing->Resources().empty());
}

TEST_F(ContentTest, SheetIndexWaitsForTheBundlesAndGrowsWithTheMap) {
  // These early misses must not be remembered, unlike those of the manager: the same names are
  // found further down once the bundles have come in.
  EXPECT_EQ(ZVSpritesInfo::GetSpritesInfo("icons"), nullptr);
  EXPECT_EQ(ZVSpritesInfo::GuessSheetname("btn_ok"), std::nullopt);
  auto handle = ZV::CoroutineManager::Instance()->StartCoroutine(ZV::BundleManager::Instance()->GetAllAssetBundles());
  Frame();  // ui.bundle only
  EXPECT_EQ(ZVSpritesInfo::GuessSheetname("star"), "ui/other/extra.png");
  EXPECT_EQ(ZVSpritesInfo::GuessSheetname("dot"), std::nullopt);
  Frame();  // common.bundle joins with its sheet
  EXPECT_EQ(ZVSpritesInfo::GuessSheetname("dot"), "common/textures/bg.png");
  for (int i = 0; i < 5 && !handle->isDone(); ++i) Frame();

  auto info = ZVSpritesInfo::GetSpritesInfo("icons");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->sheetName, "ui/common/icons.png");
  EXPECT_EQ(info->Mask().maskTexture, "UI/Common/icons_mask.png");
  EXPECT_TRUE(info->Mask().maskInUV2);
  // Positions in atlasHash, needPolygon and trimming belong together, so anything that reorders
  // one has to reorder the others.
  EXPECT_TRUE(std::is_sorted(info->atlasHash.begin(), info->atlasHash.end()));
  vd::Vector4 trim;
  // Starts as true so that the false below proves the call wrote it.
  bool polygon = true;
  info->GetSpriteInfo("btn_ok", trim, polygon);
  EXPECT_EQ(trim, vd::Vector4(1, 1, 30, 30));
  EXPECT_FALSE(polygon);
  info->GetSpriteInfo("btn_cancel", trim, polygon);
  EXPECT_TRUE(polygon);
  // An unknown name resets both outputs; otherwise the true left by btn_cancel would remain.
  info->GetSpriteInfo("nothing", trim, polygon);
  EXPECT_EQ(trim, vd::Vector4());
  EXPECT_FALSE(polygon);
  EXPECT_TRUE(info->Contains(ZV::SpriteNameHash("btn_ok")));
  EXPECT_FALSE(info->Contains(ZV::SpriteNameHash("star")));
  EXPECT_EQ(ZVSpritesInfo::GuessSheetname(""), std::nullopt);
  EXPECT_EQ(ZVSpritesInfo::GetSpritesInfo("nothing"), nullptr);
}

TEST(SpritesInfo, NameHashAndSheetKeys) {
  // Fixed values, because assets carry precomputed hashes in atlasHash. A changed hash function
  // would no longer find their sprites.
  EXPECT_EQ(ZV::SpriteNameHash(""), 371857150);
  EXPECT_EQ(ZV::SpriteNameHash("abc"), 1099313834);
  EXPECT_EQ(ZV::SpriteNameHash("abcd"), -1664220650);
  // Hashing stops at the first zero character, so the "cd" behind it has no effect.
  EXPECT_EQ(ZV::SpriteNameHash(std::u16string_view(u"ab\0cd", 5)), ZV::SpriteNameHash("ab"));
  EXPECT_EQ(ZV::SpriteSheetKey(-5), 5);
  // The key is the absolute value. The smallest int32 has no positive counterpart in 32 bits, so
  // it is capped at the largest.
  EXPECT_EQ(ZV::SpriteSheetKey(std::numeric_limits<int32_t>::min()), std::numeric_limits<int32_t>::max());

  // Outside input: rows stay parallel and sorted whatever the asset holds.
  auto info = std::dynamic_pointer_cast<ZVSpritesInfo>(
      (ZVSpritesInfo::RegisterType(), vd::DataAssetTypes::Make("s", "ZV.ZVSpritesInfo",
                                                               nlohmann::json::parse(R"({"atlasHash":[30,"x",10,99999999999],
                                                                  "needPolygon":[true],"trimming":[[1,2,3,4],[5,6,7,8],[9]]})"))));
  ASSERT_TRUE(info);
  // Rows are read by position. Row 0 is 30, true, (1,2,3,4). Row 1 goes because "x" is no number,
  // and takes (5,6,7,8) with it. Row 2 is 10 with no polygon flag and a trimming that is too
  // short, so it gets false and zeros. Row 3 does not fit in 32 bits and goes too. Sorting then
  // puts 10 before 30.
  EXPECT_EQ(info->atlasHash, (std::vector<int32_t>{10, 30}));
  EXPECT_EQ(info->needPolygon, (std::vector<bool>{false, true}));
  EXPECT_EQ(info->trimming, (std::vector<vd::Vector4>{{}, {1, 2, 3, 4}}));

  EXPECT_FALSE(ZVSpritesInfo::defaultMaterial()->IsKeywordEnabled("MASKINUV2"));
  EXPECT_TRUE(ZVSpritesInfo::defaultMaterialUV2()->IsKeywordEnabled("MASKINUV2"));
  EXPECT_EQ(ZVSpritesInfo::defaultMaterial()->shaderName(), "UI/Default(AlphaSplit)");
  EXPECT_EQ(ZVSpritesInfo::defaultMaterial()->name(), "Default ZVSpritesInfo Material");
  EXPECT_EQ(ZVSpritesInfo::defaultMaterialUV2()->name(), "Default ZVSpritesInfo Material(UV2)");
}

TEST_F(ContentTest, ResourcePathIndexesFileNames) {
  LoadAll();
  auto* index = ZV::ZVResourcePath::Instance();
  index->LoadAssetPath("/UI/Common");
  // The index is keyed by bare file name, ignoring case. page0.png below exists in the content but
  // outside the indexed folder.
  EXPECT_EQ(index->GetAssetPath("Icons.PNG"), "ui/common/icons.png");
  EXPECT_EQ(index->GetAssetPath("button.mat"), "ui/common/button.mat");
  EXPECT_EQ(index->GetAssetPath("page0.png"), std::nullopt);
  // The index is a singleton and would otherwise carry its entries into later tests.
  ZV::ZVResourcePath::DestroyInstance();
}

TEST_F(ContentTest, LoadsWhoseRunnerStopsLeaveTheTrackers) {
  LoadAll();
  auto* rm = ResourceManager::Instance();
  auto* loader = ZV::Resource::BundleResourceLoader::Instance();
  const char* kReadme = "assets/zvresources/base/readme.txt";
  auto wrapped = rm->LoadAsync<vd::TextAsset>("Base/readme.txt", true);
  auto direct = loader->LoadAsync<vd::TextAsset>(kReadme);
  // With base.bundle still loaded, the next request would be ready at once and leave nothing in
  // the bundle tracker to check.
  ZV::BundleManager::Instance()->UnloadAllAssetBundles();
  auto bundle = ZV::BundleManager::Instance()->GetAssetBundleAsync("base.bundle");
  EXPECT_EQ(ZV::BundleManager::WaitForBundleLoadInternal::trackerCache().size(), 1u);
  ZV::CoroutineManager::DestroyInstance();
  // A stopped load must leave its tracker, or a later request for the same path would join a load
  // that nobody drives and wait without end.
  EXPECT_TRUE(ZV::Resource::BundleResourceLoader::WaitForAssetLoadInternal<vd::TextAsset>::trackerCache().empty());
  EXPECT_TRUE(ZV::BundleManager::WaitForBundleLoadInternal::trackerCache().empty());
  for (int i = 0; i < 5; ++i) Frame();
  // Wait objects handed out before the stop do not recover, even after more frames; a caller has
  // to ask again, as below.
  EXPECT_TRUE(wrapped->keepWaiting());
  EXPECT_TRUE(direct->keepWaiting());
  // A new request starts a load of its own, which completes.
  auto again = rm->LoadAsync<vd::TextAsset>("Base/readme.txt", true);
  RunUntilReady(again);
  ASSERT_TRUE(again->Resource());
  EXPECT_EQ(again->Resource()->text(), "base text");
}
