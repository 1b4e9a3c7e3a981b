// Feeds arbitrary bytes to the "protobuf.c" decoders under the scripts' wrapper: table decoding
// (sub-messages expanded), readers and pattern unpacking, over the worked schema, a schema of every
// field type and the descriptor types. A decoded table must encode again; nothing may crash, over-read
// or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <lua.hpp>

#include "script_host/protobuf_codec.h"
#include "tests/fuzz/silent_log.h"

// Runs each input through one Lua function inside a single interpreter that lives as long as the
// process. The first call to State builds that interpreter, loads the wrapper script and registers
// the schemas; later calls reuse all of it, so only the global fuzz is looked up per input. Bytes
// that are merely malformed are expected and tolerated inside the script, while an error that
// escapes it prints its message and aborts, which the fuzzer records as a crash.
VD_FUZZ_SILENT_INIT

namespace {

// In the types list the position is the field number: entry 5 gives optional f5 as field 5 and
// repeated r5 as field 105. The gaps at 10, 11 and 14 are skipped by the loop, and 11 and 14 are
// then filled by hand with a message and an enum. Field sub has the type that contains it, so
// input can nest to a depth of its own choosing. The reader loop runs up to and including the
// reported size, so with 3 elements index 3 is also asked for. Encoding, the second decode and
// unpack sit outside pcall, so an error there ends the run.
constexpr const char* kSetup = R"lua(
  local wrapper = assert(loadfile(WRAPPER_PATH))
  package.preload['protobuf'] = wrapper
  pb = require 'protobuf'
  c = require 'protobuf.c'
  local function unhex(h) return (h:gsub('%s', ''):gsub('..', function(x) return string.char(tonumber(x, 16)) end)) end
  pb.register(unhex([[
    0a 87 01 0a 07 64 2e 70 72 6f 74 6f 12 04 64 65 6d 6f 22 76 0a 04 49 74 65 6d 12 0a 0a 02 69 64
    18 01 20 02 28 05 12 0c 0a 04 6e 61 6d 65 18 02 20 01 28 09 12 10 0a 04 6e 75 6d 73 18 03 20 03
    28 05 42 02 10 01 12 0d 0a 05 64 65 6c 74 61 18 04 20 01 28 11 12 1d 0a 04 6b 69 6e 64 18 05 20
    01 28 0e 32 0f 2e 64 65 6d 6f 2e 49 74 65 6d 2e 4b 69 6e 64 22 14 0a 04 4b 69 6e 64 12 05 0a 01
    41 10 00 12 05 0a 01 42 10 01]]))
  local types = { 'TYPE_DOUBLE', 'TYPE_FLOAT', 'TYPE_INT64', 'TYPE_UINT64', 'TYPE_INT32', 'TYPE_FIXED64',
                  'TYPE_FIXED32', 'TYPE_BOOL', 'TYPE_STRING', nil, nil, 'TYPE_BYTES', 'TYPE_UINT32', nil,
                  'TYPE_SFIXED32', 'TYPE_SFIXED64', 'TYPE_SINT32', 'TYPE_SINT64' }
  local fields = {}
  for n = 1, 18 do
    if types[n] then
      fields[#fields + 1] = { name = 'f' .. n, number = n, label = 'LABEL_OPTIONAL', type = types[n] }
      fields[#fields + 1] = { name = 'r' .. n, number = 100 + n, label = 'LABEL_REPEATED', type = types[n],
                              options = { packed = n ~= 9 and n ~= 12 } }
    end
  end
  fields[#fields + 1] = { name = 'e', number = 14, label = 'LABEL_OPTIONAL', type = 'TYPE_ENUM', type_name = '.f.E' }
  fields[#fields + 1] = { name = 're', number = 114, label = 'LABEL_REPEATED', type = 'TYPE_ENUM', type_name = '.f.E' }
  fields[#fields + 1] = { name = 'sub', number = 11, label = 'LABEL_OPTIONAL', type = 'TYPE_MESSAGE', type_name = '.f.All' }
  fields[#fields + 1] = { name = 'subs', number = 111, label = 'LABEL_REPEATED', type = 'TYPE_MESSAGE', type_name = '.f.All' }
  local set = pb.encode('google.protobuf.FileDescriptorSet', { file = {{
    name = 'f.proto', package = 'f',
    enum_type = {{ name = 'E', value = {{ name = 'Z', number = 0 }, { name = 'NEG', number = -1 }} }},
    message_type = {{ name = 'All', field = fields }},
  }} })
  pb.register(set)
  E = c._env_new()
  E_HOLDER = c._gc(E)
  c._env_register(E, set)

  local function walk(v)
    if type(v) == 'table' then
      for _, x in pairs(v) do walk(x) end
    end
  end
  local readers = { 'f1', 'f2', 'f5', 'f9', 'e', 'r5', 'r2', 're' }
  function fuzz(bytes)
    for _, ty in ipairs({ 'demo.Item', 'f.All', 'google.protobuf.FileDescriptorSet' }) do
      local t = pb.decode(ty, bytes)
      if t and pcall(walk, t) then  -- a sub-message of bad bytes raises when expanded
        local again = pb.encode(ty, t)
        local back = pb.decode(ty, again)
        if not back then error('a decoded message did not encode to readable bytes') end
      end
    end
    local r = c._rmessage_new(E, 'f.All', bytes)
    if r then
      for _, f in ipairs(readers) do
        for i = 0, c._rmessage_size(r, f) do
          c._rmessage_int(r, f, i) c._rmessage_real(r, f, i) c._rmessage_string(r, f, i)
        end
      end
      local sub = c._rmessage_message(r, 'sub', 0)
      c._rmessage_int(sub, 'f5', 0)
      c._rmessage_delete(r)
    end
    pb.unpack('f.All f5 r5 f9 r9 sub subs e re f1 r2 f18', bytes)
  end
)lua";

lua_State* State() {
  static lua_State* L = [] {
    lua_State* s = luaL_newstate();
    luaL_openlibs(s);
    // The final 0 keeps the module out of the globals; the script reaches it through require,
    // which finds it already loaded.
    luaL_requiref(s, "protobuf.c", luaopen_protobuf_c, 0);
    lua_pop(s, 1);
    // Must be set before kSetup runs, since its first line loads the wrapper from this path.
    lua_pushstring(s, VD_SOURCE_DIR "/tests/script_host/protobuf.lua");
    lua_setglobal(s, "WRAPPER_PATH");
    if (luaL_dostring(s, kSetup) != LUA_OK) {
      fprintf(stderr, "setup: %s\n", lua_tostring(s, -1));
      std::abort();
    }
    return s;
  }();
  return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = State();
  lua_getglobal(L, "fuzz");
  // The explicit length keeps zero bytes in the input, which a C string would cut short.
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    fprintf(stderr, "fuzz: %s\n", lua_tostring(L, -1));
    std::abort();
  }
  // The state outlives each input, so a collection step per run keeps garbage from piling up
  // without paying for a full cycle.
  lua_gc(L, LUA_GCSTEP, 0);
  return 0;
}
