/*
 * Forwards engine callbacks to the script host from a single stored component. A coroutine only
 * raises a flag on a timer, and Update consumes it, so the lite call keeps its place in the
 * frame's order. Awake must have stored the instance before any callback is forwarded, and
 * OnDestroy clears it so that a later Instance() builds a new one.
 */
#include "script_host/zv_global.h"

#include "platform/input/input.h"
#include "script_host/zv_lua_script_mng.h"

namespace {
std::function<bool()>& EscapeQuery() {
  static std::function<bool()> query;
  return query;
}
bool HostStarted() { return ZvLuaScriptMng::Instance()->Initialized(); }
}  // namespace

void ZvGlobal::SetEscapeKeyQuery(std::function<bool()> query) { EscapeQuery() = std::move(query); }

ZvGlobal* ZvGlobal::Instance() {
  if (!m_cInstance) vd::SceneObject::Create("ZvGlobal")->AddComponent<ZvGlobal>();
  return m_cInstance.get();
}

void ZvGlobal::Awake() {
  if (m_cInstance && m_cInstance.get() != this) {
    vd::Object::DestroyImmediate(this);
    return;
  }
  m_cInstance = this;
  vd::KeepAcrossSceneLoads(sceneObject());
  m_cLiteUpdateTimer = std::make_shared<vd::WaitForSeconds>(1.0f / static_cast<float>(m_liteUpdateFps));
  StartCoroutine(LiteUpdateControler(vd::Ref<ZvGlobal>(this)));
}

vd::Routine ZvGlobal::LiteUpdateControler(vd::Ref<ZvGlobal> self) {
  // The reference is asked again after each wait, so the loop ends once the component is gone.
  while (ZvGlobal* g = self.get()) {
    g->m_bLiteUpdate = true;
    co_yield g->m_cLiteUpdateTimer;
  }
}

bool ZvGlobal::Drives() const { return m_cInstance.get() == this && HostStarted(); }

void ZvGlobal::Update() {
  if (!Drives()) return;
  ZvLuaScriptMng* host = ZvLuaScriptMng::Instance();
  host->Update();
  if (m_bLiteUpdate) {
    // Beats that fell due since the last frame merge into this one call.
    m_bLiteUpdate = false;
    host->LiteUpdate();
  }
  const auto& escape = EscapeQuery();
  if (escape ? escape() : vd::input::Input::GetKeyDown(vd::input::KeyCode::Escape)) host->AndroidEscape();
}

void ZvGlobal::LateUpdate() {
  if (Drives()) ZvLuaScriptMng::Instance()->LateUpdate();
}

void ZvGlobal::FixedUpdate() {
  if (Drives()) ZvLuaScriptMng::Instance()->FixedUpdate();
}

void ZvGlobal::OnApplicationFocus(bool focused) {
  if (Drives()) ZvLuaScriptMng::Instance()->OnApplicationFocus(focused);
}

void ZvGlobal::OnApplicationPause(bool paused) {
  if (Drives()) ZvLuaScriptMng::Instance()->OnApplicationPause(paused);
}

void ZvGlobal::OnDestroy() {
  // A rejected duplicate also comes through here and must not clear the survivor.
  if (m_cInstance.get() == this) m_cInstance.reset();
}
