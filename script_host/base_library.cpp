/*
 * Builds the Lua environment that scripts run in: module loading, error output, namespace import
 * and coroutine waits. A script wait goes from uCoroutine.yield to HostWaitBody, which numbers it,
 * records the number for the coroutine and starts a host routine. When that routine's wait is
 * over, ResumeWaiting continues the coroutine if the number is still current. The replaced
 * coroutine.resume shares the same table and clears the entry first. Bodies that can fail return
 * -1 with a message pushed, and their callers turn that into a Lua error or result.
 */
#include "script_host/base_library.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "foundation/byte_buffer.h"
#include "foundation/coroutine_manager.h"
#include "platform/core/log.h"
#include "platform/core/routine.h"
#include "platform/lua/class.h"
#include "platform/lua/state.h"
#include "platform/lua/value.h"
#include "script_host/script_bytes.h"

namespace ZV::Script {
// An address handed to scripts: an opaque value (light userdata) that no binding takes back.
struct NativeAddress {
  const void* address = nullptr;
};
}  // namespace ZV::Script

// Has to stand before the ByteBuffer bindings that push a NativeAddress, since a specialisation
// must be declared before its first use. Match and TryGet refuse every script value; Push turns a
// null address into nil.
template <>
struct vd::lua::Convert<ZV::Script::NativeAddress> {
  using Type = ZV::Script::NativeAddress;
  static std::string Name() { return "address"; }
  static int Match(lua_State*, int) { return 0; }
  static bool TryGet(lua_State*, int, Type&) { return false; }
  static void Push(lua_State* L, const Type& v) {
    if (v.address)
      lua_pushlightuserdata(L, const_cast<void*>(v.address));
    else
      lua_pushnil(L);
  }
};

namespace ZV::Script {

namespace {

using vd::lua::LuaRef;

// Waits in flight: the latest wait of each waiting coroutine. A wait resumes its coroutine only
// when it is still the latest one for it.
struct Waits {
  // Keyed by the raw thread pointer; the LuaRef held by the host routine keeps that thread from
  // being collected while the wait is pending.
  std::unordered_map<lua_State*, uint64_t> latest;
  uint64_t next = 0;
};
Waits& W() {
  static Waits w;
  return w;
}

// The coroutine behind a reference, or null.
lua_State* ThreadOf(lua_State* L, const LuaRef& ref) {
  ref.Push(L);
  lua_State* co = lua_tothread(L, -1);
  lua_pop(L, 1);
  return co;
}

// Answers true without a state or off the main thread, which ends the polling in WaitUntilDead.
// Lua reports LUA_OK for a coroutine that is running, finished or not started, so the call frames
// and the stack tell these apart.
bool IsDead(const LuaRef& ref) {
  lua_State* L = vd::lua::MainState();
  if (!L || !vd::lua::IsMainThread()) return true;
  lua_State* co = ThreadOf(L, ref);
  if (!co) return true;
  int status = lua_status(co);
  if (status == LUA_YIELD) return false;
  if (status != LUA_OK) return true;  // ended with an error
  lua_Debug ar;
  if (lua_getstack(co, 0, &ar)) return false;  // running, or resuming another
  return lua_gettop(co) == 0;                  // else not started yet: its function waits on the stack
}

void ResumeWaiting(const LuaRef& thread, uint64_t wait) {
  lua_State* L = vd::lua::detail::MainStateFor("coroutine resume");
  if (!L) return;
  lua_State* co = ThreadOf(L, thread);
  if (!co) return;
  auto it = W().latest.find(co);
  // Example: a wait has ticket 5, the script resumes the coroutine itself and it waits again with
  // ticket 6; when wait 5 ends it finds 6 and leaves the coroutine alone.
  if (it == W().latest.end() || it->second != wait) return;
  // Erased before the resume, because the coroutine may start a new wait while it runs and that
  // entry must survive.
  W().latest.erase(it);
  if (lua_status(co) != LUA_YIELD) return;
  int status = lua_resume(co, L, 0);
  if (status != LUA_OK && status != LUA_YIELD) {
    const char* msg = lua_tostring(co, -1);
    // The traceback is built on L while the message stays on co, so L needs only one pop.
    luaL_traceback(L, co, msg ? msg : "(error object is not a string)", 0);
    vd::Log::Error(std::string("[Lua] ") + lua_tostring(L, -1));
    lua_pop(L, 1);
  }
  // Clears yielded values, results or the error message. IsDead relies on an empty stack to
  // recognise a finished coroutine; leftover results would make it look not started.
  lua_settop(co, 0);
}

vd::Routine WaitThenResume(vd::Yield wait, LuaRef thread, uint64_t ticket) {
  co_yield std::move(wait);
  ResumeWaiting(thread, ticket);
}

vd::Routine WaitUntilDead(LuaRef target, LuaRef thread, uint64_t ticket) {
  // Tests after yielding, so even a target that is already dead costs one wait.
  do {
    co_yield nullptr;
  } while (!IsDead(target));
  ResumeWaiting(thread, ticket);
}

template <class T>
std::shared_ptr<T> SharedAt(lua_State* L, int idx) {
  if (!vd::lua::ClassOf<T>()) return nullptr;
  std::shared_ptr<T> out;
  if (!vd::lua::Convert<std::shared_ptr<T>>::TryGet(L, idx, out)) return nullptr;
  return out;
}

// What the host routine waits for, given the script's value: a wait object, a started routine or
// a task; anything else is one frame.
vd::Yield ToYield(lua_State* L, int idx) {
  if (auto p = SharedAt<vd::YieldInstruction>(L, idx)) return vd::Yield(std::move(p));
  if (auto p = SharedAt<vd::CustomYieldInstruction>(L, idx)) return vd::Yield(std::move(p));
  if (auto p = SharedAt<vd::WaitForSeconds>(L, idx)) return vd::Yield(std::move(p));
  if (auto p = SharedAt<vd::WaitForSecondsRealtime>(L, idx)) return vd::Yield(std::move(p));
  if (auto p = SharedAt<vd::WaitEndOfFrame>(L, idx)) return vd::Yield(std::move(p));
  if (auto p = SharedAt<vd::WaitForFixedUpdate>(L, idx)) return vd::Yield(std::move(p));
  if (auto p = SharedAt<vd::AsyncOperation>(L, idx)) return vd::Yield(std::move(p));
  if (auto p = SharedAt<vd::Coroutine>(L, idx)) return vd::Yield(std::move(p));
  if (auto p = SharedAt<vd::Enumerator>(L, idx)) return vd::Yield(std::move(p));
  return vd::Yield();
}

// (co, x): starts the host routine that resumes co after x; -1 with the message pushed on failure.
int HostWaitBody(lua_State* L, bool forCoroutine) noexcept {
  try {
    if (!lua_tothread(L, 1)) {
      lua_pushstring(L, "uCoroutine.yield: not inside a coroutine");
      return -1;
    }
    ZV::CoroutineManager* runner = ZV::CoroutineManager::Instance();
    if (!runner) {
      lua_pushstring(L, "uCoroutine.yield: the routine runner has been shut down");
      return -1;
    }
    // Recorded before the routine starts, so the ticket is in place when ResumeWaiting looks for
    // it. Pre-increment makes the first ticket 1.
    uint64_t ticket = ++W().next;
    W().latest[lua_tothread(L, 1)] = ticket;
    LuaRef thread = LuaRef::FromStack(L, 1);
    if (forCoroutine)
      runner->StartCoroutine(WaitUntilDead(LuaRef::FromStack(L, 2), std::move(thread), ticket));
    else
      runner->StartCoroutine(WaitThenResume(ToYield(L, 2), std::move(thread), ticket));
    return 0;
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
  } catch (...) {
    lua_pushstring(L, "uCoroutine.yield: unknown failure");
  }
  return -1;
}

// (co): the script resumes co itself, so the wait it was in is over.
int ForgetWait(lua_State* L) {
  // A non-thread argument is skipped here; the original resume, which runs next, raises the error
  // for it.
  if (lua_State* co = lua_tothread(L, 1)) W().latest.erase(co);
  return 0;
}

// lua_error does not return, so it is called here, once the LuaRef and Yield objects in the body
// have been destroyed.
int HostWait(lua_State* L) { return HostWaitBody(L, false) < 0 ? lua_error(L) : 0; }
int HostWaitFor(lua_State* L) { return HostWaitBody(L, true) < 0 ? lua_error(L) : 0; }

int WriteErrorBody(lua_State* L) noexcept {
  try {
    size_t len = 0;
    const char* s = lua_tolstring(L, 1, &len);
    vd::Log::Error("[Lua] " + std::string(s ? std::string_view(s, len) : std::string_view()));
  } catch (...) {
  }
  return 0;
}
int WriteError(lua_State* L) { return WriteErrorBody(L); }

// Pushes the chunk of the module named by argument 1, or returns -1 with the message pushed.
int LoadModuleBody(lua_State* L) noexcept {
  try {
    // Tests the exact type because lua_tolstring would also accept a number and convert it.
    if (lua_type(L, 1) != LUA_TSTRING) {
      lua_pushfstring(L, "bad argument #1 (module name expected, got %s)", luaL_typename(L, 1));
      return -1;
    }
    size_t len = 0;
    const char* s = lua_tolstring(L, 1, &len);
    std::string name(s, len);
    std::optional<std::vector<uint8_t>> bytes = vd::lua::ReadModule(name);
    if (!bytes) {
      lua_pushfstring(L, "cannot open %s: no such module", name.c_str());
      return -1;
    }
    std::string error;
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!vd::lua::LoadChunk(L, text, name, &error)) {
      lua_pushlstring(L, error.data(), error.size());
      return -1;
    }
    return 1;
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
  }
  return -1;
}

// loadfile(name [, mode [, env]]): the chunk, or nil and the message.
int LoadFile(lua_State* L) {
  // Taken before the chunk is pushed: for loadfile("a", "t") the chunk lands at index 3 and would
  // pass for an environment.
  bool hasEnv = !lua_isnone(L, 3);
  if (LoadModuleBody(L) < 0) {
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
  }
  if (hasEnv) {
    lua_pushvalue(L, 3);
    // Upvalue 1 of a main chunk is _ENV. lua_setupvalue pops the value only on success, so after a
    // failure it is popped by hand. A nil passed as third argument counts as given.
    if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
  }
  return 1;
}

// dofile(name): runs the module's chunk and answers its results.
int DoFile(lua_State* L) {
  // Leaves exactly one argument, so the chunk sits at index 2 and its results start there; three
  // results leave the top at 4 and the function returns 3.
  lua_settop(L, 1);
  if (LoadModuleBody(L) < 0) return lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - 1;
}

// The chunk takes the four native functions as arguments and keeps them in locals, setting no
// globals for them. Library functions are captured first as well, so reportingResume can call the
// original resume after taking its place. Its pack and unpack carry the count n, which preserves
// nil results. uCoroutine.yield starts the host wait before it yields, and a dead coroutine as x
// goes to hostWait. import walks "a.b" as G.a, then b, with rawget; an empty name is an error.
constexpr std::string_view kEnvironment = R"lua(
local writeError, hostWait, hostWaitFor, forgetWait = ...
local G = _G
local select, tostring, type, error, pairs, rawget, rawset = select, tostring, type, error, pairs, rawget, rawset
local concat, pack, unpack, gmatch = table.concat, table.pack, table.unpack, string.gmatch
local create, resume, running, status, yield =
  coroutine.create, coroutine.resume, coroutine.running, coroutine.status, coroutine.yield
local traceback = debug.traceback

local function nothing() end
G.print, G.printwarn, G.EditorLogError = nothing, nothing, nothing

local function printerror(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
  writeError(concat(parts, "\t"))
end
G.printerror = printerror

local function reportingResume(co, ...)
  forgetWait(co)
  local results = pack(resume(co, ...))
  if not results[1] then printerror(traceback(co, tostring(results[2]))) end
  return unpack(results, 1, results.n)
end
coroutine.resume = reportingResume

function G.import(name)
  if type(name) ~= "string" then error("import: a namespace name expected, got " .. type(name), 2) end
  local ns = name ~= "" and G or nil
  for part in gmatch(name, "[^.]+") do
    if type(ns) ~= "table" then break end
    ns = rawget(ns, part)
  end
  if type(ns) ~= "table" then error("import: '" .. name .. "' is not a namespace table", 2) end
  for key in pairs(ns) do
    if rawget(G, key) ~= nil then error("import: global '" .. tostring(key) .. "' already exists", 2) end
  end
  for key, value in pairs(ns) do G[key] = value end
end

local uCoroutine = {}
function uCoroutine.create(fn, ...)
  local co = create(fn)
  reportingResume(co, ...)
  return co
end
function uCoroutine.yield(x)
  local co, main = running()
  if main then error("Can not yield in main thread", 2) end
  if type(x) == "thread" and status(x) ~= "dead" then
    if x == co then error("uCoroutine.yield: a coroutine cannot wait for itself", 2) end
    hostWaitFor(co, x)
  else
    hostWait(co, x)
  end
  return yield()
end
G.uCoroutine = uCoroutine

local engine = rawget(G, "vd")
if type(engine) ~= "table" then
  engine = {}
  rawset(G, "vd", engine)
end
rawset(engine, "Yield", uCoroutine.yield)
)lua";

void BindByteBuffer(lua_State* L) {
  using ZV::Buffer::ByteBuffer;
  vd::lua::Class<ByteBuffer>(L, "ZV.Buffer.ByteBuffer")
      .Constructor<>()
      .Property("Data",
                [](ByteBuffer& b) {
                  std::span<const uint8_t> d = std::as_const(b).Data();
                  return std::string_view(reinterpret_cast<const char*>(d.data()), d.size());
                })
      .Property("Length", &ByteBuffer::Length)
      .Property("NativePtr", [](ByteBuffer& b) { return NativeAddress{b.NativePtr()}; })
      .Method("DataAtIndex", &ByteBuffer::DataAtIndex)
      .Method("NativePtrWithOffset",
              [](ByteBuffer& b, int32_t offset) { return NativeAddress{b.NativePtrWithOffset(offset)}; })
      .Method("FreeNativePtr", &ByteBuffer::FreeNativePtr)
      .Method("DataAsString", [](ByteBuffer& b) {
        // A buffer with a 16-byte array and a Length of 5 gives 16 bytes through Data and 5 here.
        std::span<const uint8_t> d = std::as_const(b).Data();
        return std::tuple<bool, std::string_view>(
            true, std::string_view(reinterpret_cast<const char*>(d.data()), static_cast<size_t>(b.Length())));
      });
}

}  // namespace

void OpenBaseLibrary(lua_State* L) {
  vd::lua::StackCheck check(L);
  lua_register(L, "dofile", DoFile);
  lua_register(L, "loadfile", LoadFile);
  std::string error;
  if (!vd::lua::LoadChunk(L, kEnvironment, "base library", &error)) throw vd::lua::Error(error);
  // The push order has to match the local names on the chunk's first line, since arguments bind by
  // position.
  lua_pushcfunction(L, WriteError);
  lua_pushcfunction(L, HostWait);
  lua_pushcfunction(L, HostWaitFor);
  lua_pushcfunction(L, ForgetWait);
  if (!vd::lua::detail::ProtectedCall(L, 4, 0, &error)) throw vd::lua::Error(error);
  BindByteBuffer(L);
  BindScriptBytes(L);
}

// Assigning a fresh Waits also restarts the ticket numbers at 1.
void ResetBaseLibraryForTests() { W() = Waits(); }

}  // namespace ZV::Script
