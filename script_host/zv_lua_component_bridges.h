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
// InfiniteScrollCellScriptBridge: a cell of an infinite scroll list. The list's message sources
// send "ScrollCellIndex" (the index), "ScrollCellContent" (a content value; nil when there is none)
// and "ScrollCellReturn" (no argument) to the cell's object; the bridge takes them and calls
// "ScrollCellIndex" (self, index) through func1, "ScrollCellContent" (self, value) through func2 and
// "ScrollCellReturn" (self) through func3 on the script object. The binding component is looked
// up on the first message that finds none yet; without one (or while it is not ready) the message
// is still taken and nothing is called. Scene form: {"type": "InfiniteScrollCellScriptBridge"}.
// Not offered to scripts.
//
// Main thread only.
#include <string>
#include <string_view>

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

class InfiniteScrollCellScriptBridge : public vd::Component {
 public:
  std::string TypeName() const override { return "InfiniteScrollCellScriptBridge"; }
  bool OnMessage(std::string_view name, const vd::MessageArg& arg) override;

  vd::Ref<ZvLuaComponent> behavior;
  vd::lua::LuaFunction func1, func2, func3;
};
