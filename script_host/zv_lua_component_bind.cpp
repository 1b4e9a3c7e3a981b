// The script-binding components as scripts see them: the base answers its script object, the
// binding component its class name, its parameter, animation events and bridged calls; the
// rare-event components are class tables only.
#include "script_host/zv_lua_component_bind.h"

#include <string_view>
#include <tuple>

#include "platform/lua/bind_support.h"
#include "script_host/zv_lua_component.h"
#include "script_host/zv_lua_component_seldom.h"

namespace ZV::Script {

namespace {
using vd::lua::LuaFunction;
using vd::lua::Value;
// A bridged call answers the result, then the slot (filled by the call when it was nil), so a
// script can keep the slot for its next call.
using Bridged = std::tuple<Value, LuaFunction>;
}  // namespace

void BindZvLuaComponentBase(lua_State* L) {
  vd::lua::Class<ZvLuaComponentBase, vd::Component>(L, "ZvLuaComponentBase")
      .Method("GetLuaTable", &ZvLuaComponentBase::GetLuaTable);
}

void BindZvLuaComponent(lua_State* L) {
  vd::lua::Class<ZvLuaComponent, ZvLuaComponentBase>(L, "ZvLuaComponent")
      .Method("GetLuaClassName", &ZvLuaComponent::GetLuaClassName)
      .Method("SetLuaParam", [](ZvLuaComponent& c, Value value) { c.SetLuaParam(value); })
      .Method("OnAniEvent", [](ZvLuaComponent& c, Value record) { c.OnAniEvent(record); })
      .Method("NewEvent", [](ZvLuaComponent& c, Value record) { c.NewEvent(record); })
      .Method("BridgeFunction",
              [](ZvLuaComponent& c, std::string_view name, LuaFunction slot) -> Bridged {
                Value r = c.BridgeFunction(name, slot);
                return {std::move(r), std::move(slot)};
              })
      .Method("BridgeFunction",
              [](ZvLuaComponent& c, std::string_view name, LuaFunction slot, Value value) -> Bridged {
                Value r = c.BridgeFunction(name, slot, value);
                return {std::move(r), std::move(slot)};
              })
      .Method("BridgeFunction",
              [](ZvLuaComponent& c, std::string_view name, LuaFunction slot, Value v1, Value v2, Value v3) -> Bridged {
                Value r = c.BridgeFunction(name, slot, v1, v2, v3);
                return {std::move(r), std::move(slot)};
              });
}

void BindZvLuaSeldomComponentBase(lua_State* L) {
  vd::lua::Class<ZvLuaSeldomComponentBase, vd::Component>(L, "ZvLuaSeldomComponentBase");
}

void BindZvLuaSeldomComponent(lua_State* L) {
  vd::lua::Class<ZvLuaSeldomComponent, vd::Component>(L, "ZvLuaSeldomComponent");
}

}  // namespace ZV::Script
