#pragma once
// Script forms of the tutorial's callbacks and maps, shared by its bindings.
//
// - A callback slot read by a script gives the script function stored in it, a callable wrapping
//   the C++ callable stored in it (an action's callback trigger set by the sequencer), or nil.
//   Calling the wrapper runs the C++ callable; a C++ exception becomes a Lua error after its scope
//   has closed.
// - A map of texts becomes a table by key.
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/lua/bind_support.h"
#include "platform/lua/binding.h"
#include "tutorial/ftue_tags.h"

namespace ZV::Script::Tutorial {

vd::lua::Value ScriptCallable(const std::function<void()>& slot);

template <class V>
vd::lua::Value ScriptTable(const std::unordered_map<std::string, V>& map) {
  lua_State* L = vd::lua::detail::MainStateFor("tutorial table");
  if (!L) return vd::lua::Value();
  lua_createtable(L, 0, static_cast<int>(map.size()));
  for (const auto& [key, value] : map) {
    vd::lua::PushValue(L, value);
    lua_setfield(L, -2, key.c_str());
  }
  vd::lua::Value v = vd::lua::Value::FromStack(L, -1);
  lua_pop(L, 1);
  return v;
}

vd::lua::Value ScriptTable(const ZV::FTUE::FtueSectionTagMap& map);

}  // namespace ZV::Script::Tutorial
