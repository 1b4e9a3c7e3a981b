#pragma once
// The content classes offered to scripts, in the order they register.
//
// Scripts have one kind of string for texts and bytes, so where the C++ class has a text and a
// byte-array overload of one operation, scripts get one operation over Lua strings (a text is
// its UTF-8 bytes).
//
// Loads generic over the asset type take the asset class as their last argument (a class table:
// vd.Texture2D); vd.Object and vd.Asset ask for any asset.
#include <vector>

#include "platform/lua/registration.h"

namespace ZV::Script {

// One registration function per class, defined beside the class (<file>_bind.cpp).
void BindFileManager(lua_State* L);           // file_manager_bind.cpp
void BindHashUtil(lua_State* L);              // hash_util_bind.cpp
void BindVfs(lua_State* L);                   // vfs_bind.cpp
void BindNetworkUtil(lua_State* L);           // network_util_bind.cpp
void BindWaitForAssetLoad(lua_State* L);      // resource_waits_bind.cpp
void BindWaitForAllAssetsLoad(lua_State* L);
void BindWaitForBundleLoad(lua_State* L);
void BindResourceManager(lua_State* L);       // resource_manager_bind.cpp
void BindResourcePath(lua_State* L);
void BindTemplateBatchLoader(lua_State* L);   // template_loader_bind.cpp
void BindTemplateLoader(lua_State* L);

namespace Exports {
std::vector<vd::lua::Registration> ContentBindList();
}  // namespace Exports

}  // namespace ZV::Script
