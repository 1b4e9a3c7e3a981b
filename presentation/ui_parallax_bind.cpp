// UIParallax.UIParallaxLayer, UIParallax.UIParallaxEffect and UIParallax.UIParallaxEffectManager
// offered to scripts.
#include "platform/lua/bind_support.h"
#include "platform/ui/rect_transform.h"
#include "presentation/presentation_bind.h"
#include "presentation/ui_parallax.h"

namespace ZV::Script {

// Opens the parallax effect, its manager and the layer record to Lua, so scripts can build layers,
// record rest positions and drive refreshes themselves.
void BindUIParallax(lua_State* L) {
  using namespace UIParallax;
  using vd::ui::RectTransform;
  vd::lua::Class<UIParallaxEffect, vd::Component>(L, "UIParallax.UIParallaxEffect")
      .Field("autoUpdate", &UIParallaxEffect::autoUpdate)
      .Field("parallaxLayers", &UIParallaxEffect::parallaxLayers)
      .Method("SetAutoUpdate", &UIParallaxEffect::SetAutoUpdate)
      .Method("Initialize", &UIParallaxEffect::Initialize)
      .Method("RefreshParallaxEffect", &UIParallaxEffect::RefreshParallaxEffect);
  using M = UIParallaxEffectManager;
  // The id map itself is not offered: scripts change it through AddEffect and RemoveEffect.
  vd::lua::Class<M, vd::Component>(L, "UIParallax.UIParallaxEffectManager")
      .Include(kServiceMembers)
      .Field("m_isStop", &M::m_isStop)
      .Method("AddEffect", &M::AddEffect)
      .Method("RemoveEffect", &M::RemoveEffect)
      .Method("StopEffect", &M::StopEffect)
      .Method("StartEffect", &M::StartEffect);
  using Layer = UIParallaxLayer;
  // Unlike the two components, a layer can be constructed by a script, which can then fill it in.
  vd::lua::Class<Layer>(L, "UIParallax.UIParallaxLayer")
      .Constructor<>()
      .Field("ParallaxLayerName", &Layer::ParallaxLayerName)
      .Property(
          "ObjectsRect",
          [](Layer& l) {
            // Builds a new list on each read, so changing the result leaves the layer alone;
            // assign the property to change it.
            std::vector<RectTransform*> out;
            for (const auto& r : l.ObjectsRect) out.push_back(r.get());
            return out;
          },
          [](Layer& l, std::vector<RectTransform*> objects) {
            // Replaces the whole list but not the effect's startPosition. Rest positions are
            // matched by index, so new objects use those of the old ones until Initialize runs
            // again.
            l.ObjectsRect.assign(objects.begin(), objects.end());
          })
      .Field("PosXMultiplier", &Layer::PosXMultiplier)
      .Field("PosYMultiplier", &Layer::PosYMultiplier)
      .Field("RotationMultiplier", &Layer::RotationMultiplier)
      .Field("InterpolationSpeed", &Layer::InterpolationSpeed);
}

}  // namespace ZV::Script
