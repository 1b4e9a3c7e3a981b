// The content wait objects offered to scripts.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "content/asset_waits.h"
#include "content/content_bind.h"
#include "content/resource_waits.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;

// Script forms of ZV::Yield::WaitForAssetLoad<T> and WaitForAllAssetsLoad<T> (asset_waits.h).
template <class Payload>
void BindAssetWait(lua_State* L, std::string_view name, std::string_view resource) {
  using W = ScriptAssetWait<Payload>;
  using Plain = std::conditional_t<std::is_same_v<Payload, AssetList>, Yield::WaitForAllAssetsLoad<vd::Asset>,
                                   Yield::WaitForAssetLoad<vd::Asset>>;
  // Built once here and captured by value, because the setter runs long after this function and
  // its string views are gone. For the single-asset wait it begins
  // "ZV.Yield.WaitForAssetLoad.Resource: ".
  std::string refused = std::string(name) + "." + std::string(resource) + ": the asset is not of the type the wait loads";
  // A wait made by a script starts no load. It begins unready and keeps its routine waiting until
  // something sets Ready to true.
  Class<W, vd::CustomYieldInstruction>(L, name)
      .Factory([](std::string path) { return WrapWait(std::make_shared<Plain>(std::move(path))); })
      .Property("Path", &W::Path, &W::SetPath)
      .Property("Ready", &W::Ready, &W::SetReady)
      .Property(resource, &W::Get, [refused](W& w, const Payload& value) {
        // Set answers false when it refuses the value, and the script then gets an error instead
        // of a silently ignored assignment.
        if (!w.Set(value)) throw vd::lua::Error(refused);
      });
}

}  // namespace

void BindWaitForAssetLoad(lua_State* L) {
  BindAssetWait<std::shared_ptr<vd::Asset>>(L, "ZV.Yield.WaitForAssetLoad", "Resource");
}

// The AssetList payload is what makes BindAssetWait choose WaitForAllAssetsLoad as the plain type.
void BindWaitForAllAssetsLoad(lua_State* L) { BindAssetWait<AssetList>(L, "ZV.Yield.WaitForAllAssetsLoad", "Resources"); }

// Made by the bundle manager only (when it stops waiting is the bundle manager's).
void BindWaitForBundleLoad(lua_State* L) {
  using Yield::WaitForBundleLoad;
  // There is no Ready property because WaitForBundleLoad holds no such flag.
  Class<WaitForBundleLoad, vd::CustomYieldInstruction>(L, "ZV.Yield.WaitForBundleLoad")
      .Property("Path", &WaitForBundleLoad::Path, &WaitForBundleLoad::SetPath)
      .Property("Bundle", &WaitForBundleLoad::Bundle, &WaitForBundleLoad::SetBundle);
}

}  // namespace ZV::Script
