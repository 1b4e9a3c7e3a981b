// Content-delivery classes offered to scripts.
//
// Scripts have one kind of string for texts and bytes, so where the C++ class has a text and a
// byte-array overload of one operation, scripts get one operation over Lua strings (a text is
// its UTF-8 bytes).
//
// Loads generic over the asset type take the asset class as their last argument (a class table:
// vd.Texture2D); vd.Object and vd.Asset ask for any asset.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "content/asset_waits.h"
#include "content/content_bind.h"
#include "content/file_manager.h"
#include "content/hash_util.h"
#include "content/network_util.h"
#include "content/resource_manager.h"
#include "content/resource_waits.h"
#include "content/vfs.h"
#include "platform/assets/asset_bundle.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;
using vd::lua::ClassArg;
using vd::lua::Defaults;
using vd::lua::LuaFunction;
using ZV::ResourceManager;


void BindFileManager(lua_State* L) {
  using ZV::FileManager;
  using Op = FileManager::FileOperation;
  using Filter = std::optional<std::vector<std::string>>;
  Class<FileManager>(L, "ZV.FileManager")
      .Include(kSingletonMembers)
      .Method("IsFileExist", &FileManager::IsFileExist)
      .Method("IsDirectoryExist", &FileManager::IsDirectoryExist)
      .Method("ReadFile", &FileManager::ReadFile)
      .Method("WriteFile",
              [](FileManager& m, const std::string& path, std::optional<std::string_view> data) {
                return m.WriteFile(path, data);
              })
      .Method("WriteFile",
              [](FileManager& m, const std::string& path, std::string_view data, int offset, int length) {
                return m.WriteFile(path, Bytes(data), offset, length);
              })
      .Method("WriteFileByte",
              [](FileManager& m, const std::string& path, std::optional<std::string_view> data) {
                return m.WriteFileByte(path, OptionalBytes(data));
              })
      .Method("DeleteFile", &FileManager::DeleteFile)
      .Method("MoveFile", &FileManager::MoveFile)
      .Method("CreateDirectory", &FileManager::CreateDirectory)
      .Method("DeleteDirectory", &FileManager::DeleteDirectory)
      .Method("ClearDirectory",
              [](FileManager& m, const std::string& path, bool includeSubDir) { return m.ClearDirectory(path, includeSubDir); })
      .Method("ClearDirectory",
              [](FileManager& m, const std::string& path, const Filter& extensions, const Filter& folders) {
                return m.ClearDirectory(path, extensions, folders);
              })
      .Method("GetFileMD5", &FileManager::GetFileMD5)
      .Method("GetFileSize", &FileManager::GetFileSize)
      .Static("EraseExtension", &FileManager::EraseExtension)
      .Static("GetExtension", &FileManager::GetExtension)
      .Static("GetNameWithoutExtension", &FileManager::GetNameWithoutExtension)
      .Method("GetABStreamingPath", [](FileManager& m) { return m.GetABStreamingPath(); })
      .Method("GetABStreamingPath", [](FileManager& m, const std::string& name) { return m.GetABStreamingPath(name); })
      .Method("GetABPersistentPath", [](FileManager& m) { return m.GetABPersistentPath(); })
      .Method("GetStreamingPath", [](FileManager& m) { return m.GetStreamingPath(); })
      .Method("GetCachePath", [](FileManager& m) { return m.GetCachePath(); })
      .Method("GetCachePath", [](FileManager& m, const std::string& name) { return m.GetCachePath(name); })
      .Method("GetDownloadPath", [](FileManager& m) { return m.GetDownloadPath(); })
      .Method("GetDownloadPath", [](FileManager& m, const std::string& name) { return m.GetDownloadPath(name); })
      .Method("GetLogPath", [](FileManager& m) { return m.GetLogPath(); })
      .Method("GetLogPath", [](FileManager& m, const std::string& name) { return m.GetLogPath(name); })
      .Method("ClearPersistentData", &FileManager::ClearPersistentData)
      .Method("ClearTemporaryCache", &FileManager::ClearTemporaryCache)
      .Method(
          "ForeachFile",
          [](FileManager& m, const std::string& dir, LuaFunction action, const std::string& pattern, bool topOnly) {
            if (!action.Valid()) return;
            m.ForeachFile(dir, [&action](const std::string& path) { action.Run(path); }, pattern, topOnly);
          },
          Defaults(std::string("*"), true))
      .ReadOnlyField("streamingPath", &FileManager::streamingPath)
      .ReadOnlyField("abStreamingPath", &FileManager::abStreamingPath)
      .ReadOnlyField("cachePath", &FileManager::cachePath)
      .ReadOnlyField("persistentPath", &FileManager::persistentPath)
      .ReadOnlyField("abPersistentPath", &FileManager::abPersistentPath)
      .ReadOnlyField("logPath", &FileManager::logPath)
      .ReadOnlyField("downloadPath", &FileManager::downloadPath);
  vd::lua::Enum<Op>(L, "ZV.FileManager.FileOperation",
                    {{"ReadFile", Op::ReadFile},
                     {"WriteFile", Op::WriteFile},
                     {"DeleteFile", Op::DeleteFile},
                     {"CreateDirectory", Op::CreateDirectory},
                     {"DeleteDirectory", Op::DeleteDirectory},
                     {"ClearDirectory", Op::ClearDirectory},
                     {"CopyFile", Op::CopyFile},
                     {"MoveFile", Op::MoveFile},
                     {"MoveDirectory", Op::MoveDirectory}});
}

void BindHashUtil(lua_State* L) {
  using ZV::Util::HashUtil;
  Class<HashUtil>(L, "ZV.Util.HashUtil")
      .Static("Get", [](std::string_view data) { return HashUtil::Get(data); })
      .Static("ToHexString", [](std::optional<std::string_view> bytes) { return HashUtil::ToHexString(OptionalBytes(bytes)); })
      .Static("GetFileHash", &HashUtil::GetFileHash)
      .Static("GetFileHashFast", &HashUtil::GetFileHashFast);
}

void BindVfs(lua_State* L) {
  using ZV::Util::VFS;
  Class<VFS>(L, "ZV.Util.VFS")
      .Static("Load", &VFS::Load)
      .ReadOnlyField("path", &VFS::path)
      .ReadOnlyField("names", &VFS::names)
      .ReadOnlyField("sizes", &VFS::sizes)
      .ReadOnlyField("headerOffset", &VFS::headerOffset)
      .Method("GetNames", [](VFS& v) { return v.GetNames(); })
      .Method("GetIndex", &VFS::GetIndex)
      .Method("GetData", &VFS::GetData)
      .Method("Get", &VFS::Get);
}

void BindNetworkUtil(lua_State* L) {
  using ZV::Util::MultipartFormSection;
  using ZV::Util::NetworkUtil;
  // Form fields from scripts: a sequence of {key, value} pairs, in order.
  auto fields = [](const std::vector<std::vector<std::string>>& pairs) {
    ZV::Util::FormFields out;
    out.reserve(pairs.size());
    for (const auto& p : pairs) {
      if (p.size() != 2) throw vd::lua::Error("ZV.Util.NetworkUtil: a form field is a {key, value} pair");
      out.emplace_back(p[0], p[1]);
    }
    return out;
  };
  Class<MultipartFormSection>(L, "ZV.Util.MultipartFormSection")
      .Constructor<std::string, std::vector<uint8_t>, std::string, std::string>(Defaults(std::string(), std::string()))
      .Property("sectionName", &MultipartFormSection::sectionName)
      .Property("fileName", &MultipartFormSection::fileName)
      .Property("contentType", &MultipartFormSection::contentType)
      .Property("sectionData", [](MultipartFormSection& s) {
        auto d = s.sectionData();
        return std::vector<uint8_t>(d.begin(), d.end());
      });
  Class<NetworkUtil>(L, "ZV.Util.NetworkUtil")
      .Constant("boundary", NetworkUtil::boundary)
      .Constant("boundaryBytes", NetworkUtil::boundaryBytes)
      .Constant("newlineBytes", NetworkUtil::newlineBytes)
      .Constant("tailBytes", NetworkUtil::tailBytes)
      .Static("ConcatFormFields", [fields](const std::vector<std::vector<std::string>>& pairs) {
        return NetworkUtil::ConcatFormFields(fields(pairs));
      })
      .Static("SerializeSimpleForm", [fields](const std::vector<std::vector<std::string>>& pairs) {
        return NetworkUtil::SerializeSimpleForm(fields(pairs));
      })
      .Static("EscapeDataString", &NetworkUtil::EscapeDataString)
      .Static("SerializeFormSections", [](const std::vector<std::shared_ptr<MultipartFormSection>>& sections) {
        return NetworkUtil::SerializeFormSections(ZV::Util::FormSections(sections.begin(), sections.end()));
      });
}

// Script forms of ZV::Yield::WaitForAssetLoad<T> and WaitForAllAssetsLoad<T> (asset_waits.h).
template <class Payload>
void BindAssetWait(lua_State* L, std::string_view name, std::string_view resource) {
  using W = ScriptAssetWait<Payload>;
  using Plain = std::conditional_t<std::is_same_v<Payload, AssetList>, Yield::WaitForAllAssetsLoad<vd::Asset>,
                                   Yield::WaitForAssetLoad<vd::Asset>>;
  std::string refused = std::string(name) + "." + std::string(resource) + ": the asset is not of the type the wait loads";
  Class<W, vd::CustomYieldInstruction>(L, name)
      .Factory([](std::string path) { return WrapWait(std::make_shared<Plain>(std::move(path))); })
      .Property("Path", &W::Path, &W::SetPath)
      .Property("Ready", &W::Ready, &W::SetReady)
      .Property(resource, &W::Get, [refused](W& w, const Payload& value) {
        if (!w.Set(value)) throw vd::lua::Error(refused);
      });
}

void BindWaitForAssetLoad(lua_State* L) {
  BindAssetWait<std::shared_ptr<vd::Asset>>(L, "ZV.Yield.WaitForAssetLoad", "Resource");
}

void BindWaitForAllAssetsLoad(lua_State* L) { BindAssetWait<AssetList>(L, "ZV.Yield.WaitForAllAssetsLoad", "Resources"); }

// Made by the bundle manager only (when it stops waiting is the bundle manager's).
void BindWaitForBundleLoad(lua_State* L) {
  using Yield::WaitForBundleLoad;
  Class<WaitForBundleLoad, vd::CustomYieldInstruction>(L, "ZV.Yield.WaitForBundleLoad")
      .Property("Path", &WaitForBundleLoad::Path, &WaitForBundleLoad::SetPath)
      .Property("Bundle", &WaitForBundleLoad::Bundle, &WaitForBundleLoad::SetBundle);
}

// An asset class that a script can give as the type of a load: the kind it asks for and the
// loads of the resource manager that are generic over the asset type.
struct AssetClass {
  const vd::lua::ClassInfo* (*info)();
  vd::AssetType type;
  std::shared_ptr<AssetLoadWait> (*loadAsync)(ResourceManager&, std::string_view path, bool needCache);
  std::tuple<AssetList, std::vector<std::string>> (*loadAllInFolder)(ResourceManager&, std::string_view folder,
                                                                      std::string_view filter, bool needCache);
};

template <class Script, class Loaded = Script>
constexpr AssetClass AssetRow() {
  return {&vd::lua::ClassOf<Script>, vd::AssetBundle::KindOf<Loaded>(),
          [](ResourceManager& m, std::string_view path, bool needCache) { return WrapWait(m.LoadAsync<Loaded>(path, needCache)); },
          [](ResourceManager& m, std::string_view folder, std::string_view filter, bool needCache) {
            std::vector<std::shared_ptr<Loaded>> objects;
            std::vector<std::string> paths;
            m.LoadAllInFolder<Loaded>(folder, filter, needCache, objects, &paths);
            return std::make_tuple(AssetList(objects.begin(), objects.end()), std::move(paths));
          }};
}

constexpr AssetClass kAssetClasses[] = {
    AssetRow<vd::Object, vd::Asset>(), AssetRow<vd::Asset>(),       AssetRow<vd::TextAsset>(), AssetRow<vd::Texture2D>(),
    AssetRow<vd::Sprite>(),            AssetRow<vd::SpriteAtlas>(), AssetRow<vd::AudioClip>(), AssetRow<vd::Material>(),
};

const AssetClass& AssetClassOf(const ClassArg& type, std::string_view operation) {
  for (const AssetClass& c : kAssetClasses)
    if (type.info && c.info() == type.info) return c;
  throw vd::lua::Error("ZV.ResourceManager." + std::string(operation) + ": " + type.Name() + " is not an asset class");
}

void BindResourceManager(lua_State* L) {
  Class<ResourceManager, vd::Component>(L, "ZV.ResourceManager")
      .Include(kServiceMembers)
      .Method("IsReady", &ResourceManager::IsReady)
      .Method("Load",
              [](ResourceManager& m, std::string_view path, bool needCache, const ClassArg& type) {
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
                if (!action.Valid()) return;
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
  Class<ZVResourcePath>(L, "ZV.ZVResourcePath")
      .Include(kSingletonMembers)
      .Method("LoadAssetPath", &ZVResourcePath::LoadAssetPath)
      .Method("GetAssetPath", &ZVResourcePath::GetAssetPath);
}

}  // namespace

namespace Exports {

std::vector<vd::lua::Registration> ContentBindList() {
  return {BindFileManager,      BindHashUtil,          BindVfs,           BindNetworkUtil, BindWaitForAssetLoad,
          BindWaitForAllAssetsLoad, BindWaitForBundleLoad, BindResourceManager, BindResourcePath};
}

}  // namespace Exports

}  // namespace ZV::Script
