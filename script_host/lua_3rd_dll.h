#pragma once
// Lua3rdDLL: the native libraries that scripts `require`, put into the state's preload table.
//
// Rules:
// - The openers are linked into the program: the codecs "protobuf.c" and "sproto.core" are our
//   own (script_host/protobuf_codec.h, script_host/sproto_core.h), the others come from Debian's
//   Lua 5.3 libraries (lpeg, cjson, zlib, LuaSocket); nothing is loaded from a search path.
//   `require` finds them in the preload table before the host's module loader, which is never
//   asked for these names.
// - The set is fixed at build time; open() fills the preload table once per state and leaves the
//   stack as it found it.
#include <lua.hpp>

#include <string>
#include <utility>
#include <vector>

class Lua3rdDLL {
 public:
  // The libraries by the name scripts require them under, in preload order.
  static const std::vector<std::pair<std::string, lua_CFunction>>& DLLRegFuncs();
  // Fills package.preload of L (inside a protected call).
  static void open(lua_State* L);
};
