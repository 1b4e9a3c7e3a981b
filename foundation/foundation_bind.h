#pragma once
// The foundation classes offered to scripts, in the order they register.
#include <vector>

#include "platform/lua/registration.h"

namespace ZV::Script::Exports {

std::vector<vd::lua::Registration> FoundationBindList();

}  // namespace ZV::Script::Exports
