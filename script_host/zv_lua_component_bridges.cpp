/*
 * Each bridge pairs the ZvLuaComponent beside it with one function slot per script method and
 * passes both to BridgeFunction, so the slot filled by one call can serve the next. Whether the
 * script can be called is left to BridgeFunction; the bridges only check that a component was
 * found.
 */
#include "script_host/zv_lua_component_bridges.h"

#include "platform/core/messages.h"
#include "platform/lua/convert.h"

void ZVDropdownItemBridge::SetData(int idx, bool isHeader, ZVDropdown* dropdown) {
  ZVDropdownItem::SetData(idx, isHeader, dropdown);
  // A failed lookup is not remembered, so a binding component added later is found by a later
  // call.
  if (!behavior) behavior = GetComponent<ZvLuaComponent>();
  ZvLuaComponent* target = behavior.get();
  if (!target) return;
  target->BridgeFunction("SetData", callBack, vd::lua::Value(idx), vd::lua::Value(isHeader),
                         vd::lua::Value::Of(dropdown));
}

bool InfiniteScrollCellScriptBridge::OnMessage(std::string_view name, const vd::MessageArg& arg) {
  enum class Notice { Index, Content, Return } notice;
  if (name == "ScrollCellIndex")
    notice = Notice::Index;
  else if (name == "ScrollCellContent")
    notice = Notice::Content;
  else if (name == "ScrollCellReturn")
    notice = Notice::Return;
  else
    return false;
  if (!behavior) behavior = GetComponent<ZvLuaComponent>();
  ZvLuaComponent* target = behavior.get();
  if (!target) return true;
  switch (notice) {
    case Notice::Index:
      target->BridgeFunction("ScrollCellIndex", func1, vd::lua::Value(arg.AsInt()));
      break;
    case Notice::Content: {
      const vd::lua::Value* value = arg.Get<vd::lua::Value>();
      if (value)
        target->BridgeFunction("ScrollCellContent", func2, *value);
      else if (arg.AsObject())
        target->BridgeFunction("ScrollCellContent", func2, vd::lua::Value::Of(arg.AsObject()));
      else
        target->BridgeFunction("ScrollCellContent", func2, vd::lua::Value());
      break;
    }
    case Notice::Return:
      target->BridgeFunction("ScrollCellReturn", func3);
      break;
  }
  return true;
}
