#pragma once
// The shell classes offered to scripts, in the order they register.
#include <vector>

#include "platform/lua/registration.h"

namespace ZV::Script::Exports {

std::vector<vd::lua::Registration> ShellBindList();

}  // namespace ZV::Script::Exports
