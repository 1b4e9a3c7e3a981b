#pragma once
// UIParallax: UI layers that shift and tilt with the device's acceleration.
//
// Rules:
// - Initialize records, for every object of every layer, its anchored position (z 0) as its rest
//   position. Objects that have none (added to a layer later, or never initialised) and objects
//   that are gone are skipped by RefreshParallaxEffect.
// - RefreshParallaxEffect reads the acceleration a once and moves every object toward
//   (clamp(a.x px + x0, x0 - px, x0 + px), clamp(a.y py + y0, y0 - py, y0 + py)) and its local
//   rotation toward the tilts (clamp(-a.y pr, -pr, pr) about x, clamp(a.x pr, -pr, pr) about y,
//   degrees, no roll), by the layer's InterpolationSpeed clamped to 0..1 (not finite: 0). The
//   clamps test the minimum first, so a negative multiplier pins the value to its first bound.
// - A started effect with autoUpdate on initialises itself and refreshes once per frame.
// - The manager (a service on the shared service object) keeps effects by id, weakly: AddEffect
//   keeps the first effect of an id, RemoveEffect forgets it, and once per frame, unless stopped,
//   it refreshes every effect it keeps, dropping those that are gone. An effect refreshed by the
//   manager only (autoUpdate off) must have been initialised by a script.
// Scene fields of UIParallaxEffect: "autoUpdate", "parallaxLayers": [{"ParallaxLayerName",
// "ObjectsRect": [object paths, platform/ui/object_path.h], "PosXMultiplier", "PosYMultiplier",
// "RotationMultiplier", "InterpolationSpeed"}].
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/singleton_manager.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene.h"

namespace vd::ui {
class RectTransform;
}

namespace UIParallax {

struct UIParallaxLayer {
  std::string ParallaxLayerName;
  std::vector<vd::Ref<vd::ui::RectTransform>> ObjectsRect;
  float PosXMultiplier = 0;
  float PosYMultiplier = 0;
  float RotationMultiplier = 0;
  float InterpolationSpeed = 0;
};

class UIParallaxEffect : public vd::Component {
 public:
  bool autoUpdate = false;
  std::vector<UIParallaxLayer> parallaxLayers;
  // Per layer, per object: the rest position, once recorded.
  std::vector<std::vector<std::optional<vd::Vector3>>> startPosition;

  std::string TypeName() const override { return "UIParallax.UIParallaxEffect"; }
  void ReadFields(const vd::FieldReader& fields) override;
  void Awake() override;
  void Start() override;
  void Update() override;

  void SetAutoUpdate(bool on) { autoUpdate = on; }
  void Initialize();
  void RefreshParallaxEffect();

 private:
  std::vector<std::vector<std::string>> paths_;
};

class UIParallaxEffectManager : public ZV::SingletonManager<UIParallaxEffectManager> {
 public:
  static constexpr const char* kServiceName = "UIParallax.UIParallaxEffectManager";
  std::string TypeName() const override { return kServiceName; }

  std::map<int, vd::Ref<UIParallaxEffect>> m_effectDic;
  bool m_isStop = false;

  void AddEffect(int id, UIParallaxEffect* effect);
  void RemoveEffect(int id) { m_effectDic.erase(id); }
  void StopEffect() { m_isStop = true; }
  void StartEffect() { m_isStop = false; }
  void Update() override;
};

}  // namespace UIParallax
