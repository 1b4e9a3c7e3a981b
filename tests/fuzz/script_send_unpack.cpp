// Feeds arbitrary bytes and lengths to the script-facing send of the game-server connection
// manager and to the handshake datagrams' unpack, called from Lua through their bindings exactly
// as scripts call them: the package and length go through the bindings' conversions to the
// transports' send (not connected: refused), the bytes to clientUnpack. Either answers or raises a
// Lua error; nothing may crash or over-read.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "network/network_bind.h"
#include "network/skynet_client_manager.h"
#include "platform/lua/binding.h"
#include "script_host/bind_lists.h"
#include "tests/fuzz/silent_log.h"

VD_FUZZ_SILENT_INIT

namespace {

lua_State* State() {
  static lua_State* L = [] {
    lua_State* s = vd::lua::CreateMainState();
    ZV::Script::SetExportedBindLists({{"Network", ZV::Script::Exports::NetworkBindList()}});
    bool done = false;
    vd::lua::StartRegistration(ZV::Script::GetAllBindLists(), nullptr, [&] { done = true; });
    for (int i = 0; i < 10000 && !done; ++i) vd::lua::Step();
    if (!done) __builtin_trap();
    const char* setup = R"(
      local M = ZV.Network.SkynetClientManager
      local U = ZV.Network.skynet.UdpMessage
      local net = M.Instance
      net:CreateObject()
      function probe(use, package, length)
        net.use = use == 0 and M.USE.NONE or use == 1 and M.USE.TCP or M.USE.KCP
        pcall(net.Send, net, package, length)
        pcall(net.Send, net, package, length * 65536)
        local m = U.clientUnpack(package)
        assert(m.oper >= -1 or #package >= 12)
      end
    )";
    if (!vd::lua::RunChunk(setup, "fuzz")) __builtin_trap();
    return s;
  }();
  return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  lua_State* L = State();
  int32_t length;
  std::memcpy(&length, data + 1, 4);
  lua_getglobal(L, "probe");
  lua_pushinteger(L, data[0] % 3);
  lua_pushlstring(L, reinterpret_cast<const char*>(data + 5), size - 5);
  lua_pushinteger(L, length);
  if (lua_pcall(L, 3, 0, 0) != LUA_OK) lua_pop(L, 1);
  return 0;
}
