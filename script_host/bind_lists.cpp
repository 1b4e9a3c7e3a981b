/*
 * Keeps two process-wide collections of registration lists, the exported and the added, and joins
 * them into the one sequence that start-up runs. Readers get copies, so a list already taken does
 * not see later changes. Clearing the added lists leaves the exported ones as they are.
 */
#include "script_host/bind_lists.h"

#include <algorithm>
#include <utility>

namespace ZV::Script {

namespace {
std::vector<BindList>& Added() {
  static std::vector<BindList> lists;
  return lists;
}
std::vector<BindList>& Exported() {
  static std::vector<BindList> lists;
  return lists;
}
}  // namespace

void SetExportedBindLists(std::vector<BindList> lists) { Exported() = std::move(lists); }

std::vector<BindList> ExportedBindLists() { return Exported(); }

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
  // Moving the functions out is fine because AllBindLists answers a copy, so the stored lists stay
  // whole for the next call.
  for (BindList& l : AllBindLists())
    for (vd::lua::Registration& r : l.registrations) flat.push_back(std::move(r));
  return flat;
}

}  // namespace ZV::Script
