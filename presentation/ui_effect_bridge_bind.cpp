// UIEffectBridge offered to scripts.
#include "platform/anim/state_animator.h"
#include "platform/lua/bind_support.h"
#include "platform/ui/ui_effects.h"
#include "presentation/presentation_bind.h"
#include "presentation/ui_effect_bridge.h"

namespace ZV::Script {

// Gives Lua read and write access to the four component references and the method that switches
// them together.
void BindUIEffectBridge(lua_State* L) {
  using B = UIEffectBridge;
  // Each getter hands out the pointer behind its Ref, and each setter replaces only the reference:
  // a newly assigned component keeps its enabled state until SetEffectEnable is next called.
  vd::lua::Class<B, vd::Component>(L, "UIEffectBridge")
      .Property("Animator", [](B& b) { return b.Animator.get(); }, [](B& b, vd::anim::StateAnimator* a) { b.Animator = a; })
      .Property("Effect", [](B& b) { return b.Effect.get(); }, [](B& b, vd::ui::ToneEffect* e) { b.Effect = e; })
      .Property("Shadow", [](B& b) { return b.Shadow.get(); }, [](B& b, vd::ui::ShadowEffect* e) { b.Shadow = e; })
      .Property("Shiny", [](B& b) { return b.Shiny.get(); }, [](B& b, vd::ui::ShineEffect* e) { b.Shiny = e; })
      .Method("SetEffectEnable", &B::SetEffectEnable);
}

}  // namespace ZV::Script
