// The script components' scene data from arbitrary bytes: whatever the fields hold, what is read
// stays within the enumerations (methods, parameter types), numbers are finite, and no more slots
// are kept than the data gave.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/outside_json.h"
#include "script_host/zv_lua_component.h"
#include "script_host/zv_lua_component_seldom.h"
#include "tests/fuzz/silent_log.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
size_t ListSize(const nlohmann::json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_array() ? j[key].size() : 0;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vd_fuzz::SilenceLog();
  vd::ComponentTypes::Register<ZvLuaComponent>("ZvLuaComponent");
  vd::ComponentTypes::Register<ZvLuaSeldomComponent>("ZvLuaSeldomComponent");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vd::OutsideJson read = vd::ParseOutsideJson(std::string_view(reinterpret_cast<const char*>(data), size), "");
  if (!read.parsed() || !read.value.is_object()) return 0;
  vd::Engine::Reset();
  vd::SceneObject* go = vd::SceneObject::Create("Fuzz");
  go->SetActive(false);  // fields only: no script host runs here
  auto* comp = dynamic_cast<ZvLuaComponent*>(vd::ComponentTypes::Create("ZvLuaComponent", *go, read.value));
  auto* seldom = dynamic_cast<ZvLuaSeldomComponent*>(vd::ComponentTypes::Create("ZvLuaSeldomComponent", *go, read.value));
  Check(comp && seldom);
  for (auto m : comp->m_luaParameters.m_cMethods) Check(static_cast<int>(m) >= 0 && static_cast<int>(m) < 8);
  for (auto m : seldom->m_luaParameters.m_cMethods)
    Check(ZvLuaSeldomComponent::MethodName(static_cast<int>(m)) != nullptr);
  Check(comp->m_componentEntries.size() == ListSize(read.value, "m_componentEntries"));
  Check(comp->m_parameters.size() == ListSize(read.value, "m_parameters"));
  for (const auto& p : comp->m_parameters) {
    if (!p) continue;
    Check(static_cast<int>(p->type) >= 0 && static_cast<int>(p->type) <= 5);
    Check(std::isfinite(p->floatValue) && std::isfinite(p->vector2Value.x) && std::isfinite(p->vector2Value.y));
    Check(std::isfinite(p->vector3Value.x) && std::isfinite(p->vector3Value.y) && std::isfinite(p->vector3Value.z));
  }
  go->SetActive(true);  // creation without a started host leaves both inert
  Check(!comp->m_bReady && !seldom->Ready());
  vd::Object::DestroyImmediate(go);
  return 0;
}
