#pragma once
// The process-wide script state.
//
// Rules:
// - There is one main state per process. CreateMainState() makes it (once; later calls return
//   the same state) and the thread that made it is the main thread. The layer owns it and never
//   closes it; ResetForTests() closes it so that a test can start again from nothing.
// - Every operation that runs script code or touches the state from the host side is for the main
//   thread only. Called from another thread it writes one "[Lua]" error line and does nothing.
// - Chunks are loaded in text mode only ("t"): precompiled bytecode is refused, also by `load`,
//   `loadstring` (when the library has it), `loadfile` and `dofile`, whatever mode they are given.
// - Scripts stay inside the state: `package.loadlib`, `os.execute` and `io.popen` are gone, and
//   `package.path` and `package.cpath` read as empty and ignore assignments, so that Lua's own
//   searchers (kept, behind the preload table and the installed loaders) find no file.
// - Script errors in a protected call are logged with the script's traceback; no Lua error ever
//   unwinds through a C++ frame of the layer.
// - The state's allocator aborts the process when memory runs out, so that allocating API calls
//   never raise: a C++ scope in a binding thunk can only be left by returning.
// - A script finaliser (__gc on a script table) that raises is the one error that can surface at
//   an allocation; binding thunks never allocate in the state while a C++ object with a
//   destructor of its own is being built from it, and scripts of this system set no such
//   finalisers.
#include <lua.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/lua/error.h"

namespace vd::lua {

// The main state, created on first call; the calling thread becomes the main thread.
lua_State* CreateMainState();
namespace detail {
struct Core {
  std::atomic<lua_State*> L{nullptr};
  std::atomic<std::thread::id> mainThread{};
  std::atomic<uint64_t> generation{1};
};
inline Core g_core;
}  // namespace detail

// The main state, or null when it has not been created.
inline lua_State* MainState() { return detail::g_core.L.load(std::memory_order_relaxed); }
inline bool IsMainThread() {
  return MainState() && detail::g_core.mainThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}
// Closes the state and forgets everything registered in it. For tests only.
void ResetForTests();

// A full garbage collection of the main state.
void CollectGarbage();

// Reads a module's text by its dotted name; nullopt when the loader does not have it.
using ModuleLoader = std::function<std::optional<std::vector<uint8_t>>(std::string_view name)>;
// Adds a loader to the state's module search. `require` then tries the preload table, the
// installed loaders in the order they were added, then Lua's own searchers. Modules get the
// chunk name "@" + their dotted name.
void AddModuleLoader(ModuleLoader loader);

// The bytes of a module from the first installed loader that has it; nullopt when none has it.
// Main thread.
std::optional<std::vector<uint8_t>> ReadModule(std::string_view name);

// Loads `text` as a text chunk and pushes the function. On failure pushes nothing, stores the
// message in `error` (when given) and returns false.
bool LoadChunk(lua_State* L, std::string_view text, std::string_view chunkName, std::string* error = nullptr);
// Loads and runs a text chunk in protected mode; failures are logged. True when it ran through.
bool RunChunk(std::string_view text, std::string_view chunkName);
// Reads a module through the installed loaders and runs it in protected mode (without going
// through `require`). A missing module or a failure is logged; true when it ran through.
bool RunModule(std::string_view name);

namespace detail {
// Logs why `what` cannot run now and returns null.
lua_State* Refuse(const char* what);
// Checks that the caller is on the main thread and the state exists; otherwise logs "[Lua] <what>
// ..." and returns null.
inline lua_State* MainStateFor(const char* what) { return IsMainThread() ? MainState() : Refuse(what); }
// The current state generation; references taken in an earlier generation are stale.
inline uint64_t Generation() { return g_core.generation.load(std::memory_order_acquire); }
// Releases a registry reference taken in `generation`: at once on the main thread, otherwise
// queued until the next Step().
void ReleaseRef(uint64_t generation, int ref);
// Carries out the queued releases (main thread).
void DrainReleases();
// Protected call of the function below `nargs` arguments on top, with the traceback handler.
// On failure the error text (with traceback) is stored in `error` and nothing is left.
bool ProtectedCall(lua_State* L, int nargs, int nresults, std::string* error);
// The message handler used for protected calls: appends the traceback.
int MessageHandler(lua_State* L);
// Forget what the state's other parts keep (called when the state closes).
void ResetClasses();
void ResetRegistration();
}  // namespace detail

// Checks the stack balance of a scope in debug builds (no effect with NDEBUG): the scope must
// leave the stack `delta` values higher than it found it, unless it is left by an exception.
class StackCheck {
 public:
#ifdef NDEBUG
  StackCheck(lua_State*, int = 0) {}
#else
  StackCheck(lua_State* L, int delta = 0);
  ~StackCheck();

 private:
  lua_State* L_;
  int expected_;
  int exceptions_;
#endif
  StackCheck(const StackCheck&) = delete;
  StackCheck& operator=(const StackCheck&) = delete;
};

}  // namespace vd::lua
