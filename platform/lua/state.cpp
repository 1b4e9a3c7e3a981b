/*
 * Creates the one main Lua state, limits what scripts in it can load, and runs chunks and modules
 * on it. Module bytes come from the installed loaders, either through require by way of Searcher
 * or directly through ReadModule and RunModule. Errors are turned into strings with a traceback by
 * ProtectedCall and then logged or returned. Registry references dropped on other threads wait in
 * a queue until DrainReleases runs on the main thread. Each reference carries a generation number,
 * so one from a closed state is ignored.
 */
#include "platform/lua/state.h"

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/core/log.h"

namespace vd::lua {

namespace {

// Only releases is shared between threads and needs the mutex. loaders is used without a lock, by
// functions that first obtain the main state.
struct Global {
  std::mutex releaseMutex;
  std::vector<std::pair<uint64_t, int>> releases;  // guarded by releaseMutex
  std::vector<ModuleLoader> loaders;
};

Global& G() {
  static Global g;
  return g;
}

// Follows Lua's allocator contract: size 0 means free and return null, anything else is a realloc.
// Running out of memory ends the process here, so Lua never sees a failed allocation and raises no
// memory error.
void* Allocate(void*, void* ptr, size_t, size_t size) {
  if (size == 0) {
    std::free(ptr);
    return nullptr;
  }
  void* p = std::realloc(ptr, size);
  if (!p) {
    Log::Error("[Lua] out of memory");
    std::abort();
  }
  return p;
}

// Reached only for an error outside any protected call. Lua would abort on return anyway, so the
// message is logged first.
int Panic(lua_State* L) {
  const char* msg = lua_tostring(L, -1);
  Log::Error(std::string("[Lua] unprotected error: ") + (msg ? msg : "(no message)"));
  std::abort();
}

std::string ChunkName(std::string_view name) { return "@" + std::string(name); }

// Searcher in package.searchers: asks the installed loaders for the module.
int SearchBody(lua_State* L) noexcept {
  // C++ exceptions from a loader must not cross Lua's C frames. They become a message on the stack
  // and -1, which Searcher raises after the locals here are destroyed.
  try {
    size_t len = 0;
    const char* name = lua_tolstring(L, 1, &len);
    if (!name) {
      lua_pushstring(L, "module name is not a string");
      return -1;
    }
    std::string_view view(name, len);
    for (const ModuleLoader& loader : G().loaders) {
      std::optional<std::vector<uint8_t>> bytes = loader(view);
      // A loader that does not know the module returns nothing and the next one is asked, so the
      // order of installation decides between two that do.
      if (!bytes) continue;
      std::string chunk = ChunkName(view);
      if (luaL_loadbufferx(L, reinterpret_cast<const char*>(bytes->data()), bytes->size(), chunk.c_str(), "t") != LUA_OK) {
        lua_pushfstring(L, "error loading module '%s' from the host loader:\n\t%s", name, lua_tostring(L, -1));
        return -1;
      }
      // A searcher returns the loaded chunk and one extra value, which require passes to the
      // chunk; here that is the module name.
      lua_pushvalue(L, 1);
      return 2;
    }
    // Returning a string instead of a function means not found, and require adds the text to its
    // own error message.
    lua_pushfstring(L, "\n\tno module '%s' in the host loader", name);
    return 1;
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
  } catch (...) {
    lua_pushstring(L, "module loader failed");
  }
  return -1;
}

int Searcher(lua_State* L) {
  int n = SearchBody(L);
  return n < 0 ? lua_error(L) : n;
}

void InstallSearcher(lua_State* L) {
  StackCheck check(L);
  lua_getglobal(L, "package");
  if (lua_getfield(L, -1, "searchers") != LUA_TTABLE) {
    lua_pop(L, 2);
    throw Error("package.searchers is missing");
  }
  // Shift entries 2..n up by one and put ours at 2, right after the preload searcher.
  lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
  // Goes from the end so that no entry is overwritten before it is moved. With 4 searchers, 4 goes
  // to 5, 3 to 4 and 2 to 3, which frees slot 2.
  for (lua_Integer i = n; i >= 2; --i) {
    lua_rawgeti(L, -1, i);
    lua_rawseti(L, -2, i + 1);
  }
  lua_pushcfunction(L, Searcher);
  lua_rawseti(L, -2, 2);
  lua_pop(L, 2);
}

// load / loadstring / loadfile with their mode argument (at the index in upvalue 2) forced to
// text: the stock function (upvalue 1) then refuses precompiled chunks.
int TextOnly(lua_State* L) {
  const int modeIndex = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
  // load(s) has one argument and is extended to three, with nil for the chunk name. It is not
  // extended past the mode, because an environment argument given as nil would differ from one
  // left out.
  if (lua_gettop(L) < modeIndex) lua_settop(L, modeIndex);  // absent arguments before it read as nil
  lua_pushliteral(L, "t");
  lua_replace(L, modeIndex);
  lua_pushvalue(L, lua_upvalueindex(1));
  // The stock function must lie below its arguments for lua_call, so it is moved to the bottom and
  // then excluded from the argument count.
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// A name that is not a function in this Lua version, as loadstring may be, is skipped and stays
// undefined.
void WrapTextOnly(lua_State* L, const char* name, int modeIndex) {
  if (lua_getglobal(L, name) != LUA_TFUNCTION) {
    lua_pop(L, 1);
    return;
  }
  lua_pushinteger(L, modeIndex);
  lua_pushcclosure(L, TextOnly, 2);
  lua_setglobal(L, name);
}

// dofile(name): the file's text chunk, run; precompiled chunks are refused.
int DoTextFile(lua_State* L) {
  const char* name = luaL_optstring(L, 1, nullptr);
  lua_settop(L, 1);
  if (luaL_loadfilex(L, name, "t") != LUA_OK) return lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - 1;
}

// package.path and package.cpath read as empty and ignore assignments, so that Lua's own searchers
// find no file: modules come from the preload table and the installed loaders only.
bool IsSearchPathKey(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TSTRING) return false;
  const std::string_view key = lua_tostring(L, idx);
  return key == "path" || key == "cpath";
}

int PackageIndex(lua_State* L) {
  if (IsSearchPathKey(L, 2))
    lua_pushliteral(L, "");
  else
    lua_pushnil(L);
  return 1;
}

int PackageNewIndex(lua_State* L) {
  if (IsSearchPathKey(L, 2)) return 0;
  // A raw write is needed, since an ordinary assignment of an absent key would call this handler
  // again.
  lua_rawset(L, 1);
  return 0;
}

// What scripts from the content may not reach: native libraries, processes, other files' modules
// and precompiled chunks.
void Confine(lua_State* L) {
  StackCheck check(L);
  lua_getglobal(L, "package");
  lua_pushnil(L);
  lua_setfield(L, -2, "loadlib");
  // The keys have to be absent from the table, because __index and __newindex are consulted only
  // for missing keys.
  lua_pushnil(L);
  lua_setfield(L, -2, "path");
  lua_pushnil(L);
  lua_setfield(L, -2, "cpath");
  lua_newtable(L);
  lua_pushcfunction(L, PackageIndex);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, PackageNewIndex);
  lua_setfield(L, -2, "__newindex");
  // With __metatable set, getmetatable returns this string and setmetatable raises an error, so
  // scripts cannot take these handlers off through them.
  lua_pushliteral(L, "package");
  lua_setfield(L, -2, "__metatable");
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
  lua_getglobal(L, "os");
  lua_pushnil(L);
  lua_setfield(L, -2, "execute");
  lua_pop(L, 1);
  lua_getglobal(L, "io");
  lua_pushnil(L);
  lua_setfield(L, -2, "popen");
  lua_pop(L, 1);
  WrapTextOnly(L, "load", 3);
  WrapTextOnly(L, "loadstring", 3);
  WrapTextOnly(L, "loadfile", 2);
  lua_register(L, "dofile", DoTextFile);
}

}  // namespace

#ifndef NDEBUG
StackCheck::StackCheck(lua_State* L, int delta)
    : L_(L), expected_(lua_gettop(L) + delta), exceptions_(std::uncaught_exceptions()) {}
StackCheck::~StackCheck() {
  // When an exception is unwinding through the scope, the stack may be left uneven, and a report
  // would hide the real error.
  if (std::uncaught_exceptions() > exceptions_) return;
  if (lua_gettop(L_) != expected_) {
    Log::Error("[Lua] stack imbalance: expected " + std::to_string(expected_) + " values, found " +
               std::to_string(lua_gettop(L_)));
    assert(!"stack imbalance");
  }
}
#endif

lua_State* CreateMainState() {
  detail::Core& core = detail::g_core;
  // A second call returns the existing state. On the first, the calling thread becomes the main
  // thread, and it is recorded before the state is published.
  if (lua_State* existing = core.L.load()) return existing;
  lua_State* L = lua_newstate(Allocate, nullptr);
  if (!L) throw Error("cannot create the script state");
  lua_atpanic(L, Panic);
  luaL_openlibs(L);
  Confine(L);
  core.mainThread.store(std::this_thread::get_id());
  core.L.store(L);
  return L;
}

void ResetForTests() {
  Global& g = G();
  detail::Core& core = detail::g_core;
  lua_State* L = core.L.load();
  if (!L) return;
  // References still alive on the host side become stale before the state goes.
  core.generation.fetch_add(1);
  core.L.store(nullptr);
  lua_close(L);
  detail::ResetClasses();
  detail::ResetRegistration();
  g.loaders.clear();
  std::lock_guard<std::mutex> lock(g.releaseMutex);
  g.releases.clear();
}

void CollectGarbage() {
  if (lua_State* L = detail::MainStateFor("garbage collection")) lua_gc(L, LUA_GCCOLLECT, 0);
}

void AddModuleLoader(ModuleLoader loader) {
  lua_State* L = detail::MainStateFor("module loader installation");
  if (!L) return;
  // The searcher is installed once, with the first loader. It reads the list at each search, so
  // later loaders need no further setup.
  if (G().loaders.empty()) InstallSearcher(L);
  G().loaders.push_back(std::move(loader));
}

// On success the compiled function stays on the stack for the caller to run. On failure the
// message is popped and the stack is as before.
bool LoadChunk(lua_State* L, std::string_view text, std::string_view chunkName, std::string* error) {
  std::string name = ChunkName(chunkName);
  if (luaL_loadbufferx(L, text.data(), text.size(), name.c_str(), "t") == LUA_OK) return true;
  if (error) *error = lua_tostring(L, -1);
  lua_pop(L, 1);
  return false;
}

bool RunChunk(std::string_view text, std::string_view chunkName) {
  lua_State* L = detail::MainStateFor("chunk run");
  if (!L) return false;
  StackCheck check(L);
  std::string error;
  if (!LoadChunk(L, text, chunkName, &error) || !detail::ProtectedCall(L, 0, 0, &error)) {
    Log::Error("[Lua] " + error);
    return false;
  }
  return true;
}

std::optional<std::vector<uint8_t>> ReadModule(std::string_view name) {
  if (!detail::MainStateFor("module read")) return std::nullopt;
  for (const ModuleLoader& loader : G().loaders)
    if (std::optional<std::vector<uint8_t>> bytes = loader(name)) return bytes;
  return std::nullopt;
}

// Runs the module's text on each call and does not consult or fill package.loaded, unlike require.
bool RunModule(std::string_view name) {
  if (!detail::MainStateFor("module run")) return false;
  if (std::optional<std::vector<uint8_t>> bytes = ReadModule(name))
    return RunChunk(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), name);
  Log::Error("[Lua] module '" + std::string(name) + "' not found");
  return false;
}

namespace detail {

lua_State* Refuse(const char* what) {
  if (!MainState())
    Log::Error(std::string("[Lua] ") + what + " without a script state");
  else
    Log::Error(std::string("[Lua] ") + what + " refused: called from a thread other than the main thread");
  return nullptr;
}

void ReleaseRef(uint64_t generation, int ref) {
  if (ref == LUA_NOREF || ref == LUA_REFNIL) return;
  Global& g = G();
  if (generation != Generation()) return;
  // The main thread can free the slot at once. Elsewhere the Lua state may not be touched, so the
  // pair is queued.
  if (IsMainThread()) {
    luaL_unref(MainState(), LUA_REGISTRYINDEX, ref);
    return;
  }
  std::lock_guard<std::mutex> lock(g.releaseMutex);
  g.releases.emplace_back(generation, ref);
}

void DrainReleases() {
  Global& g = G();
  std::vector<std::pair<uint64_t, int>> pending;
  {
    std::lock_guard<std::mutex> lock(g.releaseMutex);
    // Swapping keeps the lock short, and a release made while the list is worked through goes to
    // the fresh queue without a deadlock.
    pending.swap(g.releases);
  }
  lua_State* L = MainState();
  for (auto [generation, ref] : pending)
    if (L && generation == Generation()) luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

int MessageHandler(lua_State* L) {
  // Strings and numbers convert directly. Other error values are tried through __tostring, and
  // failing that are described by type, so a table gives "(error object is a table value)".
  const char* msg = lua_tostring(L, 1);
  if (!msg) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
      msg = lua_tostring(L, -1);
    else
      msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  luaL_traceback(L, L, msg, 1);
  return 1;
}

bool ProtectedCall(lua_State* L, int nargs, int nresults, std::string* error) {
  // Index of the function under its arguments: with 3 values on the stack and 1 argument it is 2.
  // The handler is inserted there, moving the function to 3.
  int fn = lua_gettop(L) - nargs;
  lua_pushcfunction(L, MessageHandler);
  lua_insert(L, fn);
  int status = lua_pcall(L, nargs, nresults, fn);
  if (status != LUA_OK) {
    const char* msg = lua_tostring(L, -1);
    if (error) *error = msg ? msg : "(error without a message)";
    // Drops the handler and the message, so that a failed call leaves neither function nor
    // arguments behind.
    lua_settop(L, fn - 1);
    return false;
  }
  lua_remove(L, fn);
  return true;
}

}  // namespace detail
}  // namespace vd::lua
