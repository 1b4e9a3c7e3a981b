// The tutorial's progress records offered to scripts.
#include "tutorial/ftue_script_values.h"
#include "tutorial/ftue_tags.h"
#include "tutorial/tutorial_bind.h"

namespace ZV::Script {
namespace Tutorial {

// Builds a Lua table from section name to record. It is a snapshot: a later Set on the map adds
// nothing to a table already handed out, and walking it with pairs does not follow the map's
// order. Without a Lua state the result is an empty value.
vd::lua::Value ScriptTable(const ZV::FTUE::FtueSectionTagMap& map) {
  lua_State* L = vd::lua::detail::MainStateFor("tutorial table");
  if (!L) return vd::lua::Value();
  lua_createtable(L, 0, static_cast<int>(map.Count()));
  for (const auto& [name, tag] : map.Entries()) {
    vd::lua::PushValue(L, tag);
    // Pops the record just pushed and stores it in the table beneath it, so the table is on top
    // again for the next entry.
    lua_setfield(L, -2, name.c_str());
  }
  // The value has to be taken while the table is still on the stack; the pop after it leaves the
  // stack as it was found.
  vd::lua::Value v = vd::lua::Value::FromStack(L, -1);
  lua_pop(L, 1);
  return v;
}

}  // namespace Tutorial

using vd::lua::Class;
using namespace ZV::FTUE;

void BindFtueActionTag(lua_State* L) {
  Class<FtueActionTag>(L, "ZV.FTUE.FtueActionTag")
      .Constructor<>()
      .Field("ActionId", &FtueActionTag::ActionId)
      .Field("Tag", &FtueActionTag::Tag);
}

// Made as a shared pointer because collections, the map and a section's Tag hold records that way,
// so one record can sit in several of them.
void BindFtueSectionTag(lua_State* L) {
  Class<FtueSectionTag>(L, "ZV.FTUE.FtueSectionTag")
      .Factory([] { return std::make_shared<FtueSectionTag>(); })
      .Field("SectionName", &FtueSectionTag::SectionName)
      .Field("IsFinish", &FtueSectionTag::IsFinish)
      .Field("ActionTags", &FtueSectionTag::ActionTags);
}

void BindFtueSectionTagCollection(lua_State* L) {
  Class<FtueSectionTagCollection>(L, "ZV.FTUE.FtueSectionTagCollection")
      .Factory([] { return std::make_shared<FtueSectionTagCollection>(); })
      .Field("CurrentSectionName", &FtueSectionTagCollection::CurrentSectionName)
      .Field("SectionTags", &FtueSectionTagCollection::SectionTags)
      .Method("ToJson", [](FtueSectionTagCollection& c) { return ToJson(c); })
      .Static("FromJson", [](std::string_view text) -> std::shared_ptr<FtueSectionTagCollection> {
        auto doc = ReadSectionTagCollection(text);
        // Text that is not the record shape gives the script a null result, not an error.
        if (!doc) return nullptr;
        return std::make_shared<FtueSectionTagCollection>(std::move(*doc));
      });
}

}  // namespace ZV::Script
