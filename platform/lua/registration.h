#pragma once
// Registration of the host classes, spread over frames, and the per-frame step of the layer.
//
// Rules:
// - StartRegistration() takes the list of registration functions; nothing runs until Step().
// - Step() is called by the host once per frame on the main thread. It first gives back the
//   references released on other threads, then runs registrations while the budget lasts: at
//   least one per step, at most `maxRegistrations`, and no new one once `time` has passed.
// - Each registration runs in a protected call; one that fails (a C++ exception or a Lua error)
//   is logged as "[Lua] registration <i> of <n> failed: <message>" and the others go on.
// - The progress callback gets the percentage done (0..100), strictly increasing, ending at 100;
//   the completion callback is called exactly once, after the last registration, from Step().
//   An empty list completes at the first step.
// - A new registration may start only when the previous one has completed.
#include <lua.hpp>

#include <chrono>
#include <functional>
#include <limits>
#include <vector>

namespace vd::lua {

using Registration = std::function<void(lua_State*)>;
using ProgressCallback = std::function<void(int percent)>;
using CompletionCallback = std::function<void()>;

struct StepBudget {
  std::chrono::microseconds time{4000};
  int maxRegistrations = std::numeric_limits<int>::max();
};

void StartRegistration(std::vector<Registration> list, ProgressCallback progress, CompletionCallback done);
// True from StartRegistration() until the completion callback has been called.
bool RegistrationPending();
void Step(const StepBudget& budget = {});

// Runs fn(L) in a protected call: C++ exceptions and Lua errors come back as false with the
// message in `error`.
bool RunProtected(lua_State* L, const std::function<void(lua_State*)>& fn, std::string* error);

}  // namespace vd::lua
