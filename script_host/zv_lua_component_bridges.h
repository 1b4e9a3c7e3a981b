#pragma once
// Bridges from the framework's UI controls to the script object of the ZvLuaComponent on the same
// object.
//
// ZVDropdownItemBridge: a dropdown row (ZVDropdownItem) whose SetData (index, is header, dropdown)
// first binds the row as every row is bound, then calls "SetData" (self, index, is header,
// dropdown) on the script object through its slot callBack. The binding component is looked up on
// the first SetData that finds none yet; without one (or while it is not ready) only the row is
// bound. Scene form: {"type": "ZVDropdownItemBridge", "fields": {"interactable": true}}. Not
// offered to scripts.
//
// Main thread only.
#include <string>

#include "platform/core/object.h"
#include "presentation/zv_dropdown.h"
#include "script_host/zv_lua_component.h"

class ZVDropdownItemBridge : public ZVDropdownItem {
 public:
  std::string TypeName() const override { return "ZVDropdownItemBridge"; }
  void SetData(int idx, bool isHeader, ZVDropdown* dropdown) override;

  vd::Ref<ZvLuaComponent> behavior;
  vd::lua::LuaFunction callBack;
};
