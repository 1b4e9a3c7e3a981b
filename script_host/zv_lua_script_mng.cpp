/*
 * Starts the Lua state, supplies module sources to it and caches the global functions behind the
 * frame hooks. InitializeLuaSvrAsync creates the state and begins a registration that the engine's
 * Invokes phase carries forward through Step; when it ends, OnRegistrationDone opens the libraries
 * and sets m_cInited. The two entry points that run the main module refuse to work before that
 * flag is set. InitializeZvLuaScriptMng also fills the function references that the header's hook
 * methods call.
 */
#include "script_host/zv_lua_script_mng.h"

#include <memory>

#include "foundation/debug.h"
#include "platform/core/engine.h"
#include "platform/lua/registration.h"
#include "platform/lua/state.h"
#include "script_host/base_library.h"
#include "content/resource_manager.h"
#include "script_host/bind_lists.h"
#include "script_host/lua_3rd_dll.h"

namespace {

// Script sources come through the resource manager's scrambled-bytes loader unless a reader is set.
ZvLuaScriptMng::SourceReader& Reader() {
  // Built on first use, so SetSourceReader can be called at any point of start-up; a later call
  // replaces this default for the loads that follow.
  static ZvLuaScriptMng::SourceReader reader = [](const std::string& path) -> std::optional<std::vector<uint8_t>> {
    ZV::ResourceManager* rm = ZV::ResourceManager::Instance();
    if (!rm) return std::nullopt;
    return rm->LoadEncryptBytes(path);
  };
  return reader;
}

std::unique_ptr<ZvLuaScriptMng>& Owned() {
  // Holds just the instance that Instance() makes; one constructed elsewhere stays its creator's
  // to destroy.
  static std::unique_ptr<ZvLuaScriptMng> owned;
  return owned;
}

// The binding layer's Step joins the frame once per process; it does nothing without a state.
void JoinFrame() {
  // The handler is not removed again, so joining twice would run Step twice in a frame. It
  // captures nothing and so does not depend on a manager being alive.
  static bool joined = false;
  if (joined) return;
  joined = true;
  vd::Engine::Get().AddPhaseHandler(vd::Phase::Invokes, [] {
    if (vd::lua::MainState()) vd::lua::Step();
  });
}

// The global `name` when it is a function, else an empty reference.
vd::lua::LuaFunction GlobalFunction(const char* name) {
  vd::lua::Value v = vd::lua::GetGlobal(name);
  if (v.kind() != vd::lua::Value::Kind::Function) return {};
  return v.As<vd::lua::LuaFunction>();
}

}  // namespace

void ZvLuaScriptMng::SetSourceReader(SourceReader reader) { Reader() = std::move(reader); }

ZvLuaScriptMng::ZvLuaScriptMng() {
  // The first object built becomes the instance; a second one does not displace it.
  if (!m_cInstance) m_cInstance = this;
}

ZvLuaScriptMng::~ZvLuaScriptMng() {
  if (m_cInstance == this) m_cInstance = nullptr;
}

ZvLuaScriptMng* ZvLuaScriptMng::Instance() {
  // The constructor itself stores m_cInstance, which is why the next line can return it.
  if (!m_cInstance) Owned() = std::make_unique<ZvLuaScriptMng>();
  return m_cInstance;
}

void ZvLuaScriptMng::ResetForTests() {
  Owned().reset();
  // Needed for an instance that Owned() does not hold; the owned one has already cleared the
  // pointer in its destructor.
  m_cInstance = nullptr;
  ZV::Script::ResetBaseLibraryForTests();
}

void ZvLuaScriptMng::LogFailure(const char* what) { ZV::Debug::LogError(std::string("[ZvLuaScriptMng] ") + what); }

std::optional<std::vector<uint8_t>> ZvLuaScriptMng::LuaZVResourcesFileLoader(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string path = "Lua/";
  path.reserve(path.size() + name.size() + 4);
  // Dots become folders: "ui.panel" gives "Lua/ui/panel.txt".
  for (char c : name) path += c == '.' ? '/' : c;
  path += ".txt";
  const SourceReader& reader = Reader();
  if (!reader) return std::nullopt;
  return reader(path);
}

void ZvLuaScriptMng::InitializeLuaSvrAsync(std::function<void(int)> progress) {
  // Tests the state and not m_cInited, so a second call is also refused while the registration is
  // still running.
  if (m_cLuaSvr) {
    LogFailure("InitializeLuaSvrAsync: the script state is already started; no second state is made");
    return;
  }
  try {
    m_cLuaSvr = vd::lua::CreateMainState();
    vd::lua::AddModuleLoader(&ZvLuaScriptMng::LuaZVResourcesFileLoader);
    JoinFrame();
    // The completion callback holds a bare this, so the manager must stay alive until the
    // registration ends.
    vd::lua::StartRegistration(ZV::Script::GetAllBindLists(), std::move(progress), [this] { OnRegistrationDone(); });
  } catch (const std::exception& e) {
    LogFailure(e.what());
  }
}

void ZvLuaScriptMng::OnRegistrationDone() {
  std::string error;
  // Each library is opened in its own protected run, so a failure of the first is logged and the
  // second is still tried.
  if (!vd::lua::RunProtected(m_cLuaSvr, ZV::Script::OpenBaseLibrary, &error))
    LogFailure(("base library: " + error).c_str());
  if (!vd::lua::RunProtected(m_cLuaSvr, Lua3rdDLL::open, &error))
    LogFailure(("native libraries: " + error).c_str());
  // Set last, so a caller polling Initialized() sees true only after both attempts, whether or not
  // they succeeded.
  m_cInited = true;
}

void ZvLuaScriptMng::InitializeZvLuaScriptMng() {
  if (!m_cInited) {
    ZV::Debug::LogError("Create lua server failed!");
    return;
  }
  try {
    if (vd::lua::RunModule(LuaMainFile)) {
      if (vd::lua::LuaFunction mainFn = GlobalFunction(LuaMainFile)) mainFn.Run();
    }
    // Comes after the "main" function, which may itself define the hook globals.
    FetchHooks();
  } catch (const std::exception& e) {
    LogFailure(e.what());
  }
}

void ZvLuaScriptMng::EditorInitializeZvLuaScriptMng() {
  if (!m_cInited) {
    ZV::Debug::LogError("Create lua server failed!");
    return;
  }
  vd::lua::RunModule(LuaMainFile);
}

void ZvLuaScriptMng::FetchHooks() {
  struct Required {
    vd::lua::LuaFunction ZvLuaScriptMng::*slot;
    const char* name;
    const char* message;
  };
  static const Required required[] = {
      {&ZvLuaScriptMng::m_cUpdateFunc, "Update",
       "There is no update function in main file! Are you missing 'Update()'?"},
      {&ZvLuaScriptMng::m_cLateUpdateFunc, "LateUpdate",
       "There is no late update function in main file! Are you missing 'LateUpdate()'?"},
      {&ZvLuaScriptMng::m_cFixedUpdateFunc, "FixedUpdate",
       "There is no fixed update function in main file! Are you missing 'FixedUpdate()'?"},
      {&ZvLuaScriptMng::m_cLiteUpdateFunc, "LiteUpdate",
       "There is no lite update function in main file! Are you missing 'LiteUpdate()'?"},
  };
  for (const Required& r : required) {
    // Stored before the test: if "LateUpdate" is missing, Update stays cached while FixedUpdate,
    // LiteUpdate and the optional hooks are not fetched.
    this->*r.slot = GlobalFunction(r.name);
    if (!(this->*r.slot).Valid()) {
      ZV::Debug::LogError(r.message);
      return;
    }
  }
  m_cAndroidEscapeFunc = GlobalFunction("AndroidEscape");
  m_cOnApplicationFocusFunc = GlobalFunction("OnApplicationFocus");
  m_cOnApplicationPauseFunc = GlobalFunction("OnApplicationPause");
}
