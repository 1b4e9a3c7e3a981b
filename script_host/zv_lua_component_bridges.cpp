#include "script_host/zv_lua_component_bridges.h"

#include "platform/lua/convert.h"

void ZVDropdownItemBridge::SetData(int idx, bool isHeader, ZVDropdown* dropdown) {
  ZVDropdownItem::SetData(idx, isHeader, dropdown);
  if (!behavior) behavior = GetComponent<ZvLuaComponent>();
  ZvLuaComponent* target = behavior.get();
  if (!target) return;
  target->BridgeFunction("SetData", callBack, vd::lua::Value(idx), vd::lua::Value(isHeader),
                         vd::lua::Value::Of(dropdown));
}
