#pragma once
// The registration lists of the classes offered to scripts, one per subsystem; the script host
// runs them in the order of ExportedBindLists() (script_host/bind_lists.cpp).
//
// Each list registers its classes in an order where a class comes after its registered base.
// The engine list (objects, components, transforms, scene objects, waits) comes first, since
// the system's classes take and return engine objects and derive from them; then the lists in
// the order of the subsystems: foundation, content, network, shell.
#include <vector>

#include "platform/lua/registration.h"

namespace ZV::Script::Exports {

std::vector<vd::lua::Registration> EngineBindList();
std::vector<vd::lua::Registration> FoundationBindList();
std::vector<vd::lua::Registration> ContentBindList();
std::vector<vd::lua::Registration> NetworkBindList();
std::vector<vd::lua::Registration> ShellBindList();

}  // namespace ZV::Script::Exports
