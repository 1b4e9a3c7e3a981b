// ZV.ResourceManager and ZV.ZVResourcePath offered to scripts.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "content/asset_waits.h"
#include "content/content_bind.h"
#include "content/resource_manager.h"
#include "platform/assets/asset_bundle.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;
using vd::lua::ClassArg;
using vd::lua::LuaFunction;
using ZV::ResourceManager;

// An asset class that a script can give as the type of a load: the kind it asks for and the
// loads of the resource manager that are generic over the asset type.
struct AssetClass {
  // A function and not its result, so that the table can be constexpr; the class info is asked for
  // only during a lookup.
  const vd::lua::ClassInfo* (*info)();
  // Used by the script's Load, which takes the kind as a run-time value. The other two loads are
  // templates over the type and need a function per row.
  vd::AssetType type;
  std::shared_ptr<AssetLoadWait> (*loadAsync)(ResourceManager&, std::string_view path, bool needCache);
  std::tuple<AssetList, std::vector<std::string>> (*loadAllInFolder)(ResourceManager&, std::string_view folder,
                                                                      std::string_view filter, bool needCache);
};

// Builds one row. Script is the class a script names and Loaded the type that is really requested;
// they differ only for vd::Object, which loads as vd::Asset. The lambdas capture nothing, so they
// convert to plain function pointers, each fixed to one Loaded type. This is how a class chosen at
// run time reaches the manager's templates.
template <class Script, class Loaded = Script>
constexpr AssetClass AssetRow() {
  return {&vd::lua::ClassOf<Script>, vd::AssetBundle::KindOf<Loaded>(),
          [](ResourceManager& m, std::string_view path, bool needCache) { return WrapWait(m.LoadAsync<Loaded>(path, needCache)); },
          [](ResourceManager& m, std::string_view folder, std::string_view filter, bool needCache) {
            std::vector<std::shared_ptr<Loaded>> objects;
            std::vector<std::string> paths;
            m.LoadAllInFolder<Loaded>(folder, filter, needCache, objects, &paths);
            // Both lists started empty, so object i belongs to path i. Copying into AssetList
            // keeps that order while giving every row the same return type.
            return std::make_tuple(AssetList(objects.begin(), objects.end()), std::move(paths));
          }};
}

// A class that scripts should be able to load needs a row here. Lookup compares the class info
// exactly, so a derived class is not accepted through the row of its base.
constexpr AssetClass kAssetClasses[] = {
    AssetRow<vd::Object, vd::Asset>(), AssetRow<vd::Asset>(),       AssetRow<vd::TextAsset>(), AssetRow<vd::Texture2D>(),
    AssetRow<vd::Sprite>(),            AssetRow<vd::SpriteAtlas>(), AssetRow<vd::AudioClip>(), AssetRow<vd::Material>(),
};

// Finds the row for a script's class argument, and throws when the argument has no class info or
// matches no row. The operation serves only the message, which then starts like
// "ZV.ResourceManager.LoadAsync: ". The returned reference points into the constant table and
// stays valid.
const AssetClass& AssetClassOf(const ClassArg& type, std::string_view operation) {
  for (const AssetClass& c : kAssetClasses)
    if (type.info && c.info() == type.info) return c;
  throw vd::lua::Error("ZV.ResourceManager." + std::string(operation) + ": " + type.Name() + " is not an asset class");
}

}  // namespace

void BindResourceManager(lua_State* L) {
  Class<ResourceManager, vd::Component>(L, "ZV.ResourceManager")
      .Include(kServiceMembers)
      .Method("IsReady", &ResourceManager::IsReady)
      .Method("Load",
              [](ResourceManager& m, std::string_view path, bool needCache, const ClassArg& type) {
                // The row is looked up before the manager is called, so a wrong class raises the
                // script error with nothing loaded or cached. The same holds for LoadAsync and
                // LoadAllInFolder.
                return m.Load(path, needCache, AssetClassOf(type, "Load").type);
              })
      .Method("LoadAsync",
              [](ResourceManager& m, std::string_view path, bool needCache, const ClassArg& type) {
                return AssetClassOf(type, "LoadAsync").loadAsync(m, path, needCache);
              })
      // A nil or empty sheet path asks the sprite-sheet information which sheet holds the sprite.
      .Method("LoadSprite",
              [](ResourceManager& m, std::optional<std::string_view> sheet, std::string_view sprite, bool needCache) {
                return m.LoadSprite(sheet.value_or(""), sprite, needCache);
              })
      .Method("LoadSpriteAsync",
              [](ResourceManager& m, std::optional<std::string_view> sheet, std::string_view sprite, bool needCache) {
                return WrapWait(m.LoadSpriteAsync(sheet.value_or(""), sprite, needCache));
              })
      .Method("LoadSpriteFromSpriteAtlas", &ResourceManager::LoadSpriteFromSpriteAtlas)
      // Answers the loaded objects and their full paths, in step.
      .Method("LoadAllInFolder",
              [](ResourceManager& m, std::string_view folder, std::string_view filter, bool needCache, const ClassArg& type) {
                return AssetClassOf(type, "LoadAllInFolder").loadAllInFolder(m, folder, filter, needCache);
              })
      .Method("ForeachAllInFolder",
              [](ResourceManager& m, std::string_view folder, std::string_view filter, LuaFunction action) {
                // Without a callable function the folder is not walked at all.
                if (!action.Valid()) return;
                // The action is captured by reference and ends with this call, so the walk must
                // run the callback before it returns and must not keep it.
                m.ForeachAllInFolder(folder, filter, [&action](const std::string& path) { action.Run(path); });
              })
      .Method("Exists", &ResourceManager::Exists)
      .Method("Unload", &ResourceManager::Unload)
      .Method("GetNoPackPath", &ResourceManager::GetNoPackPath)
      .Method("LoadEncryptBytes", &ResourceManager::LoadEncryptBytes)
      .Method("LoadEncryptText", &ResourceManager::LoadEncryptText)
      .Method("ShrinkCache", &ResourceManager::ShrinkCache)
      .Method("ClearData", &ResourceManager::ClearData);
}

void BindResourcePath(lua_State* L) {
  using ZV::ZVResourcePath;
  // Bound without a component base and with the singleton members, since ZVResourcePath is a plain
  // Singleton and not a SingletonManager. Scripts have to call LoadAssetPath first, as nothing
  // else fills the index that GetAssetPath reads.
  Class<ZVResourcePath>(L, "ZV.ZVResourcePath")
      .Include(kSingletonMembers)
      .Method("LoadAssetPath", &ZVResourcePath::LoadAssetPath)
      .Method("GetAssetPath", &ZVResourcePath::GetAssetPath);
}

}  // namespace ZV::Script
