#pragma once
// The content classes offered to scripts, in the order they register.
#include <vector>

#include "platform/lua/registration.h"

namespace ZV::Script::Exports {

std::vector<vd::lua::Registration> ContentBindList();

}  // namespace ZV::Script::Exports
