#pragma once
// UIEffectBridge: one switch for a panel's animator and its UI effects (tone, shadow, shine).
//
// SetEffectEnable(on) sets the enabled flag of each of Animator, Effect, Shadow and Shiny that is
// set and not gone. Scene fields: "Animator", "Effect", "Shadow", "Shiny", each an object path
// (platform/ui/object_path.h) to the object that carries that component, resolved when created.
#include <optional>
#include <string>

#include "platform/core/object.h"
#include "platform/core/scene.h"

namespace vd::anim {
class StateAnimator;
}
namespace vd::ui {
class ToneEffect;
class ShadowEffect;
class ShineEffect;
}  // namespace vd::ui

class UIEffectBridge : public vd::Component {
 public:
  vd::Ref<vd::anim::StateAnimator> Animator;
  vd::Ref<vd::ui::ToneEffect> Effect;
  vd::Ref<vd::ui::ShadowEffect> Shadow;
  vd::Ref<vd::ui::ShineEffect> Shiny;

  std::string TypeName() const override { return "UIEffectBridge"; }
  void ReadFields(const vd::FieldReader& fields) override;
  void Awake() override;

  void SetEffectEnable(bool enable);

 private:
  std::optional<std::string> paths_[4];  // the fields given
};
