// The packed-file system offered to scripts.
#include "content/content_bind.h"
#include "content/vfs.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;

}  // namespace

// Registers the store's type in the given Lua state; of the two factories only Load is bound, not
// Parse.
void BindVfs(lua_State* L) {
  using ZV::Util::VFS;
  // Fields are bound read-only because GetData locates entries by headerOffset plus earlier sizes;
  // the GetNames lambda returns a copy, not the method's reference.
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

}  // namespace ZV::Script
