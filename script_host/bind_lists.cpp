#include "script_host/bind_lists.h"

#include <algorithm>
#include <utility>

#include "script_host/exports/bind_lists.h"

namespace ZV::Script {

namespace {
std::vector<BindList>& Added() {
  static std::vector<BindList> lists;
  return lists;
}
}  // namespace

std::vector<BindList> ExportedBindLists() {
  return {
      // One entry per subsystem: {"Name", <subsystem>BindList()}.
      {"Engine", Exports::EngineBindList()},
      {"Foundation", Exports::FoundationBindList()},
      {"Content", Exports::ContentBindList()},
      {"Network", Exports::NetworkBindList()},
      {"Shell", Exports::ShellBindList()},
  };
}

void AddBindList(std::string name, std::vector<vd::lua::Registration> list) {
  std::vector<BindList>& lists = Added();
  auto it = std::find_if(lists.begin(), lists.end(), [&](const BindList& l) { return l.name == name; });
  if (it != lists.end())
    it->registrations = std::move(list);
  else
    lists.push_back(BindList{std::move(name), std::move(list)});
}

void ClearAddedBindLists() { Added().clear(); }

std::vector<BindList> AllBindLists() {
  std::vector<BindList> all = ExportedBindLists();
  for (const BindList& l : Added()) all.push_back(l);
  return all;
}

std::vector<vd::lua::Registration> GetAllBindLists() {
  std::vector<vd::lua::Registration> flat;
  for (BindList& l : AllBindLists())
    for (vd::lua::Registration& r : l.registrations) flat.push_back(std::move(r));
  return flat;
}

}  // namespace ZV::Script
