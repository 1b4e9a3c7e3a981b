#pragma once
// The failure type of the script-binding layer.
//
// Rules:
// - Host code bound to scripts reports a failure by throwing; the binding thunk catches any
//   exception and raises it in the script as a Lua error whose message is what() exactly,
//   after the C++ scope has closed (destructors run first).
// - The layer throws Error itself where an operation cannot be carried out at all (no state, a
//   reference that is not a function, a value that does not convert); script errors inside a
//   protected call are logged instead and yield no result.
#include <stdexcept>
#include <string>

namespace vd::lua {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vd::lua
