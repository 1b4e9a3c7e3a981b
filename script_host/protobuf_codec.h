#pragma once
// "protobuf.c": the protocol-buffer codec module that the scripts' `protobuf.lua` runs on.
//
// The module table holds the low-level functions the Lua wrapper calls: schema environments
// (_env_*), writers (_wmessage_*), readers (_rmessage_*), table decoding (_decode), patterns
// (_pattern_*) and a collector (_gc, _add_pattern, _add_rmessage). Handles are light userdata.
//
// Rules:
// - Input bytes are outside input: every length, count and offset is checked against what is
//   left before it is read; nothing is allocated from an unchecked count. A record that cannot be
//   framed, a group, or a wire type that does not fit the field's type makes the whole message
//   unreadable: _decode returns false ("decode context error") and fills nothing, _rmessage_new
//   and _pattern_unpack return no result. A repeated numeric field is read both packed and
//   unpacked.
// - A handle of the wrong kind, or a missing one, is a Lua error ("userdata N is nil" for a
//   missing one); so is a value that does not fit its field. Bad schema bytes make
//   _env_register raise "register fail", the reason in _last_error.
// - Sub-writers and sub-readers nest at most 100 deep; one more is a Lua error.
// - No C++ exception leaves a module function and no Lua error passes a C++ destructor: the
//   C++ work runs in its own scope and its failure is raised after that scope has closed.
// - Encoding writes the protocol-buffer rules' bytes: negative int32 and enum values take 10
//   bytes, packed 4-byte elements 4 bytes each; an optional field equal to its default is not
//   written.
#include <lua.hpp>

extern "C" int luaopen_protobuf_c(lua_State* L);
