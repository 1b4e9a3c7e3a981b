/*
 * Turns scene-given paths into component references and switches them together. ReadFields stores
 * the paths, Awake resolves them, and SetEffectEnable acts on the references that still hold a
 * live component.
 */
#include "presentation/ui_effect_bridge.h"

#include "platform/anim/state_animator.h"
#include "platform/core/fields.h"
#include "platform/ui/object_path.h"
#include "platform/ui/ui_effects.h"

namespace {

// The order is binding: ReadFields puts the path of kFields[i] into paths_[i], and Awake reads
// those slots by number.
constexpr const char* kFields[4] = {"Animator", "Effect", "Shadow", "Shiny"};

template <class T>
void Resolve(vd::Ref<T>& slot, const vd::Transform* from, const std::optional<std::string>& path) {
  // A reference assigned before Awake wins over the scene path.
  if (!slot && path) slot = vd::ui::ResolveComponent<T>(from, *path);
}

void Switch(vd::Component* c, bool on) {
  if (!vd::IsNone(c)) c->set_enabled(on);
}

}  // namespace

void UIEffectBridge::ReadFields(const vd::FieldReader& f) {
  for (int i = 0; i < 4; ++i)
    if (f.Has(kFields[i])) paths_[i] = f.String(kFields[i]);
}

void UIEffectBridge::Awake() {
  // A missing field leaves its slot unset.
  const vd::Transform* t = transform();
  Resolve(Animator, t, paths_[0]);
  Resolve(Effect, t, paths_[1]);
  Resolve(Shadow, t, paths_[2]);
  Resolve(Shiny, t, paths_[3]);
}

void UIEffectBridge::SetEffectEnable(bool enable) {
  Switch(Animator.get(), enable);
  Switch(Effect.get(), enable);
  Switch(Shadow.get(), enable);
  Switch(Shiny.get(), enable);
}
