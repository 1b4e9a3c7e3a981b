// ZVStringExtension offered to scripts.
#include "foundation/extensions.h"
#include "foundation/foundation_bind.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;

}  // namespace

// The script name has no namespace prefix, matching the class, which is declared outside any
// namespace. The number, list, dictionary and sequence helpers are not registered here.
void BindStringExtension(lua_State* L) {
  Class<ZVStringExtension>(L, "ZVStringExtension")
      .Static("ZVStartsWith", &ZVStringExtension::ZVStartsWith)
      .Static("ZVEndsWith", &ZVStringExtension::ZVEndsWith)
      .Static("ZVIsInFolder", &ZVStringExtension::ZVIsInFolder)
      .Static("GetTime33HashCode", &ZVStringExtension::GetTime33HashCode);
}

}  // namespace ZV::Script
