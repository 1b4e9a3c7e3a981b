/*
 * Shifts and tilts UI layers by the device's acceleration. ReadFields builds the layers with a
 * parallel list of paths, Awake turns the paths into references, and Initialize records the rest
 * positions that RefreshParallaxEffect eases around. Layers, paths_ and startPosition are matched
 * by index, so their order must agree. An effect refreshes itself when autoUpdate is on, or the
 * manager refreshes it by id.
 */
#include "presentation/ui_parallax.h"

#include <cmath>

#include "platform/core/fields.h"
#include "platform/input/input.h"
#include "platform/ui/object_path.h"
#include "platform/ui/rect_transform.h"

namespace UIParallax {
namespace {

// The bounds are tested in this order, so lo > hi answers lo for values below lo, else hi.
float Clamp(float v, float lo, float hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// A NaN would pass both comparisons in Clamp and spread into positions and rotations, hence the
// test for finite values first.
float Fraction(float s) { return std::isfinite(s) ? Clamp(s, 0, 1) : 0; }

vd::Quaternion Slerp(vd::Quaternion a, vd::Quaternion b, float t) {
  float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation; flipping one gives the shorter way round.
  if (dot < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    dot = -dot;
  }
  // For nearly equal rotations sin(theta) approaches 0 and the division below breaks down, so
  // blend linearly and normalise. This also keeps a dot rounded above 1 away from acos.
  if (dot > 0.9995f) {
    vd::Quaternion q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
    return q.normalized();
  }
  const float theta = std::acos(dot);
  const float sa = std::sin((1 - t) * theta) / std::sin(theta);
  const float sb = std::sin(t * theta) / std::sin(theta);
  return {a.x * sa + b.x * sb, a.y * sa + b.y * sb, a.z * sa + b.z * sb, a.w * sa + b.w * sb};
}

}  // namespace

void UIParallaxEffect::ReadFields(const vd::FieldReader& f) {
  autoUpdate = f.Bool("autoUpdate", autoUpdate);
  const auto& layers = f.Raw("parallaxLayers");
  // Without an array the layers already present stay untouched.
  if (!layers.is_array()) return;
  parallaxLayers.clear();
  paths_.clear();
  for (const auto& j : layers) {
    if (!j.is_object()) continue;
    vd::FieldReader l(j);
    UIParallaxLayer layer;
    layer.ParallaxLayerName = l.String("ParallaxLayerName");
    layer.PosXMultiplier = l.Float("PosXMultiplier");
    layer.PosYMultiplier = l.Float("PosYMultiplier");
    layer.RotationMultiplier = l.Float("RotationMultiplier");
    layer.InterpolationSpeed = l.Float("InterpolationSpeed");
    std::vector<std::string> paths;
    if (const auto& objects = l.Raw("ObjectsRect"); objects.is_array())
      for (const auto& p : objects)
        if (p.is_string()) paths.push_back(p.get<std::string>());
    // Both lists grow together, and skipped entries add to neither, so index i means the same
    // layer in each.
    parallaxLayers.push_back(std::move(layer));
    paths_.push_back(std::move(paths));
  }
}

void UIParallaxEffect::Awake() {
  for (size_t i = 0; i < paths_.size() && i < parallaxLayers.size(); ++i) {
    for (const std::string& path : paths_[i])
      parallaxLayers[i].ObjectsRect.emplace_back(vd::ui::ResolveComponent<vd::ui::RectTransform>(transform(), path));
  }
  // The paths are needed only once; the references replace them.
  paths_.clear();
}

void UIParallaxEffect::Start() {
  if (autoUpdate) Initialize();
}

void UIParallaxEffect::Update() {
  if (autoUpdate) RefreshParallaxEffect();
}

void UIParallaxEffect::Initialize() {
  if (parallaxLayers.empty()) return;
  // Starts afresh on each call, so calling it while the layers are shifted makes the shifted
  // places the new rest positions.
  startPosition.assign(parallaxLayers.size(), {});
  for (size_t i = 0; i < parallaxLayers.size(); ++i) {
    for (const auto& object : parallaxLayers[i].ObjectsRect) {
      if (vd::ui::RectTransform* r = object.get(); !vd::IsNone(r)) {
        const vd::Vector2 p = r->anchoredPosition();
        startPosition[i].emplace_back(vd::Vector3{p.x, p.y, 0});
      } else {
        // The empty entry keeps index k in step with ObjectsRect.
        startPosition[i].emplace_back(std::nullopt);
      }
    }
  }
}

void UIParallaxEffect::RefreshParallaxEffect() {
  const vd::Vector3 a = vd::input::Input::acceleration();
  for (size_t i = 0; i < parallaxLayers.size() && i < startPosition.size(); ++i) {
    const UIParallaxLayer& layer = parallaxLayers[i];
    const float px = layer.PosXMultiplier, py = layer.PosYMultiplier, pr = layer.RotationMultiplier;
    const float s = Fraction(layer.InterpolationSpeed);
    // With pr 10, an a.y of -0.5 tilts by 5 degrees about x.
    const float tiltX = Clamp(-a.y * pr, -pr, pr);
    const float tiltY = Clamp(a.x * pr, -pr, pr);
    const vd::Quaternion tilt = vd::Quaternion::Euler(tiltX, tiltY, 0);
    for (size_t k = 0; k < layer.ObjectsRect.size() && k < startPosition[i].size(); ++k) {
      vd::ui::RectTransform* r = layer.ObjectsRect[k].get();
      const std::optional<vd::Vector3>& rest = startPosition[i][k];
      if (vd::IsNone(r) || !rest) continue;
      const float x0 = rest->x, y0 = rest->y;
      // With x0 100 and px 30, an a.x of 0.5 aims at 115, while 2 would give 160 and is held at
      // 130.
      const vd::Vector2 target{Clamp(a.x * px + x0, x0 - px, x0 + px), Clamp(a.y * py + y0, y0 - py, y0 + py)};
      const vd::Vector2 now = r->anchoredPosition();
      // Covers the share s of the remaining way per call: from 100 toward 115 with s 0.1 it goes
      // to 101.5, then 102.85.
      r->SetAnchoredPosition(now + (target - now) * s);
      vd::Transform* t = r->transform();
      t->SetLocalRotation(Slerp(t->localRotation(), tilt, s));
    }
  }
}

void UIParallaxEffectManager::AddEffect(int id, UIParallaxEffect* effect) {
  // An id stays taken until RemoveEffect, or until a running Update finds its effect gone.
  if (m_effectDic.contains(id)) return;
  m_effectDic.emplace(id, vd::Ref<UIParallaxEffect>(effect));
}

void UIParallaxEffectManager::Update() {
  if (m_isStop) return;
  // An effect's refresh may add or remove effects: walk the ids as they were.
  std::vector<int> ids;
  for (const auto& [id, effect] : m_effectDic) ids.push_back(id);
  for (int id : ids) {
    // Looked up again because an earlier refresh in this pass may have removed the id.
    auto it = m_effectDic.find(id);
    if (it == m_effectDic.end()) continue;
    if (UIParallaxEffect* effect = it->second.get(); !vd::IsNone(effect))
      effect->RefreshParallaxEffect();
    else
      m_effectDic.erase(it);
  }
}

}  // namespace UIParallax
