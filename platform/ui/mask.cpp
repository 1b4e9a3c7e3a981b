/*
 * Reads the mask and group fields and answers whether the canvas groups from an object upwards let
 * pointer hits or interaction through. Both questions share one walk up the parent chain and
 * differ only in the flag they test.
 */
#include "platform/ui/mask.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "platform/core/fields.h"

namespace vd::ui {

void Mask::ReadFields(const FieldReader& f) { showMaskGraphic_ = f.Bool("showMaskGraphic", showMaskGraphic_); }

void CanvasGroup::ReadFields(const FieldReader& f) {
  SetAlpha(f.Float("alpha", alpha_));
  interactable_ = f.Bool("interactable", interactable_);
  blocksRaycasts_ = f.Bool("blocksRaycasts", blocksRaycasts_);
  ignoreParentGroups_ = f.Bool("ignoreParentGroups", ignoreParentGroups_);
}

namespace {
template <class Test>
bool GroupsAllow(const SceneObject* go, Test test) {
  // A null object has no chain to walk, so the answer is true.
  for (Transform* t = go ? go->transform() : nullptr; t; t = t->parent()) {
    for (const auto& c : t->sceneObject()->components()) {
      if (typeid(*c) != typeid(CanvasGroup) || !c->isActiveAndEnabled()) continue;
      auto* g = static_cast<const CanvasGroup*>(c.get());
      // The veto comes before the ignoreParentGroups stop, so a group that ignores its parents
      // still counts itself.
      if (!test(*g)) return false;
      if (g->ignoreParentGroups()) return true;
    }
  }
  return true;
}
}  // namespace

bool CanvasGroupsAllowRaycast(const SceneObject* go) {
  return GroupsAllow(go, [](const CanvasGroup& g) { return g.blocksRaycasts(); });
}

bool CanvasGroupsAllowInteraction(const SceneObject* go) {
  return GroupsAllow(go, [](const CanvasGroup& g) { return g.interactable(); });
}

void CanvasGroup::SetAlpha(float a) { alpha_ = std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f); }

}  // namespace vd::ui
