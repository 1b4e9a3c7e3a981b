#pragma once
// "sproto.core": the sproto codec as a Lua 5.3 module (the wire format is in sproto_codec.h).
//
// Functions: newproto, deleteproto, dumpproto, querytype, encode, decode, pack, unpack,
// protocol, saveproto, loadproto, default. Schemas ("sp") and their types ("st") reach scripts as
// light userdata.
//
// Rules:
// - A handle from a script is looked up among the live schemas before it is used: a stale or
//   foreign address is an argument error, never a read through it.
// - A schema in use by an encode or decode that is running is freed only once that call is done;
//   one saved with saveproto (shared with other states) is never freed.
// - The only unchecked input is the (address, size) form of decode, pack and unpack: the script
//   vouches for an address it passes, as it got it from a byte buffer (NativePtr).
// - No C++ exception leaves these functions and no Lua error is raised across a C++ object with
//   a destructor; errors in the scripts' values and in the bytes are Lua errors.
// - decode stores into the result table without metamethods.
#include <lua.hpp>

extern "C" int luaopen_sproto_core(lua_State* L);
