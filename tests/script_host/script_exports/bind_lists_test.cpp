// The exported lists are what the app hands the script host, once, whatever was set before: the
// platform's classes, the tweener types, the exported class list and the project's additions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/system_registration.h"
#include "script_host/bind_base_types.h"
#include "script_host/bind_lists.h"

namespace ZV::Script::test {
namespace {

std::vector<std::string> Names(const std::vector<BindList>& lists) {
  std::vector<std::string> names;
  for (const BindList& l : lists) names.push_back(l.name);
  return names;
}

TEST(SystemBindLists, TheAppHandsEveryListOnceInOrder) {
  SetExportedBindLists({BindList{"stale", {[](lua_State*) {}}}});
  RegisterSystemBindLists();
  RegisterSystemBindLists();
  std::vector<BindList> lists = ExportedBindLists();
  EXPECT_EQ(Names(lists), (std::vector<std::string>{"Engine", "BaseTypes", "Custom", "Additions"}));
  for (const BindList& l : lists) EXPECT_FALSE(l.registrations.empty()) << l.name;
  // The tweener types come as one function, right after the engine's classes that hold their base.
  ASSERT_EQ(lists[1].registrations.size(), 1u);
  auto* const* reg = lists[1].registrations[0].target<void (*)(lua_State*)>();
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(*reg, &BindBaseTypes::reg);

  // Added lists run after the exported ones.
  AddBindList("extra", {[](lua_State*) {}});
  EXPECT_EQ(Names(AllBindLists()).back(), "extra");
  size_t flat = 0;
  for (const BindList& l : AllBindLists()) flat += l.registrations.size();
  EXPECT_EQ(GetAllBindLists().size(), flat);
  ClearAddedBindLists();
}

}  // namespace
}  // namespace ZV::Script::test
