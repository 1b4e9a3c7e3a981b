/*
 * Works through a list of binding functions in slices, so that a long setup does not hold up one
 * frame. StartRegistration fills the single Plan, and each Step advances its next index, running
 * entries through RunProtected and reporting progress. When the index reaches the end, Step clears
 * the plan and calls the completion callback. The plan has no lock, so these functions belong on
 * one thread.
 */
#include "platform/lua/registration.h"

#include <string>

#include "platform/core/log.h"
#include "platform/lua/state.h"

namespace vd::lua {

namespace {

struct Plan {
  std::vector<Registration> list;
  ProgressCallback progress;
  CompletionCallback done;
  size_t next = 0;
  int reported = -1;
  bool active = false;
};

Plan& P() {
  static Plan p;
  return p;
}

// Catches C++ exceptions and returns -1 with the message on the Lua stack. The raising is left to
// RunThunk, so that lua_error does not jump out of a catch block and skip the exception's cleanup.
int RunBody(lua_State* L) noexcept {
  auto* fn = static_cast<const std::function<void(lua_State*)>*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  try {
    (*fn)(L);
    return 0;
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
  } catch (...) {
    lua_pushstring(L, "unknown C++ exception");
  }
  return -1;
}

int RunThunk(lua_State* L) {
  int n = RunBody(L);
  return n < 0 ? lua_error(L) : 0;
}

template <class F>
void Notify(const char* what, const F& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    Log::Error(std::string("[Lua] ") + what + " callback failed: " + e.what());
  }
}

// With three entries the reports are 33, 66 and 100. Starting reported at -1 lets a 0 through, and
// the comparison drops repeats, as when 300 entries share 100 percentages.
void Report(Plan& p) {
  int percent = p.list.empty() ? 100 : static_cast<int>(p.next * 100 / p.list.size());
  if (percent > p.reported) {
    p.reported = percent;
    if (p.progress) Notify("progress", [&] { p.progress(percent); });
  }
}

}  // namespace

bool RunProtected(lua_State* L, const std::function<void(lua_State*)>& fn, std::string* error) {
  StackCheck check(L);
  lua_pushcfunction(L, RunThunk);
  // fn is passed by address, not copied, which holds because the protected call ends before this
  // function returns.
  lua_pushlightuserdata(L, const_cast<std::function<void(lua_State*)>*>(&fn));
  return detail::ProtectedCall(L, 1, 0, error);
}

void StartRegistration(std::vector<Registration> list, ProgressCallback progress, CompletionCallback done) {
  Plan& p = P();
  if (p.active) throw Error("a registration is already running");
  p = Plan();
  p.list = std::move(list);
  p.progress = std::move(progress);
  p.done = std::move(done);
  p.active = true;
}

bool RegistrationPending() { return P().active; }

void Step(const StepBudget& budget) {
  lua_State* L = detail::MainStateFor("step");
  if (!L) return;
  detail::DrainReleases();
  Plan& p = P();
  if (!p.active) return;
  auto start = std::chrono::steady_clock::now();
  int ran = 0;
  while (p.next < p.list.size() && ran < budget.maxRegistrations &&
         (ran == 0 || std::chrono::steady_clock::now() - start < budget.time)) {
    // The index moves on before the call, so an entry that fails is not tried again.
    size_t index = p.next++;
    ++ran;
    std::string error;
    if (!RunProtected(L, p.list[index], &error))
      Log::Error("[Lua] registration " + std::to_string(index + 1) + " of " + std::to_string(p.list.size()) +
                 " failed: " + error);
    Report(p);
  }
  if (p.next < p.list.size()) return;
  Report(p);
  // The plan is made inactive and done is moved out before the call, so the completion callback
  // may itself call StartRegistration, which overwrites the plan.
  p.active = false;
  CompletionCallback done = std::move(p.done);
  p.list.clear();
  if (done) Notify("completion", done);
}

namespace detail {
void ResetRegistration() { P() = Plan(); }
}  // namespace detail

}  // namespace vd::lua
