#pragma once
// The functions behind the exported class list, by class name, and the project's additions.
#include <vector>

#include "platform/lua/registration.h"
#include "script_host/bind_custom.h"

namespace ZV::Script {

// Each class of BindCustom's list that a subsystem registers, with the function that does it.
std::vector<BindCustom::Provided> ExportedClassRegistrations();
// The functions of the subsystems' lists that register no class of BindCustom's list (the
// project's enumerations, waits and tutorial classes), in the lists' order.
std::vector<vd::lua::Registration> ExportedClassAdditions(const std::vector<std::vector<vd::lua::Registration>>& lists);

}  // namespace ZV::Script
