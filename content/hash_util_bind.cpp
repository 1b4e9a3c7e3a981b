// ZV.Util.HashUtil offered to scripts.
#include <optional>
#include <string_view>

#include "content/content_bind.h"
#include "content/hash_util.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;

}  // namespace

// Get is overloaded, so a lambda has to pick one form; the text form hashes the string's bytes as
// they stand, so binary strings give the same digest as the byte form would.
void BindHashUtil(lua_State* L) {
  using ZV::Util::HashUtil;
  Class<HashUtil>(L, "ZV.Util.HashUtil")
      .Static("Get", [](std::string_view data) { return HashUtil::Get(data); })
      .Static("ToHexString", [](std::optional<std::string_view> bytes) { return HashUtil::ToHexString(OptionalBytes(bytes)); })
      .Static("GetFileHash", &HashUtil::GetFileHash)
      .Static("GetFileHashFast", &HashUtil::GetFileHashFast);
}

}  // namespace ZV::Script
