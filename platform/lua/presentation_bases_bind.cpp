/*
 * Offers renderer, canvas group and effect components to Lua as classes whose properties are
 * backed by the C++ getters and setters. Each Class call names its C++ base as the second template
 * argument, and here SceneRenderer is registered before LineRenderer, which builds on it.
 * BindPresentationBases is the single entry point and runs the three group binders in turn on the
 * state it receives. The code keeps no state of its own.
 */
#include "platform/lua/presentation_bases_bind.h"

#include "platform/lua/bind_support.h"
#include "platform/render/renderers.h"
#include "platform/ui/mask.h"
#include "platform/ui/ui_effects.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;

// sharedMaterial, sortingOrder and sortingLayerName take a setter, while isVisible is given a
// getter alone, so nothing here lets a script assign it.
void BindRenderers(lua_State* L) {
  using vd::render::LineRenderer;
  using vd::render::SceneRenderer;
  // The base of the scene's renderers, so that an operation taking any renderer takes each of them.
  Class<SceneRenderer, vd::Component>(L, "vd.SceneRenderer")
      .Property("sharedMaterial", &SceneRenderer::sharedMaterial, &SceneRenderer::SetSharedMaterial)
      .Property("sortingOrder", &SceneRenderer::sortingOrder, &SceneRenderer::SetSortingOrder)
      .Property(
          "sortingLayerName", [](SceneRenderer& r) { return r.sortingLayerName(); },
          [](SceneRenderer& r, std::string name) { r.SetSortingLayerName(name); })
      .Property("isVisible", &SceneRenderer::isVisible);
  // The sorting and material properties come from SceneRenderer and are not repeated.
  // positionCount has no setter here, unlike the two widths.
  Class<LineRenderer, SceneRenderer>(L, "vd.LineRenderer")
      .Property("positionCount", &LineRenderer::positionCount)
      .Property("startWidth", &LineRenderer::startWidth, &LineRenderer::SetStartWidth)
      .Property("endWidth", &LineRenderer::endWidth, &LineRenderer::SetEndWidth);
}

void BindCanvasGroup(lua_State* L) {
  using vd::ui::CanvasGroup;
  Class<CanvasGroup, vd::Component>(L, "vd.CanvasGroup")
      .Property("alpha", &CanvasGroup::alpha, &CanvasGroup::SetAlpha)
      .Property("interactable", &CanvasGroup::interactable, &CanvasGroup::SetInteractable)
      .Property("blocksRaycasts", &CanvasGroup::blocksRaycasts, &CanvasGroup::SetBlocksRaycasts);
}

void BindEffects(lua_State* L) {
  using vd::ui::ShadowEffect;
  using vd::ui::ShineEffect;
  using vd::ui::ToneEffect;
  vd::lua::Enum<ToneEffect::ToneMode>(L, "vd.UI.ToneEffect.ToneMode",
                                      {{"None", ToneEffect::ToneMode::None},
                                       {"Grayscale", ToneEffect::ToneMode::Grayscale},
                                       {"Sepia", ToneEffect::ToneMode::Sepia},
                                       {"Negative", ToneEffect::ToneMode::Negative}});
  // toneMode crosses to Lua as a plain integer in both directions, so the getter and setter each
  // cast between int and ToneMode.
  Class<ToneEffect, vd::Component>(L, "vd.UI.ToneEffect")
      .Property("toneMode", [](ToneEffect& e) { return static_cast<int>(e.toneMode()); },
                [](ToneEffect& e, int m) {
                  // The number is checked before the cast: 2 is passed on, while 4 or -1 leaves
                  // the current mode as it was and raises no error. A mode added to the enum needs
                  // this upper bound raised too.
                  if (m >= 0 && m <= 3) e.SetToneMode(static_cast<ToneEffect::ToneMode>(m));
                })
      .Property("toneLevel", &ToneEffect::toneLevel, &ToneEffect::SetToneLevel);
  Class<ShadowEffect, vd::Component>(L, "vd.UI.ShadowEffect")
      .Property("effectDistance", &ShadowEffect::effectDistance, &ShadowEffect::SetEffectDistance)
      .Property("effectColor", &ShadowEffect::effectColor, &ShadowEffect::SetEffectColor)
      .Property("useGraphicAlpha", &ShadowEffect::useGraphicAlpha, &ShadowEffect::SetUseGraphicAlpha);
  Class<ShineEffect, vd::Component>(L, "vd.UI.ShineEffect")
      .Property("effectFactor", &ShineEffect::effectFactor, &ShineEffect::SetEffectFactor)
      .Property("width", &ShineEffect::width, &ShineEffect::SetWidth)
      .Property("brightness", &ShineEffect::brightness, &ShineEffect::SetBrightness);
}

}  // namespace

void BindPresentationBases(lua_State* L) {
  // The braced list deduces one element type, so a binder added here must have the same signature,
  // void(lua_State*).
  for (auto* bind : {BindRenderers, BindCanvasGroup, BindEffects}) bind(L);
}

}  // namespace ZV::Script
