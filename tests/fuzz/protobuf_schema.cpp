// Feeds arbitrary bytes to the "protobuf.c" schema loader: registration must succeed or fail with a
// reason, never crash, over-read or allocate beyond what the bytes allow. Types it registers are then
// used: every registered message encodes an empty table and decodes the input bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <lua.hpp>

#include "script_host/protobuf_codec.h"
#include "script_host/protobuf_schema.h"
#include "tests/fuzz/silent_log.h"

VD_FUZZ_SILENT_INIT

namespace {

// Registers the bytes twice in one environment of the module (the second time every file is known
// or fails again), then decodes the bytes as each type the set names, through the module.
constexpr const char* kUse = R"lua(
  local c = require 'protobuf.c'
  return function(bytes)
    local env = c._env_new()
    local holder = c._gc(env)
    local ok = pcall(c._env_register, env, bytes)
    if not ok and c._last_error(env) == '' then error('a failed registration gave no reason') end
    pcall(c._env_register, env, bytes)
    local set = {}
    if c._decode(env, function(_, b) return b end, set, 'google.protobuf.FileDescriptorSet', bytes) and set.file then
      for _, fileBytes in ipairs(set.file) do
        local file = {}
        if c._decode(env, function(_, b) return b end, file, 'google.protobuf.FileDescriptorProto', fileBytes) then
          for _, mb in ipairs(file.message_type or {}) do
            local m = {}
            if c._decode(env, function(_, b) return b end, m, 'google.protobuf.DescriptorProto', mb) and m.name then
              local name = file.package and (file.package .. '.' .. m.name) or m.name
              if c._env_type(env, name) then
                local t = {}
                c._decode(env, function() return nil end, t, name, bytes)
                local w = c._wmessage_new(env, name)
                c._wmessage_buffer_string(w)
                c._wmessage_delete(w)
                local r = c._rmessage_new(env, name, '')
                if r then c._rmessage_delete(r) end
              end
            end
          end
        end
      end
    end
  end
)lua";

lua_State* State() {
  static lua_State* L = [] {
    lua_State* s = luaL_newstate();
    luaL_openlibs(s);
    luaL_requiref(s, "protobuf.c", luaopen_protobuf_c, 0);
    lua_pop(s, 1);
    if (luaL_dostring(s, kUse) != LUA_OK) {
      fprintf(stderr, "setup: %s\n", lua_tostring(s, -1));
      std::abort();
    }
    lua_setglobal(s, "use");
    return s;
  }();
  return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ZV::Script::Protobuf::Env env;
  if (!env.Register(bytes) && env.lastError.empty()) __builtin_trap();

  lua_State* L = State();
  lua_getglobal(L, "use");
  lua_pushlstring(L, bytes.data(), bytes.size());
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    fprintf(stderr, "use: %s\n", lua_tostring(L, -1));
    std::abort();
  }
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}
