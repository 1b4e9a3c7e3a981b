#pragma once
// The platform classes offered to scripts (objects, components, transforms, scene objects, waits, assets), a base before its derived classes.
#include <vector>

#include "platform/lua/registration.h"

namespace ZV::Script::Exports {

std::vector<vd::lua::Registration> EngineBindList();

}  // namespace ZV::Script::Exports
