#pragma once
// The generated reference of the registered script API.
//
// Rules:
// - WriteApiReference() walks everything registered in the current state and returns a Markdown
//   text: one section per class (sorted by name) with its base and its members in registration
//   order, each with its kind and signatures, then one section per enumeration with its values.
#include <string>

namespace vd::lua {

std::string WriteApiReference();

}  // namespace vd::lua
